// JSON pages parsed with Jansson and unpacked into plain records that the
// GitHub reader walks. Unpacked texts point into the Jansson values, which
// live until npjsonFree.
#pragma once
#include "web/npwebstate.h"

#include <cstdint>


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
