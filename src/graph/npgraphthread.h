// The graph thread: Debian's igraph is built without thread safety, so every
// igraph call of the program runs on this one long-lived thread, in the
// order the calls were queued. Results go back to the window thread through
// the mailbox (core/npmailbox.h), never by touching the scene from here.
#pragma once

#include <functional>

using NPgraphJob = std::function<void()>;

// Queues job for the graph thread, starting the thread on first use;
// false (the job dropped) once the thread has been stopped.
bool npGraphRun(NPgraphJob job);
// Queues job and waits until it has run (for callers that need the answer
// at once, such as a file reader on a load's thread). Never call it from a
// job on the graph thread itself. False when the job was dropped.
bool npGraphRunWait(NPgraphJob job);
// True on the graph thread.
bool npOnGraphThread();
// Lets the queued jobs finish, then ends the thread (at exit; idempotent).
void npGraphStop();
