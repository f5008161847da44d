// The parameter map: every externally settable value by map path and
// element name (np_gl fullscreen) or by OSC address (/np/gl/1/alpha_mode).
// Three lists built once per data context: the map types, the globals (the
// settings the globals file keeps) and the OSC list. Each item points at its
// live value; reading or writing through the map is a plain memory access.
#pragma once
#include "map/npmaptype.h"

struct NPdata;

// Value-type codes of map items; the code decides the storage at valuePtr.
enum NPtypeCode {
  kNPcmdTrigger = 1,  // the control-command slot
  kNPfloat = 29,
  kNPint = 30,
  kNPintXY = 38,
  kNPintXYZtype = 39,
  kNPfloatXYtype = 41,
  kNPfloatXYZtype = 42,
  kNPubyteRGBAtype = 46,
  kNPfloatRGBAtype = 48,
  kNPcharArray = 49
};

// Element ids with a meaning of their own.
constexpr int kNPelementNull = 141;
constexpr int kNPelementItemCount = 185;
constexpr int kNPelementCmd = 4349;           // a command item: itemId is the command code
constexpr int kNPelementCmdReserved = 4350;   // 4350..4352: reserved command items

constexpr int kNPmapTextMax = 261;      // map path, tags, label, name, desc (terminator included)
constexpr int kNPmapElementMax = 1024;  // element name and OSC address
constexpr int kNPmapCompareMax = 261;   // names and addresses are compared over this many characters
constexpr int kNPmapValueTextMax = 4200;  // longest text form: a 4096-byte string or four floats

constexpr int kNPmapGlobalsCount = 24;
constexpr int kNPmapOscCount = 63;

struct NPmapItem {
  void* valuePtr;
  int type;
  int elementId;
  int permissions;
  char mapPath[kNPmapTextMax];
  int itemId;
  char element[kNPmapElementMax];
  char typeTag[kNPmapTextMax];
  char label[kNPmapTextMax];
  char oscAddress[kNPmapElementMax];
  char oscTypeTag[kNPmapTextMax];
  char name[kNPmapTextMax];
  char desc[kNPmapTextMax];
  int valueSize;  // bytes at valuePtr: the capacity of a string target
};

struct NPmapTypeRow {
  int code;
  const char* name;
  const char* desc;
};

struct NPvalueTypeRow {
  int code;
  const char* name;
  const char* desc;
};

// The map lists of a data context (held in its map record).
struct NPmapLists {
  NPmapTypeRow* types;
  NPmapItem* globals;
  NPmapItem* osc;
};

// The value types of the whole system, for tools that describe tables.
const NPvalueTypeRow* npValueTypeCatalogue(int* count);

// Builds the three lists; prints the two item counts. Call once per context,
// before the globals file is read and before any OSC listener starts.
void npInitMap(NPdata* dataRef);
// Frees the lists of a context that is being freed.
void npFreeMapLists(NPdata* dataRef);

const NPmapItem* npMapGlobals(int* count, NPdata* dataRef);
const NPmapItem* npMapOscList(int* count, NPdata* dataRef);

// The target of the setting with this element name (globals first, then the
// OSC list), or null. The item-count items are never found.
void* npMapElementPtr(const char* element, NPdata* dataRef);
const NPmapItem* npMapElementItem(const char* element, NPdata* dataRef);
// The item with this OSC address; the earlier of two equal addresses wins.
// Prints "OSC Address: ..." and gives null when none matches.
const NPmapItem* npMapOscItem(const char* address, NPdata* dataRef);
// Prints an unmatched address in full for the first few distinct ones, and
// afterwards one line that counts them, at most once a second.
void npMapOscUnknown(const char* address);
// Prints the count still waiting once its second is over.
void npMapOscUnknownFlush();
const char* npMapTypeName(int mapType, NPdata* dataRef);
int npMapTypeFromHeader(const char* headerText, NPdata* dataRef);
// The text form of the item's current value; buffer holds kNPmapValueTextMax.
char* npMapValueToText(char* buffer, const NPmapItem* item, NPdata* dataRef);

// Scalars of an item's storage and the kind of the k-th: 'i', 'f', 'b'
// (unsigned byte), 's' (a string), or 0 for a target with no storage.
int npMapScalarCount(const NPmapItem* item);
char npMapScalarKind(const NPmapItem* item, int k);

// Result of npMapSetFromText.
enum NPmapSetResult {
  kNPmapSetOk = 0,
  kNPmapSetNoTarget = 1,   // the item has no writable target
  kNPmapSetTagMismatch = 2,
  kNPmapSetBadValue = 3,   // a scalar is not a number, or values are missing or extra
  kNPmapSetBadTag = 4      // the tag starts with no known letter
};
// Parses the text form of a value (tag letters give the scalars) and stores
// it in the item's target. Nothing is stored unless the whole value parses.
// A string value is the whole text, cut at the target's capacity.
int npMapSetFromText(const NPmapItem* item, const char* typeTag, const char* value, int valueLength, NPdata* dataRef);
// The same as a globals file reads it: each number is read from the start
// of its part, as the file's number parsers do, so text after it ("2x") and
// parts beyond the item's count ("700,500,9" for two values) are left out
// and *ignored says so; only a missing part, or one that starts with no
// number, leaves the item untouched (kNPmapSetBadValue).
int npMapSetFromFileText(const NPmapItem* item, const char* typeTag, const char* value, int valueLength,
                         bool* ignored, NPdata* dataRef);

// The OSC dispatch rules for a matched item: command items issue their
// command (press and release as the code asks), a message with two
// arguments steers the XY pad, any other message writes its arguments into
// the item's target. Items without a usable target change nothing.
// Window thread only. args as for npOscDispatch.
void npMapOscApply(const NPmapItem* item, int argCount, const char* typeTags, const void* const* args,
                   NPdata* dataRef);
