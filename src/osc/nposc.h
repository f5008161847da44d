// OSC over UDP: the connection records, the receive sockets and their
// threads, and the hand-over of decoded messages to the window thread.
//
// Threads: each receive socket has its own thread, which decodes packets
// and queues the messages (bounded; the oldest are dropped when full). The
// first packet into an empty queue posts a mailbox job that applies it
// (npOscApplyQueued) when the frame drains the mailbox, so a message never
// changes a setting or runs a command during a frame.
#pragma once
#include "osc/nposcstate.h"
#include <cstdint>
#include "platform/nptypes.h"

struct NPdata;


void npInitOscDefaults(NPosc* osc);

// Start-up: starts a listener for every active connection.
void npInitOsc(NPdata* dataRef);
// Activates the next connection record with these addresses and ports and
// starts its listener; null IPs take the np_osc settings. Returns the
// connection index, or -1 when the table is full.
int npOscActivate(const char* txIP, int txPort, const char* rxIP, int rxPort, NPdata* dataRef);
// Gives a connection a listener, shared with one on the same receive port.
void npOscNewListener(NPoscConn* conn, NPdata* dataRef);
// Stops every receive thread and closes the sockets (shutdown and tests).
void npOscCloseAll(NPdata* dataRef);

// Window thread, between frames: applies every queued message in arrival
// order. Returns the number applied.
int npOscApplyQueued(NPdata* dataRef);
// True when received messages wait for npOscApplyQueued (any thread).
bool npOscWaiting();

// Applies one decoded message: the map item of the address decides.
// args[k] points at a float for tag 'f', an int32_t for 'i', a NUL-terminated
// text for 's', or is null for a tag that was not read.
void npOscDispatch(int listenerIndex, const char* address, const char* typeTags, const void* const* args,
                   NPdata* dataRef);

// Receive counters of the process, for tests and the benchmark.
struct NPoscStats {
  long long packets;
  long long messages;     // decoded and queued (or written to the line queue)
  long long parseErrors;
  long long dropped;      // oldest messages dropped from a full queue
};
NPoscStats npOscGetStats();
// The bound port of a listener (its rxPort, or the port the system chose for 0).
int npOscListenerPort(int listenerIndex);
