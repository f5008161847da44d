// The line queue of the OSC input: text lines of comma-separated samples that
// OSC senders post and the track loader reads as a live source. Receive
// threads write, the track loader thread reads; the queue has its own lock.
#pragma once

struct NPdata;

constexpr int kNPoscLineMax = 1000;       // lines held; the oldest is dropped when full
constexpr int kNPoscLineLengthMax = 10000;  // longer lines are refused whole

struct NPoscLineQueue;

// Appends one line (length bytes, no terminator needed). Returns 1 when the
// line was queued, 0 when it was refused for its length. A full queue drops
// its oldest line and counts the drop.
int npOscLineWrite(const char* text, int length, NPdata* dataRef);
// Copies the oldest line into buffer (cut to size - 1, NUL-terminated) and
// removes it. Returns the line's length, or -1 when the queue is empty.
int npOscLineRead(char* buffer, int size, NPdata* dataRef);
// Lines dropped because the queue was full, since the last call (then reset).
int npOscLineTakeDropped(NPdata* dataRef);
// Empties the queue.
void npOscLineClear(NPdata* dataRef);
