// HTTP client: libcurl bound at run time into a function set, the shared
// transfer handle, and the write callbacks that collect a response.
#pragma once
#include <cstddef>
#include <cstdio>

struct NPdata;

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

void npCurlInit(NPdata* dataRef);
// Binds the library by file name; 0, or -1 with the client left off.
int npCurlInitLibrary(NPcurl* curl, const char* libName);
NPcurlFuncSet* npCurlNewFuncSet(NPcurl* curl);
int npCurlHook(NPcurl* curl, void* library);

// False, with a message, when url does not fit the URL field.
bool npCurlSetURL(NPcurl* curl, const char* url);
void npCurlSetWriteFunction(NPcurl* curl, NPcurlWriteFn callback);
void npCurlSetWriteData(NPcurl* curl, void* data);
void npCurlSetUserAgent(NPcurl* curl, const char* agent);
int npCURL_easyPerform(NPcurl* curl);
int npCurlFetch(NPcurl* curl, const char* url, void* data);

// One HTTP(S) GET on handle (the shared one when null) into buffer, with
// the timeouts and protocol limits set and redirects followed only on the
// same scheme, host and port. 0 when a response arrived (its status is in
// curl->status), -1 with a message in err otherwise.
int npCurlGet(NPcurl* curl, void* handle, const char* url, NPcurlBuffer* buffer, char* err, size_t errSize);

size_t npCurlWriteBuffer(char* bytes, size_t size, size_t count, void* buffer);
size_t npCurlWriteFile(char* bytes, size_t size, size_t count, void* file);
void npCurlBufferReset(NPcurlBuffer* buffer);
void npCurlBufferFree(NPcurlBuffer* buffer);

// The scheme, host and port of url ("https://host:port"), as its length;
// 0 for an address that is not http or https.
size_t npCurlOriginLength(const char* url);
