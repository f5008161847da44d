// The node table writer: the 94-column header, one row per node, and the
// whole-file save that never destroys the previous file.
#pragma once

struct NPnode;

// Table kinds the header builder knows.
enum NPtableKind {
  kNPtableNode = 11,
  kNPtableCamera = 24,
  kNPtableGrid = 25,
  kNPtablePin = 26,
  kNPtableModels = 169
};

// Room one row may need; npWriteNodeRow's buffer must hold this much.
constexpr int kNPnodeRowMax = 4096;
// A save writes in chunks of at least this size.
constexpr int kNPwriteChunk = 4194304;

// The header line of a table kind; 0 when the buffer is missing, smaller
// than 5 characters or too small for the line.
int npWriteNodeHeader(char* buffer, int size, int tableKind, void* dataRef);
// One row, line feed included; adds its length to io.bytesWritten.
int npWriteNodeRow(char* buffer, NPnode* node, void* dataRef);
// The header (at position 0) and then whole trees from root *position,
// stopping after the tree that takes the block past 4 MiB; *position becomes
// the next root. A tree that does not fit in what is left is not started
// (so a tree larger than the whole buffer is never written here: the file
// save streams instead).
int npWriteNodeBlock(char* buffer, int size, int* position, void* dataRef);
// Writes a whole node table; 1 on success. The table goes to a temporary
// file beside the target, which replaces the old file only once it is
// complete and closed.
int npSaveNodeFile(const char* path, void* dataRef);

// The bytes printf gives for "%d" and "%f" (six decimals, exact rounding);
// each returns the end of what it wrote (at most 12 and 48 characters).
char* npFormatInt(char* p, int value);
char* npFormatFloat(char* p, float value);
