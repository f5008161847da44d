// JSON pages parsed with Jansson and unpacked into plain records that the
// GitHub reader walks. Unpacked texts point into the Jansson values, which
// live until npjsonFree.
#pragma once
#include <jansson.h>

#include <cstdint>

constexpr int kNPjsonPairMax = 30;     // pairs kept per object
constexpr int kNPjsonArrayMax = 1500;  // elements kept per array
constexpr int kNPjsonPageMax = 30;

// The library's type codes.
enum NPjsonType {
  kNPjsonObject = 0,
  kNPjsonArray = 1,
  kNPjsonString = 2,
  kNPjsonInteger = 3,
  kNPjsonReal = 4,
  kNPjsonTrue = 5,
  kNPjsonFalse = 6,
  kNPjsonNull = 7
};

struct NPjsonObject;
struct NPjsonArray;

union NPjsonValue {
  NPjsonObject* object;
  NPjsonArray* array;
  const char* text;
  long long integer;
  uint8_t boolean;
  double real;
};

struct NPjsonPair {
  const char* name;
  int type;
  json_t* value;
  NPjsonValue unpacked;
};

struct NPjsonElement {
  int type;
  json_t* value;
  NPjsonArray* owner;
  NPjsonValue unpacked;
};

// Pair and element storage is sized to what the value holds, up to the limits.
struct NPjsonObject {
  void* parent;
  int numNameValuePairs;
  NPjsonPair* pair;
};

struct NPjsonArray {
  void* parent;
  int count;
  NPjsonElement* element;
};

struct NPjsonArena;

struct NPjson {
  const char* page[kNPjsonPageMax];
  int pageIndex;
  json_t* root;
  json_error_t error;
  void* unpacked;  // NPjsonObject or NPjsonArray
  uint8_t rootIsArray;
  NPjsonArena* arena;  // every unpacked record, freed at once
  int cutArrays;       // arrays cut at kNPjsonArrayMax in the last unpacking
  int cutObjects;      // objects cut at kNPjsonPairMax
  int rootLimit;       // elements kept of a root array; 0 for kNPjsonArrayMax
};

void npjsonInit(NPjson* json);
void npjsonFree(NPjson* json);
// 0, -1 without a root, -2 when the page is not valid JSON (json->error says
// where), -3 when a later page is not an array that can join the root.
int npjsonLoadPage(NPjson* json, const char* text, int index);
int npjsonUnpackRoot(NPjson* json);
int npJSONunpackArray(NPjson* json, NPjsonArray* array, json_t* value);
int npJSONunpackObject(NPjson* json, NPjsonObject* object, json_t* value);
int npjsonFind(const NPjsonObject* object, const char* name);
// The unpacked value of the named pair and its type, or null (type -1).
const NPjsonValue* npjsonGet(const NPjsonObject* object, const char* name, int* type);

// Typed reads that give a fallback for a missing name or another type.
const char* npjsonText(const NPjsonObject* object, const char* name);  // "" when absent
long long npjsonInteger(const NPjsonObject* object, const char* name);
NPjsonObject* npjsonObjectAt(const NPjsonObject* object, const char* name);
NPjsonArray* npjsonArrayAt(const NPjsonObject* object, const char* name);

// Arena allocation for records that live as long as the unpacked JSON.
void* npjsonAlloc(NPjson* json, size_t size);
