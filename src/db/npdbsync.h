// A scene shared through a database: AUTO writes the nodes that changed
// since its last write every RATE seconds, SYNC reads the rows others
// changed since its last read and applies them between frames. Changes are
// tracked in side tables beside the node, tag and channel-map tables, whose
// layouts stay as a plain save and load know them.
//
// Threads: the commands, the scan for changes and the applying of read rows
// run on the window thread; each of AUTO and SYNC has one worker thread with
// its own connection, and the two hand their results back only through the
// mailbox. A connection that fails moves to the next member of the host's
// address list.
#pragma once
#include <cstdint>

struct NPdata;

// "name RATE secs [force]", "name secs [force]", "off" or "name 0"; the
// console's text after the command word. Posts what it does.
void npdbAutoCommand(const char* args, NPdata* dataRef);
void npdbSyncCommand(const char* args, NPdata* dataRef);
// rate in seconds (0.2 to 3600). A database holding a scene this Kelp did
// not load or save is only overwritten with force.
bool npdbAutoStart(const char* name, double rate, bool force, NPdata* dataRef);
bool npdbSyncStart(const char* name, double rate, NPdata* dataRef);
// AUTO off writes what is still unwritten first.
void npdbAutoStop(NPdata* dataRef);
void npdbSyncStop(NPdata* dataRef);
// AUTO's write and SYNC's read now instead of at the next tick; false when
// AUTO has nothing to write or a write is out, or SYNC is off.
bool npdbAutoNow(NPdata* dataRef);
bool npdbSyncNow(NPdata* dataRef);
// Both off (shutdown); frees the record.
void npdbSyncClose(NPdata* dataRef);

// What AUTO and SYNC did so far (window thread).
struct NPdbSyncCounts {
  long long written;    // node rows committed by AUTO
  long long writes;     // AUTO transactions committed
  long long applied;    // rows of other writers applied by SYNC
  long long overtaken;  // local edits another writer's commit won over
  long long retried;    // writes sent again after a refusal or a lost connection
  long long moves;      // moves to another member of the address list
  bool autoOn, syncOn;
  bool writing;         // an AUTO write is out
};
NPdbSyncCounts npdbSyncCounts(NPdata* dataRef);
// The database id a scene node has in the synced database, -1 for none.
int npdbSyncStoredId(int localId, NPdata* dataRef);
