// Loading CSV tables: the kind from the header, block reading, the node and
// tag row readers and the synchronisation after a load.
#pragma once
#include <functional>

struct NPdata;

#include "platform/nptypes.h"
#include "map/npmaptype.h"

struct NPnode;
struct NPrecordTag;

struct NPcsvTable {
  int kind;
  int rowCount;
  int skipped = 0;         // rows with a wrong field count
  long long skippedLine = 0;  // file line of the first of them
  bool readError = false;     // a part of the table could not be read
};

// Header kind of a block, 0 when unknown; *headerEnd is where the rows begin.
int npCSVHeaderKind(const char* block, int length, int* headerEnd);

// The row readers take text with a NUL at block[length]; they never read
// past it.
int npCSVtoC(NPcsvTable* table, const char* block, int length, NPdata* dataRef);
int npLoadMapFile(const char* block, int length, int kind, NPdata* dataRef);
NPnode* npCSVtoNode(const char* row, int kind, int* endFlag, const char** cursorOut, NPdata* dataRef);
// The columns after child_count into node; returns the size column.
int npCSVReadNodeFields(const char** cursor, NPnode* node);
NPrecordTag* npCSVtoTag(const char* cursor, int length, int* consumed, NPdata* dataRef);

void npMapSyncAfterLoad(int kind, NPdata* dataRef);

// A node table is read in runs of about kNPrunSpan characters, each cut
// after the first line end within kNPrunLook characters from there; a row
// reaching past that hands the rest of the table to the block reader.
constexpr int kNPrunLook = 1 << 19;
constexpr int kNPrunSpan = kNPfileBlockSize - kNPrunLook;

// Threads a load may use: the machine's cores, at most 16, or KELP_THREADS.
int npLoadThreads();

// Scene work that the loader thread hands to the waiting opener.
struct NPloadJobs;
NPloadJobs* npNewLoadJobs();
void npFreeLoadJobs(NPloadJobs* jobs);
// The opener: runs the handed-over jobs in order until the loader finishes,
// drawing the window a few times a second meanwhile.
void npLoadJobsRun(NPloadJobs* jobs, NPdata* dataRef);
void npLoadJobsFinish(NPloadJobs* jobs);
// Hands scene work to the opener (run at once when jobs is null); the loader
// thread waits while two jobs are already queued.
void npLoadJobsPost(NPloadJobs* jobs, std::function<void()> job);

// Reads and parses a whole table file on the calling thread; what changes
// the scene (nodes, tags, relinking, the sync after the load) runs through
// jobs, or right here when jobs is null.
void npLoadTableFile(const char* path, NPdata* dataRef, NPloadJobs* jobs);
