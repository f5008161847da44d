// Importing plain data tables: a CSV or TSV file whose header is no Kelp
// table kind becomes pins (one per row), or links when it is an edge list.
// Columns are mapped to node fields by name; what is not mapped is kept in
// the pin's tag text.
#pragma once
#include <cstddef>
#include <string>

struct NPdata;

struct NPloadJobs;
struct NPgraphFile;

// Roles a column can take, in the order the mapping line names them.
enum NPimportRole {
  kNPimportX, kNPimportY, kNPimportZ,
  kNPimportLon, kNPimportLat, kNPimportAlt,
  kNPimportColor, kNPimportSize, kNPimportShape, kNPimportLabel,
  kNPimportID, kNPimportParent, kNPimportGroup,
  kNPimportSource, kNPimportTarget, kNPimportWeight,
  kNPimportTime,
  kNPimportRoleCount
};

// Whether the first bytes of a file look like a header row of a plain table
// (a line end after at least one field), so a file too short for a Kelp
// kind is tried as an import rather than refused.
bool npImportLooksLikeTable(const char* block, int length);

// Explicit column mapping for later imports, "x=easting,y=northing,color=class";
// an empty text goes back to mapping by name. An item whose role is unknown
// is refused alone, with a post, and the others are kept (a map with no
// valid item leaves the map as it was); returns 0 when any item was refused.
int npImportSetColumnMap(const char* columnMap, NPdata* dataRef);

// Reads and parses the file on the calling thread (the loader's) and hands
// the scene work to the opener through jobs (or does it here when jobs is
// null). Returns 0 when the file could not be read.
int npImportFile(const char* path, NPdata* dataRef, NPloadJobs* jobs);

// Imports a graph file's tables as a nodes table and an edge list that
// joins exactly its nodes, read on the calling thread like npImportFile
// (the tables' cells are moved out). Returns 0 when nothing could be made.
int npImportGraph(const char* path, NPgraphFile& graph, NPdata* dataRef, NPloadJobs* jobs);

// Forgets the non-numeric ids of earlier imports that edge lists refer to.
void npImportForgetKeys();

// Parsing alone, for the benchmark: fields split and numbers converted,
// no nodes made. Returns the number of rows parsed, -1 on a read failure.
long long npImportParseOnly(const char* path, int threads);

// For tests: the file is read in blocks of this many bytes (0: the usual
// size), and afterBlock, when set, runs after each block is read.
void npImportSetBlockBytes(size_t bytes, void (*afterBlock)(int block));
