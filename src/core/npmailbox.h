// The mailbox: the one way back to the window thread. Workers post small
// jobs from any thread; the frame drains them at one fixed step, in the
// order they were posted, so every effect and message keeps its place.
// Posting wakes a sleeping window loop through the wake hook.
#pragma once
#include <functional>

struct NPdata;

// A job: a function and the payload it owns (it frees it, when it must).
using NPmailFn = void (*)(void* payload, NPdata* dataRef);

// Any thread. A job posted during a drain waits for the next one.
void npMailboxPost(NPmailFn fn, void* payload);
void npMailboxPost(std::function<void(NPdata*)> job);
// Jobs posted and not yet finished (any thread).
int npMailboxPending();
// Window thread: runs the jobs posted before the call, oldest first, with
// this context. Returns how many ran.
int npMailboxDrain(NPdata* dataRef);
// Drops the waiting jobs without running them (shutdown and tests); a
// job's payload is not freed.
void npMailboxClear();

