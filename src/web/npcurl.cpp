// HTTP client binding.
//
// Sections: start-up and binding · options and perform · guarded GET ·
// write callbacks.
#include "web/npcurl.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "core/npdata.h"
#include "core/npmsgcodes.h"

//------------------------------------------------------------------------------
// Start-up and binding

int npCurlInitLibrary(NPcurl* curl, const char* libName) {
  curl->easy = nullptr;
  curl->lastResult = 0;
  curl->status = 0;
  // A positive timeout set before start-up is kept; zero or less becomes 30 seconds, which
  // npCurlGet uses for both the connection and the whole transfer.
  if (curl->timeout <= 0) curl->timeout = 30;
  void* library = nposLoadLibraryFrom(curl->os ? curl->os->funcSet : nullptr, libName);
  if (!library) {
    std::printf("err 9001 - failed to load %s\n", libName ? libName : "(null)");
    return -1;
  }
  // The function table must exist before npCurlHook can fill it. On any failure easy stays null,
  // which the setters and npCURL_easyPerform test.
  if (!npCurlNewFuncSet(curl) || npCurlHook(curl, library) != 0) return -1;
  NPcurlFuncSet* f = curl->funcSet;
  if (!f->global_init || f->global_init(kNPcurlGlobalAll) != 0) {
    std::printf("err 9002 - curl_global_init failed\n");
    return -1;
  }
  curl->easy = f->easy_init ? f->easy_init() : nullptr;
  if (!curl->easy) {
    std::printf("err 9003 - curl_easy_init failed\n");
    return -1;
  }
  return 0;
}

void npCurlInit(NPdata* dataRef) {
  NPcurl& curl = dataRef->io.curl;
  curl.size = sizeof(NPcurl);
  // Set before the library is loaded, since both the load and the symbol lookups go through this
  // record's function set.
  curl.os = &dataRef->io.os;
  npCurlInitLibrary(&curl, kNPcurlLibName);
}

NPcurlFuncSet* npCurlNewFuncSet(NPcurl* curl) {
  if (curl->funcSetCount >= kNPcurlFuncSet) {
    npPrintItem<kNPerr5523CurlFuncSet>();
    return nullptr;
  }
  // Zeroed, so a function not yet bound reads as null and can be tested before it is called.
  auto* set = static_cast<NPcurlFuncSet*>(std::calloc(1, sizeof(NPcurlFuncSet)));
  if (!set) return nullptr;
  set->id = curl->funcSetCount++;
  set->size = sizeof(NPcurlFuncSet);
  // The previous set, if any, may still be in a worker's copy: it is kept.
  curl->funcSet = set;
  return set;
}

namespace {
template <typename Fn>
void npCurlBind(Fn& slot, void* library, const char* name, bool report, const NPos* os) {
  slot = reinterpret_cast<Fn>(nposGetLibSymbolFrom(os ? os->funcSet : nullptr, library, name));
  if (!slot && report) std::printf("couldn't retrieve symbol %s\n", name);
}
}  // namespace

int npCurlHook(NPcurl* curl, void* library) {
  NPcurlFuncSet* f = curl ? curl->funcSet : nullptr;
  if (!f || !library) {
    npPrintItem<kNPerr5410CurlHook>();
    return 5410;
  }
  f->library = library;
  // Only this symbol is reported when missing. The others are left null without a message, and the
  // hook still returns 0.
  npCurlBind(f->global_init, library, "curl_global_init", true, curl->os);
  npCurlBind(f->easy_init, library, "curl_easy_init", false, curl->os);
  npCurlBind(f->easy_perform, library, "curl_easy_perform", false, curl->os);
  npCurlBind(f->easy_setopt, library, "curl_easy_setopt", false, curl->os);
  npCurlBind(f->easy_strerror, library, "curl_easy_strerror", false, curl->os);
  npCurlBind(f->easy_getinfo, library, "curl_easy_getinfo", false, curl->os);
  npCurlBind(f->easy_cleanup, library, "curl_easy_cleanup", false, curl->os);
  npCurlBind(f->slist_append, library, "curl_slist_append", false, curl->os);
  npCurlBind(f->slist_free_all, library, "curl_slist_free_all", false, curl->os);
  return 0;
}

//------------------------------------------------------------------------------
// Options and perform

namespace {
// Setting options and performing are the least a request needs; easy_strerror and easy_getinfo are
// optional and tested where they are called.
bool npCurlReady(const NPcurl* curl) {
  const NPcurlFuncSet* f = curl->funcSet;
  return f && f->easy_setopt && f->easy_perform;
}
}  // namespace

bool npCurlSetURL(NPcurl* curl, const char* url) {
  // The scan stops at kNPcurlURLMax, so an overlong address gives exactly that value. The longest
  // one accepted is a character shorter, leaving room for the terminator that n + 1 copies.
  size_t n = strnlen(url, kNPcurlURLMax);
  if (n >= static_cast<size_t>(kNPcurlURLMax)) {
    std::printf("err 9004 - URL longer than %d characters: %.60s...\n", kNPcurlURLMax - 1, url);
    curl->url[0] = '\0';
    return false;
  }
  std::memcpy(curl->url, url, n + 1);
  // Without a handle the address is still recorded and the result is true; the lack shows up in
  // npCURL_easyPerform.
  if (curl->easy && npCurlReady(curl)) curl->funcSet->easy_setopt(curl->easy, kNPcurlOptURL, curl->url);
  return true;
}

void npCurlSetWriteFunction(NPcurl* curl, NPcurlWriteFn callback) {
  if (curl->easy && npCurlReady(curl)) curl->funcSet->easy_setopt(curl->easy, kNPcurlOptWriteFunction, callback);
}

void npCurlSetWriteData(NPcurl* curl, void* data) {
  if (curl->easy && npCurlReady(curl)) curl->funcSet->easy_setopt(curl->easy, kNPcurlOptWriteData, data);
}

void npCurlSetUserAgent(NPcurl* curl, const char* agent) {
  if (curl->easy && npCurlReady(curl)) curl->funcSet->easy_setopt(curl->easy, kNPcurlOptUserAgent, agent);
}

// Returns 0 or -1 and leaves curl's own code in lastResult, from which npCurlGet words its error.
int npCURL_easyPerform(NPcurl* curl) {
  if (!curl->easy || !npCurlReady(curl)) {
    std::printf("\ncurl handle is null\n");
    return -1;
  }
  curl->lastResult = curl->funcSet->easy_perform(curl->easy);
  if (curl->lastResult != 0) {
    std::printf("\nnpCURL_easyPerform failed\n");
    const char* text = curl->funcSet->easy_strerror ? curl->funcSet->easy_strerror(curl->lastResult) : "";
    std::fprintf(stderr, "curl_easy_perform() failed: %s\n", text ? text : "");
    return -1;
  }
  return 0;
}

// Sets the address, write data and user agent, but not the write callback: the caller must have
// set one that fits data.
int npCurlFetch(NPcurl* curl, const char* url, void* data) {
  if (!npCurlSetURL(curl, url)) return -1;
  npCurlSetWriteData(curl, data);
  npCurlSetUserAgent(curl, kNPcurlUserAgent);
  return npCURL_easyPerform(curl);
}

//------------------------------------------------------------------------------
// Guarded GET

size_t npCurlOriginLength(const char* url) {
  size_t skip;
  if (strncasecmp(url, "http://", 7) == 0) skip = 7;
  else if (strncasecmp(url, "https://", 8) == 0) skip = 8;
  else return 0;
  const char* end = url + skip;
  while (*end && *end != '/' && *end != '?' && *end != '#') end++;
  if (end == url + skip) return 0;
  return static_cast<size_t>(end - url);
}

namespace {
bool npSameOrigin(const char* a, const char* b) {
  size_t na = npCurlOriginLength(a), nb = npCurlOriginLength(b);
  // The test for a nonzero length keeps two addresses without an origin from matching. The scheme
  // and port take part, so a move from http to https is another origin.
  return na && na == nb && strncasecmp(a, b, na) == 0;
}
}  // namespace

// Returns 0 once a final response is in the buffer, whatever its status, which is left in
// curl->status. On -1, err says why. A null handle means the record's own.
int npCurlGet(NPcurl* curl, void* handle, const char* url, NPcurlBuffer* buffer, char* err, size_t errSize) {
  curl->status = 0;
  if (!handle) handle = curl->easy;
  if (!handle || !npCurlReady(curl)) {
    std::printf("\ncurl handle is null\n");
    std::snprintf(err, errSize, "no HTTP client (%s is not loaded)", kNPcurlLibName);
    return -1;
  }
  if (!npCurlOriginLength(url)) {
    std::snprintf(err, errSize, "not an http or https address: %.80s", url);
    return -1;
  }
  NPcurlFuncSet* f = curl->funcSet;
  // Each hop starts over, so only the final response lands in the buffer.
  std::string target = url;
  // Hop 0 is the first request, so up to kNPcurlRedirectMax redirects are followed, with one
  // request more than that.
  for (int hop = 0; hop <= kNPcurlRedirectMax; hop++) {
    npCurlBufferReset(buffer);
    if (target.size() >= static_cast<size_t>(kNPcurlURLMax)) {
      std::snprintf(err, errSize, "address longer than %d characters", kNPcurlURLMax - 1);
      return -1;
    }
    // The record's handle is the one its setters act on.
    void* saved = curl->easy;
    curl->easy = handle;
    npCurlSetWriteFunction(curl, npCurlWriteBuffer);
    f->easy_setopt(handle, kNPcurlOptTimeout, curl->timeout);
    f->easy_setopt(handle, kNPcurlOptConnectTimeout, curl->timeout);
    // Timeouts in a worker thread must not raise signals.
    f->easy_setopt(handle, kNPcurlOptNoSignal, 1L);
    f->easy_setopt(handle, kNPcurlOptProtocols, kNPcurlProtoHTTP | kNPcurlProtoHTTPS);
    f->easy_setopt(handle, kNPcurlOptHTTPHeader, curl->headers);
    int rc = npCurlFetch(curl, target.c_str(), buffer);
    // Put back before any of the returns below, so the borrowed handle never stays in the record.
    curl->easy = saved;
    long status = 0;
    if (f->easy_getinfo) f->easy_getinfo(handle, kNPcurlInfoResponseCode, &status);
    curl->status = status;
    if (rc != 0) {
      // A write callback that refuses data makes curl report only a general write error; the
      // buffer's flags hold the real reason, so they are asked first.
      if (buffer->overflow)
        std::snprintf(err, errSize, "response larger than %zu bytes", buffer->limit);
      else if (buffer->outOfMemory)
        std::snprintf(err, errSize, "out of memory while receiving");
      else
        std::snprintf(err, errSize, "%s", f->easy_strerror ? f->easy_strerror(curl->lastResult) : "transfer failed");
      return -1;
    }
    // Without easy_getinfo the status stays 0 and the response is taken as final.
    if (status < 300 || status > 399) return 0;
    char* location = nullptr;
    if (f->easy_getinfo) f->easy_getinfo(handle, kNPcurlInfoRedirectURL, &location);
    // A 3xx response that names no target, such as 304, is final too.
    if (!location || !*location) return 0;
    // Redirects are followed by this loop, one hop at a time, so the request headers set above go
    // only to the origin first asked for.
    if (!npSameOrigin(location, target.c_str())) {
      std::snprintf(err, errSize, "redirected to another host (%.80s), not followed", location);
      return -1;
    }
    // Copied, because the string belongs to the handle and the next transfer may release it.
    target = location;
  }
  std::snprintf(err, errSize, "more than %d redirects", kNPcurlRedirectMax);
  return -1;
}

//------------------------------------------------------------------------------
// Write callbacks

size_t npCurlWriteBuffer(char* bytes, size_t size, size_t count, void* user) {
  auto* b = static_cast<NPcurlBuffer*>(user);
  size_t n = size * count;
  // A limit of 0 means none, and a body of exactly limit bytes still fits. Returning fewer bytes
  // than were offered makes curl abort the transfer.
  if (b->limit && b->length + n > b->limit) {
    b->overflow = true;
    return 0;
  }
  // The extra byte is for the terminator. With 16000 bytes held in 16384 and 1000 arriving, 17001
  // are needed and the capacity doubles to 32768.
  if (b->length + n + 1 > b->cap) {
    size_t cap = b->cap ? b->cap : 16384;
    while (cap < b->length + n + 1) cap *= 2;
    char* grown = static_cast<char*>(std::realloc(b->bytes, cap));
    // A failed realloc leaves the old block valid and still owned by the buffer, to be released by
    // npCurlBufferFree.
    if (!grown) {
      std::printf("rR->response == NULL\n");
      b->outOfMemory = true;
      return 0;
    }
    b->bytes = grown;
    b->cap = cap;
  }
  std::memcpy(b->bytes + b->length, bytes, n);
  b->length += n;
  b->bytes[b->length] = '\0';
  return n;
}

// fwrite returns items rather than bytes; the two agree because curl passes a size of 1.
size_t npCurlWriteFile(char* bytes, size_t size, size_t count, void* file) {
  return std::fwrite(bytes, size, count, static_cast<FILE*>(file));
}

// Keeps the block and its capacity for the next response, and leaves the limit as set.
void npCurlBufferReset(NPcurlBuffer* buffer) {
  buffer->length = 0;
  if (buffer->bytes) buffer->bytes[0] = '\0';
  buffer->overflow = false;
  buffer->outOfMemory = false;
}

void npCurlBufferFree(NPcurlBuffer* buffer) {
  std::free(buffer->bytes);
  buffer->bytes = nullptr;
  // With the capacity back at 0 the buffer can be used again; the next write allocates afresh.
  buffer->length = buffer->cap = 0;
}
