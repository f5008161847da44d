// The web records of the context: the HTTP client bound at run time, the
// JSON pages and the GitHub fetch (see web/npgithub.h for the threads).
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

struct NPnode;
// The JSON library's value, opaque outside web/.
struct json_t;

constexpr int kNPcurlFuncSet = 64;   // function sets made per run, at most
constexpr int kNPcurlURLMax = 2048;  // characters of the URL field, with its zero
constexpr const char* kNPcurlLibName = "libcurl.so.4";
constexpr const char* kNPcurlUserAgent = "libcurl-agent/1.0";

// libcurl's published option and info numbers; its header is not needed.
enum NPcurlOption {
  kNPcurlOptWriteData = 10001,
  kNPcurlOptURL = 10002,
  kNPcurlOptUserAgent = 10018,
  kNPcurlOptHTTPHeader = 10023,
  kNPcurlOptWriteFunction = 20011,
  kNPcurlOptTimeout = 13,
  kNPcurlOptConnectTimeout = 78,
  kNPcurlOptNoSignal = 99,
  kNPcurlOptProtocols = 181
};
constexpr int kNPcurlGlobalAll = 3;
// Result codes of a transfer that reached no server.
constexpr int kNPcurlResolveProxyFailed = 5, kNPcurlResolveHostFailed = 6, kNPcurlConnectFailed = 7,
              kNPcurlTimedOut = 28;
constexpr int kNPcurlInfoResponseCode = 0x200002;
constexpr int kNPcurlInfoRedirectURL = 0x100000 + 31;
constexpr long kNPcurlProtoHTTP = 1, kNPcurlProtoHTTPS = 2;
constexpr int kNPcurlRedirectMax = 5;

using NPcurlWriteFn = size_t (*)(char* bytes, size_t size, size_t count, void* user);

struct NPcurlSlist;  // libcurl's header list, opaque here

struct NPcurlFuncSet {
  int id;
  char name[64];
  void* library;
  int (*global_init)(long flags);
  void* (*easy_init)();
  int (*easy_perform)(void* handle);
  const char* (*easy_strerror)(int code);
  int (*easy_setopt)(void* handle, int option, ...);
  // Bound as well, so that handles are released and the HTTP status and
  // redirect target can be read.
  int (*easy_getinfo)(void* handle, int info, ...);
  void (*easy_cleanup)(void* handle);
  NPcurlSlist* (*slist_append)(NPcurlSlist* list, const char* text);
  void (*slist_free_all)(NPcurlSlist* list);
  int size;
};

// The shared handle and URL field serve one transfer at a time: the GitViz
// worker takes a copy of this record for the length of its fetch.
struct NPcurl {
  void* easy;  // the shared handle; null when the client is off
  char url[kNPcurlURLMax];
  int funcSetCount;
  int lastResult;  // CURLcode of the last perform
  NPcurlFuncSet* funcSet;
  long status;    // HTTP status of the last perform, 0 when none arrived
  long timeout;   // seconds a transfer may take, and a connection attempt
  NPcurlSlist* headers;  // request headers of the next page fetch, or null
  int size;
  const struct NPos* os;  // the OS layer whose function set loads and binds the library
};

// A growing, always zero-terminated byte buffer with a size limit.
struct NPcurlBuffer {
  char* bytes;
  size_t length;
  size_t cap;
  size_t limit;      // a body longer than this ends the transfer
  bool overflow;     // the limit was hit
  bool outOfMemory;  // the buffer could not grow
};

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

// Where a page failed to parse, as the library reported it.
struct NPjsonError {
  int line;
  char text[160];
};

struct NPjson {
  const char* page[kNPjsonPageMax];
  int pageIndex;
  json_t* root;
  NPjsonError error;
  void* unpacked;  // NPjsonObject or NPjsonArray
  uint8_t rootIsArray;
  NPjsonArena* arena;  // every unpacked record, freed at once
  int cutArrays;       // arrays cut at kNPjsonArrayMax in the last unpacking
  int cutObjects;      // objects cut at kNPjsonPairMax
  int rootLimit;       // elements kept of a root array; 0 for kNPjsonArrayMax
};

constexpr int kNPgithubMaxIssues = 2000;
constexpr int kNPgithubMaxUsers = 1000;
constexpr int kNPgithubMaxLabels = 4;
constexpr int kNPgithubPageMax = 10;
constexpr int kNPgithubBaseMax = 256;      // API and web site addresses
// Characters of a page URL, with its zero: the API address, any repository
// name its field holds, and the query.
constexpr int kNPgithubURLMax = 2 * kNPgithubBaseMax + 64;
constexpr int kNPgithubLoginMax = 64;      // longest login that gets an avatar file
constexpr size_t kNPgithubPageLimit = 32u << 20;   // bytes of one issue page
constexpr size_t kNPgithubAvatarLimit = 8u << 20;  // bytes of one avatar image

// Table ids of the nodes and tags of one issue; the record id is the issue number.
enum NPgithubTable {
  kNPgithubTableBase = 42424242,  // table ids from here up are GitHub issue nodes
  kNPgithubTableIssue = 42424243,
  kNPgithubTableTitle = 42424244,
  kNPgithubTableOpener = 42424246,
  kNPgithubTableBug = 42424247,
  kNPgithubTableEnhancement = 42424248,
  kNPgithubTableAssignee = 42424249,
  kNPgithubTablePriority1 = 42424250,
  kNPgithubTablePriority2 = 42424251,
  kNPgithubTableHelpWanted = 42424252,
  kNPgithubTableQuestion = 42424253,
  kNPgithubTableWontfix = 42424254
};

struct NPgithubLabel {
  const char* url;
  const char* name;
  const char* color;
};

struct NPgithubUser {
  const char* login;
  long long id;
  const char* avatar_url;
  char* avatarPath;  // the saved image, or null
  unsigned int avatarTexture;  // GL texture name, 0 until loaded
  const char* gravatar_id;
  const char* url;
  const char* html_url;
  const char* followers_url;
  const char* gists_url;
  const char* starred_url;
  const char* subscriptions_url;
  const char* organizations_url;
  const char* repos_url;
  const char* events_url;
  const char* received_events_url;
  const char* type;
  uint8_t site_admin;
  uint8_t avatarTried;  // a texture load was attempted
};

struct NPgithubDate {
  int year, month, day, hour, minute, second;
  bool valid;
};

struct NPgithubIssue {
  NPgithubLabel labels[kNPgithubMaxLabels];
  int labelCount;
  NPnode* node;  // the issue's group node, once built
  const char* url;
  const char* labels_url;
  const char* comments_url;
  const char* events_url;
  const char* html_url;
  long long id;
  int index;
  const char* title;
  NPgithubUser* user;
  NPgithubUser* assignee;
  int number;
  const char* state;
  uint8_t locked;
  const char* created_at;
  NPgithubDate created;
  NPgithubDate closed;
  const char* updated_at;
  const char* closed_at;
  const char* body;
  const char* userLogin;      // the opener's login, also when no user record could take it
  const char* assigneeLogin;  // the assignee's login, or null
  int nodeID;                 // id of node, to tell whether it is still in the scene
};

struct NPgithubIssues {
  NPgithubIssue issue[kNPgithubMaxIssues];
  int count;
};

struct NPgithubRequest {
  char url[kNPgithubURLMax];
  int urlLength;
  char state[16];
  char perPage[16];
  int page;
  NPcurlBuffer response;
};

struct NPgithubJob;

struct NPgithub {
  char repository[kNPgithubBaseMax];  // owner/name of the last fetch
  NPgithubIssues* issues;
  NPgithubUser* users;  // kNPgithubMaxUsers records
  int userCount;
  NPgithubRequest request[kNPgithubPageMax];
  int requestIndex;
  int pageCount;
  NPjson json;

  // Set to 1 to ask for a fetch of the repository in io.gitvizRepo; the next
  // frame takes it up and clears it.
  uint8_t fetchRequest;
  char apiBase[kNPgithubBaseMax];  // REST API address, no trailing "/"
  char webBase[kNPgithubBaseMax];  // web site address for issue pages
  long timeout;                    // seconds per transfer
  NPgithubJob* job;                // the running fetch, or null
  int lastPagePosted;              // progress already posted for the job
  int lastAvatarPosted;
  int avatarsPending;  // users of the last build whose textures are still to load
  int userLimitHit;    // users past kNPgithubMaxUsers in the last fetch
  uint8_t authenticated;  // the fetch sends a token
  int size;
};
