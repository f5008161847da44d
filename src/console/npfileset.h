// Scene sets: the tables of a scene saved and loaded together under one
// prefix in the CSV folder ("kelp0001globals.csv", "kelp0001node.csv", ...).
#pragma once

struct NPdata;

constexpr int kNPfileSetCount = 3;  // numbered sets kelp0001 .. kelp0003
constexpr int kNPstampedSetMax = 99;  // stamped sets of one second: name, name-2 .. name-99

// One table of a set. The save step writes the table to the path it is
// given and returns the bytes written (0 on failure); the load step opens
// it. A table without a load step is skipped on load with a line saying so.
struct NPfileSetTable {
  const char* name;  // map-type name, between the prefix and ".csv"
  long long (*save)(const char* path, NPdata* dataRef);
  int (*load)(const char* path, NPdata* dataRef);
};

// The set's tables in save order, and their load order (indexes into it).
extern const NPfileSetTable kNPfileSetTables[];
extern const int kNPfileSetTableCount;
extern const int kNPfileSetLoadOrder[];

// Writes every table of the set, then asks the next frame for the set's
// thumbnail. The tables are written beside the set first and replace it
// only once all are complete, together: a failed or killed save leaves the
// previous set as it was (undone at once, or at the next start, load or
// save of the set). A set file that is not a regular file is never
// replaced. Returns the total bytes written, 0 when the set was not saved.
long long npSaveFileSet(const char* prefix, NPdata* dataRef);

// The rename a set's save uses to put its tables in place and to put the old
// ones back; tests put one in its place that fails or stops the process.
extern int (*npFileSetRename)(const char* from, const char* to);

// Finishes a save of the set that was cut short (a failure or a kill
// during its renames), from the journal it left beside the set: the old set
// comes back, or, when the new one was already complete, the old files are
// removed. Says which it did; 1 then, 0 when there was nothing to do (or a
// save of it is still running), -1 when it could not be done yet.
int npFinishSetSave(const char* prefix, NPdata* dataRef);
// The same for every set of the CSV folder, at start-up.
void npFinishSetSaves(NPdata* dataRef);

// Replaces the user's scene by the set's: pins, grids and links below the
// fixed roots, record tags and the selection are cleared, then the tables
// load in their load order. Returns 1 when the node table was loaded, 0 when
// the set has no node table (the scene is then left as it was).
int npLoadFileSet(const char* prefix, NPdata* dataRef);

// The numbered sets 1 to 3 (commands 9, 10, 11: shift saves, else loads).
long long npSaveFileSetNumber(int set, NPdata* dataRef);
int npLoadFileSetNumber(int set, NPdata* dataRef);

// Saves the scene as a set named by the local time (command 4). A second
// save within the same second gets the name with "-2", then "-3" and so on,
// so it never replaces the first.
long long npSaveFileSetStamped(NPdata* dataRef);
// The prefix npSaveFileSetStamped would use now; false when every name of
// this second is taken.
bool npStampedSetPrefix(char* dst, int size, NPdata* dataRef);

// Deletes the user's trees (every root after the four fixed ones, the grids
// below the grid root, cameras beyond the presets), the record tags and the
// selection; the main camera becomes current.
void npClearUserScene(NPdata* dataRef);

// "kelp0001" for set 1; false for a set outside 1 .. kNPfileSetCount.
bool npFileSetPrefix(int set, char* dst, int size);

// CSV folder + prefix + table name + ".csv"; false when it does not fit.
bool npFileSetPath(char* dst, int size, const char* prefix, const char* table, NPdata* dataRef);

// The file-loading flag around the loads of the command line and the sets.
// The loader clears it when a table is done; a file it refuses (an image, an
// unknown kind) never starts a load, so the caller clears it as well, or
// the frame would leave the scene frozen.
void npMarkLoading(NPdata* dataRef);
void npLoadingDone(NPdata* dataRef);

// Writes the tag table: one row per node with a tag and a record ID, in ID
// order. The old file is replaced only once the new one is complete.
// Returns the bytes written, 0 on failure.
long long npSaveTagFile(const char* path, NPdata* dataRef);
