// JSON pages and their unpacked records.
//
// Sections: arena · pages · unpacking · lookups.
#include "web/npjson.h"

#include <jansson.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/npmsgcodes.h"

//------------------------------------------------------------------------------
// Arena

// Thousands of small records per fetch: carved from large blocks and freed
// together, so unpacking costs few allocations.
struct NPjsonArena {
  // Newest block first: the list head is the block now being filled, and older blocks stay linked
  // only so that npjsonFree can reach them.
  NPjsonArena* next;
  size_t used;
  size_t cap;
  // Start of the payload, which runs on past the struct into the extra cap bytes of the same
  // malloc. The 16-byte alignment, with sizes rounded to 16, keeps every record aligned for any of
  // its fields.
  alignas(16) unsigned char bytes[1];
};

namespace {
constexpr size_t kNPjsonBlockSize = 1 << 20;
}

// Bump allocation from the head block; null only when malloc fails. The memory is not zeroed, so
// callers set the fields they rely on. Single records cannot be freed or grown.
void* npjsonAlloc(NPjson* json, size_t size) {
  // Rounds up to a multiple of 16: 20 becomes 32, and 32 stays 32.
  size = (size + 15) & ~static_cast<size_t>(15);
  NPjsonArena* a = json->arena;
  if (!a || a->used + size > a->cap) {
    // A request above 1 MiB gets a block of exactly its own size, so the next request opens
    // another block. Whatever was left in the previous head is not used again.
    size_t cap = size > kNPjsonBlockSize ? size : kNPjsonBlockSize;
    auto* block = static_cast<NPjsonArena*>(std::malloc(sizeof(NPjsonArena) + cap));
    if (!block) return nullptr;
    block->next = a;
    block->used = 0;
    block->cap = cap;
    json->arena = a = block;
  }
  void* p = a->bytes + a->used;
  a->used += size;
  return p;
}

// Clears rootLimit too, so a caller that wants a limit sets it after this call.
void npjsonInit(NPjson* json) {
  std::memset(json, 0, sizeof *json);
}

// Ends the life of the records and of the strings and keys they point to, since those belong to
// the jansson tree under root. The closing npjsonInit nulls both pointers, which makes a second
// call harmless.
void npjsonFree(NPjson* json) {
  for (NPjsonArena* a = json->arena; a;) {
    NPjsonArena* next = a->next;
    std::free(a);
    a = next;
  }
  if (json->root) json_decref(json->root);
  npjsonInit(json);
}

//------------------------------------------------------------------------------
// Pages

int npjsonLoadPage(NPjson* json, const char* text, int index) {
  // Keeps the caller's pointer, not a copy of the text.
  if (index >= 0 && index < kNPjsonPageMax) json->page[index] = text;
  json->pageIndex = index;
  json_error_t error;
  json_t* value = json_loads(text ? text : "", 0, &error);
  if (!value) {
    json->error.line = error.line;
    std::snprintf(json->error.text, sizeof json->error.text, "%s", error.text);
  }
  if (!value) return -2;
  if (index == 0 || !json->root) {
    if (index != 0) {
      json_decref(value);
      return -1;
    }
    // Records unpacked from the old root still point into it, so they must not be read after this
    // until npjsonUnpackRoot has run again.
    if (json->root) json_decref(json->root);
    json->root = value;
    return 0;
  }
  // Only arrays can be joined: 100 issues followed by 40 give one root array of 140. The extend
  // takes its own references to the elements, so releasing value afterwards leaves them alive in
  // root.
  int rc = (json_is_array(json->root) && json_is_array(value)) ? json_array_extend(json->root, value) : -1;
  json_decref(value);
  return rc == 0 ? 0 : -3;
}

//------------------------------------------------------------------------------
// Unpacking

namespace {

// Unpacks one value of any type into out; 0 or -1. The codes name the
// reporting site for each kind of value.
struct NPjsonSite {
  const char* objectFail;
  const char* arrayFail;
  const char* textFail;
  const char* integerFail;
  const char* realFail;
  const char* trueFail;
  const char* falseFail;
};

const NPjsonSite kArraySite = {
    "err 8304 - npJSONunpackArray malloc failed\n", "err 8303 - npJSONunpackArray malloc failed\n",
    npMsgFormat(kNPerr8302ArrayMalloc), "err 8306 - npJSONunpackArray malloc failed\n",
    "err 8307 - npJSONunpackArray malloc failed\n", "err 8308 - npJSONunpackArray malloc failed\n",
    "err 8309 - npJSONunpackArray malloc failed\n"};
const NPjsonSite kObjectSite = {
    npMsgFormat(kNPerr8312ObjectMalloc), "err 8313 - npJSONunpackObject malloc failed\n",
    "err 8315 - npJSONunpackObject malloc failed\n", "err 8314 - npJSONunpackObject malloc failed\n",
    nullptr, "err 8318 - npJSONunpackObject malloc failed\n", "err 8319 - npJSONunpackObject malloc failed\n"};

// Recurses with npJSONunpackArray and npJSONunpackObject until the whole tree is covered. The type
// comes straight from json_typeof, so the kNPjson codes must equal jansson's json_type values.
int npUnpackValue(NPjson* json, json_t* value, void* parent, int type, NPjsonValue* out, const NPjsonSite& site) {
  switch (type) {
    case kNPjsonObject: {
      auto* object = static_cast<NPjsonObject*>(npjsonAlloc(json, sizeof(NPjsonObject)));
      if (!object) {
        std::printf("%s", site.objectFail);
        return -1;
      }
      object->parent = parent;
      // Linked before the children are unpacked, so after a failure out may hold a partly filled
      // object.
      out->object = object;
      if (npJSONunpackObject(json, object, value) != 0) {
        // Compares addresses, so site has to be kArraySite itself and not a copy.
        if (&site == &kArraySite) std::printf("err 8305 - npJSONunpackObject failed\n");
        return -1;
      }
      return 0;
    }
    case kNPjsonArray: {
      auto* array = static_cast<NPjsonArray*>(npjsonAlloc(json, sizeof(NPjsonArray)));
      if (!array) {
        std::printf("%s", site.arrayFail);
        return -1;
      }
      array->parent = parent;
      out->array = array;
      int rc = npJSONunpackArray(json, array, value);
      // An empty array is a complete value.
      return (rc == 0 || rc == -10) ? 0 : -1;
    }
    // Borrowed from the jansson tree, so the text lives only as long as root does.
    case kNPjsonString: out->text = json_string_value(value); return 0;
    case kNPjsonInteger: out->integer = json_integer_value(value); return 0;
    case kNPjsonReal: out->real = json_real_value(value); return 0;
    case kNPjsonTrue: out->boolean = 1; return 0;
    case kNPjsonFalse: out->boolean = 0; return 0;
    case kNPjsonNull: out->object = nullptr; return 0;
    default: std::printf("err 8310 - invalid json_type\n"); return -1;
  }
}

}  // namespace

// Run once all pages are loaded. Each run carves new records and leaves the earlier ones in the
// arena until npjsonFree. rootIsArray tells which type unpacked points to.
int npjsonUnpackRoot(NPjson* json) {
  if (!json->root) return -1;
  json->cutArrays = json->cutObjects = 0;
  if (json_is_object(json->root)) {
    auto* object = static_cast<NPjsonObject*>(npjsonAlloc(json, sizeof(NPjsonObject)));
    if (!object) {
      std::printf("err 8320 - npjsonUnpackRoot malloc failed\n");
      return -1;
    }
    object->parent = nullptr;
    json->unpacked = object;
    json->rootIsArray = 0;
    return npJSONunpackObject(json, object, json->root);
  }
  if (json_is_array(json->root)) {
    auto* array = static_cast<NPjsonArray*>(npjsonAlloc(json, sizeof(NPjsonArray)));
    if (!array) {
      std::printf("err 8321 - npjsonUnpackRoot malloc failed\n");
      return -1;
    }
    array->parent = nullptr;
    json->unpacked = array;
    json->rootIsArray = 1;
    int rc = npJSONunpackArray(json, array, json->root);
    // -10 means an empty root array, which counts as success with count 0.
    return (rc == 0 || rc == -10) ? 0 : -1;
  }
  return -1;
}

// Returns 0, -10 for an empty array, -11 for a null value, -12 for a missing item and -1 when
// memory or an element fails. Callers treat -10 as success.
int npJSONunpackArray(NPjson* json, NPjsonArray* array, json_t* value) {
  array->count = 0;
  array->element = nullptr;
  if (!value) return -11;
  size_t size = json_array_size(value);
  if (size == 0) return -10;
  // rootLimit applies to the outermost array alone. With rootLimit 2, a root of 3 elements keeps
  // the first 2 and adds one to cutArrays, while nested arrays still use kNPjsonArrayMax.
  size_t limit = (value == json->root && json->rootLimit > 0) ? json->rootLimit : kNPjsonArrayMax;
  if (size > limit) {
    json->cutArrays++;
    size = limit;
  }
  array->element = static_cast<NPjsonElement*>(npjsonAlloc(json, size * sizeof(NPjsonElement)));
  if (!array->element) {
    npPrintItem<kNPerr8302ArrayMalloc>();
    return -1;
  }
  for (size_t i = 0; i < size; i++) {
    json_t* item = json_array_get(value, i);
    if (!item) return -12;
    NPjsonElement& e = array->element[i];
    e.type = json_typeof(item);
    e.value = item;
    e.owner = array;
    // Arena memory holds garbage, so the value is nulled in case unpacking fails before writing
    // it.
    e.unpacked.object = nullptr;
    if (npUnpackValue(json, item, array, e.type, &e.unpacked, kArraySite) != 0) return -1;
    // Raised only after the element is complete, so count never covers a half-unpacked one.
    array->count = static_cast<int>(i) + 1;
  }
  return 0;
}

int npJSONunpackObject(NPjson* json, NPjsonObject* object, json_t* value) {
  if (!json || !object || !value) {
    npPrintItem<kNPerr8311ObjectNull>();
    return -1;
  }
  object->numNameValuePairs = 0;
  object->pair = nullptr;
  size_t size = json_object_size(value);
  if (size == 0) return 0;
  if (size > static_cast<size_t>(kNPjsonPairMax)) {
    json->cutObjects++;
    size = kNPjsonPairMax;
  }
  object->pair = static_cast<NPjsonPair*>(npjsonAlloc(json, size * sizeof(NPjsonPair)));
  if (!object->pair) {
    npPrintItem<kNPerr8312ObjectMalloc>();
    return -1;
  }
  int n = 0;
  const char* key;
  json_t* item;
  json_object_foreach(value, key, item) {
    // The table holds size pairs, which may be fewer than the object has; without this stop a cut
    // object would write past its end.
    if (n >= static_cast<int>(size)) break;
    NPjsonPair& p = object->pair[n];
    // The key also belongs to the jansson tree and is not copied.
    p.name = key;
    p.type = json_typeof(item);
    p.value = item;
    p.unpacked.object = nullptr;
    if (p.type == kNPjsonReal) {
      // Reals end the object; the pairs before them stay.
      std::printf("warn 8316 - JSON_REAL not yet supported\n");
      // n has not been raised yet, so the real's own pair stays outside numNameValuePairs and
      // lookups do not see it.
      break;
    }
    if (npUnpackValue(json, item, object, p.type, &p.unpacked, kObjectSite) != 0) return -1;
    object->numNameValuePairs = ++n;
  }
  return 0;
}

//------------------------------------------------------------------------------
// Lookups

int npjsonFind(const NPjsonObject* object, const char* name) {
  if (!object || !name) return -1;
  if (object->numNameValuePairs > kNPjsonPairMax) {
    std::printf("err 8322 - numNameValuePairs exceeds max\n");
    return -10;
  }
  for (int i = 0; i < object->numNameValuePairs; i++)
    if (std::strcmp(object->pair[i].name, name) == 0) return i;
  return -1;
}

// The pointer leads into the object's own pair table. On a miss type becomes -1, which the typed
// getters below never accept.
const NPjsonValue* npjsonGet(const NPjsonObject* object, const char* name, int* type) {
  int i = npjsonFind(object, name);
  if (i < 0 || i >= kNPjsonPairMax) {
    if (type) *type = -1;
    return nullptr;
  }
  if (type) *type = object->pair[i].type;
  return &object->pair[i].unpacked;
}

// Never null, so the result can go straight to string functions. A missing name, a JSON null and a
// value of another type all give the empty string.
const char* npjsonText(const NPjsonObject* object, const char* name) {
  int type;
  const NPjsonValue* v = npjsonGet(object, name, &type);
  return (v && type == kNPjsonString && v->text) ? v->text : "";
}

// A stored 0 and a missing or non-integer value look the same here; use npjsonGet where the
// difference matters.
long long npjsonInteger(const NPjsonObject* object, const char* name) {
  int type;
  const NPjsonValue* v = npjsonGet(object, name, &type);
  return (v && type == kNPjsonInteger) ? v->integer : 0;
}

// A JSON null has its own type and so gives null here, as a missing name does.
NPjsonObject* npjsonObjectAt(const NPjsonObject* object, const char* name) {
  int type;
  const NPjsonValue* v = npjsonGet(object, name, &type);
  return (v && type == kNPjsonObject) ? v->object : nullptr;
}

// An empty array comes back as a record with count 0, while null means missing or not an array.
NPjsonArray* npjsonArrayAt(const NPjsonObject* object, const char* name) {
  int type;
  const NPjsonValue* v = npjsonGet(object, name, &type);
  return (v && type == kNPjsonArray) ? v->array : nullptr;
}
