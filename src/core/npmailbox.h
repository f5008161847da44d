// The mailbox: the one way back to the window thread. Workers post small
// jobs from any thread; the frame drains them at one fixed step, in the
// order they were posted, so every effect and message keeps its place.
// Posting wakes a sleeping window loop through the wake hook.
#pragma once
#include <functional>

struct NPdata;

// A job: any call taking the draining frame's context (a function such as
// npGithubUpdate, or a lambda holding what it needs).
using NPmailJob = std::function<void(NPdata*)>;

// Any thread. A job posted during a drain waits for the next one.
void npMailboxPost(NPmailJob job);
// Jobs posted and not yet finished (any thread).
int npMailboxPending();
// Window thread: runs the jobs posted before the call, oldest first, with
// this context. Returns how many ran.
int npMailboxDrain(NPdata* dataRef);
// Drops the waiting jobs without running them (shutdown and tests); a
// job's payload is not freed.
void npMailboxClear();

