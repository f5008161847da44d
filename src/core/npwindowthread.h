// The window thread's own work (the message drain, the scene tree's entry
// points, the GL frame) checked against the thread that runs it. The check
// is on in builds without NDEBUG, and in any build once
// npEnableWindowThreadCheck has run (the tests' main calls it); otherwise it
// returns at once.
#pragma once
#include <source_location>

// Marks the calling thread as the window thread; start-up calls it before
// any worker exists.
void npSetWindowThread();
// True on the window thread, and on every thread before start-up names one
// (tests of one layer).
bool npOnWindowThread();
// Turns the check on in a build that defines NDEBUG.
void npEnableWindowThreadCheck();
// Aborts, naming the caller, when it runs on a thread other than the window
// thread. Before npSetWindowThread every thread passes.
void npAssertWindowThread(std::source_location where = std::source_location::current());
