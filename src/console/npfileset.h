// Scene sets: the tables of a scene saved and loaded together under one
// prefix in the CSV folder ("kelp0001node.csv", "kelp0001tag.csv", ...).
#pragma once

constexpr int kNPfileSetCount = 3;  // numbered sets kelp0001 .. kelp0003

// Asks the next frame for the set's thumbnail and writes the set's tables in
// order (node table, then tag table); returns the total bytes written, 0
// when nothing could be written.
long long npSaveFileSet(const char* prefix, void* dataRef);

// Loads the set's tables, the node table last; returns 1 when the node
// table was handed to the loader, 0 when the set has no node table.
int npLoadFileSet(const char* prefix, void* dataRef);

// The numbered sets 1 to 3 (commands 9, 10, 11: shift saves, else loads).
long long npSaveFileSetNumber(int set, void* dataRef);
int npLoadFileSetNumber(int set, void* dataRef);

// Saves the scene as a set named by the local time (command 4).
long long npSaveFileSetStamped(void* dataRef);

// "kelp0001" for set 1; false for a set outside 1 .. kNPfileSetCount.
bool npFileSetPrefix(int set, char* dst, int size);

// CSV folder + prefix + table name + ".csv"; false when it does not fit.
bool npFileSetPath(char* dst, int size, const char* prefix, const char* table, void* dataRef);

// The file-loading flag around the loads of the command line and the sets.
// The loader clears it when a table is done; a file it refuses (an image, an
// unknown kind) never starts a load, so the caller clears it as well, or
// the frame would leave the scene frozen.
void npMarkLoading(void* dataRef);
void npLoadingDone(void* dataRef);

// Writes the tag table: one row per node with a tag and a record ID, in ID
// order. The old file is replaced only once the new one is complete.
// Returns the bytes written, 0 on failure.
long long npSaveTagFile(const char* path, void* dataRef);
