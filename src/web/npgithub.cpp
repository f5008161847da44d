// GitViz: fetching a repository's issues and building their nodes.
//
// Sections: types and module state · start-up · posts · fetching pages ·
// unpacking issues and users · avatars · the worker and the frame step ·
// building the scene · issue pages.
#include "web/npgithub.h"

#include <jansson.h>

#include <strings.h>

#include <atomic>
#include <cctype>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "core/npdata.h"
#include "core/npmailbox.h"
#include "core/npmsgcodes.h"
#include "media/npavatar.h"
#include "scene/nptag.h"
#include "scene/nptree.h"
#include "web/npcurl.h"
#include "web/npjson.h"

//------------------------------------------------------------------------------
// Types and module state

namespace {
// npGithubBase falls back to these when the environment variable is unset, empty or too long.
// npGithubIssueURL also uses the web default when a record's webBase is empty.
constexpr const char* kNPgithubAPIDefault = "https://api.github.com";
constexpr const char* kNPgithubWebDefault = "https://github.com";
constexpr const char* kNPgithubImageDir = "usr/gitviz/images/";
// Counts the closing zero, so the longest token that is sent has 1023 characters; npGithubToken
// refuses a longer one instead of cutting it.
constexpr int kNPgithubTokenMax = 1024;

enum NPjobState { kNPjobRunning = 0, kNPjobDone = 1 };

// The text is an owned copy, because npGithubPost formats into a stack buffer that is gone before
// the window thread reads the queue.
struct NPqueuedPost {
  std::string text;
  int kind;
};
}  // namespace

// One fetch: the worker owns everything here until state becomes done; the
// window thread reads the counters and takes the queued posts under the lock.
struct NPgithubJob {
  // The worker's private record. Both its job pointer and the shared record's point at this job,
  // so npWorkerJob compares addresses to tell which of the two it was given.
  NPgithub work;
  NPcurl curl;
  // Holds the token only from npGithubStart until the worker has built its headers; the worker
  // then overwrites the whole array with zeros.
  char token[kNPgithubTokenMax];
  char imageDir[kNPmaxPath];
  std::atomic<int> state{kNPjobRunning};
  std::atomic<int> pages{0};
  std::atomic<int> avatars{0};
  std::atomic<int> avatarTotal{0};
  // Not atomic: the worker writes it before the release store to state, and the window thread
  // reads it after an acquire load has seen kNPjobDone. The initial -1 counts as failure.
  int result = -1;
  // Guards posts alone. The counters are atomic, and the remaining fields change hands through
  // state.
  std::mutex lock;
  std::vector<NPqueuedPost> posts;
};

namespace {

// Issues, users and json go together, since the records hold text pointers into the parsed json.
// Pointers are nulled after the free, so a second call finds nothing left to release in them.
void npGithubFreeResult(NPgithub* github) {
  std::free(github->issues);
  std::free(github->users);
  github->issues = nullptr;
  github->users = nullptr;
  github->userCount = 0;
  for (NPgithubRequest& r : github->request) npCurlBufferFree(&r.response);
  npjsonFree(&github->json);
}

// Overwrites both pointers without freeing them, so an earlier result must be released first. The
// memory is zeroed, which gives an issue count of 0 and null texts. If one allocation fails, the
// other is released too.
bool npGithubAllocResult(NPgithub* github) {
  github->issues = static_cast<NPgithubIssues*>(std::calloc(1, sizeof(NPgithubIssues)));
  github->users = static_cast<NPgithubUser*>(std::calloc(kNPgithubMaxUsers, sizeof(NPgithubUser)));
  if (github->issues && github->users) return true;
  npGithubFreeResult(github);
  return false;
}

// An address from the environment or its default, without a trailing "/".
void npGithubBase(char* dst, const char* env, const char* fallback) {
  const char* value = std::getenv(env);
  if (!value || !*value) value = fallback;
  // The limit includes the closing zero, so a value of exactly kNPgithubBaseMax characters is
  // already too long. The default replaces it, since a cut address would name some other place.
  if (std::strlen(value) >= kNPgithubBaseMax) {
    std::printf("warn 8470 - %s is longer than %d characters, using %s\n", env, kNPgithubBaseMax - 1, fallback);
    value = fallback;
  }
  std::snprintf(dst, kNPgithubBaseMax, "%s", value);
  size_t n = std::strlen(dst);
  while (n > 0 && dst[n - 1] == '/') dst[--n] = '\0';
}

// owner/name with the characters the service allows, so that the setting
// can only ever name a repository path.
bool npGithubRepoIsValid(const char* repo) {
  // Exactly one slash with text on both sides: "a/b" passes, while "a", "/b", "a/" and "a/b/c"
  // fail.
  const char* slash = std::strchr(repo, '/');
  if (!slash || slash == repo || !slash[1] || std::strchr(slash + 1, '/')) return false;
  for (const char* p = repo; *p; p++) {
    if (p == slash) continue;
    unsigned char c = static_cast<unsigned char>(*p);
    if (!(std::isalnum(c) || c == '-' || c == '_' || c == '.')) return false;
  }
  // "." and ".." pass the character test but mean a directory in a path, so a part made of nothing
  // else is refused: "../x" fails, "a.b/c" passes.
  auto dots = [](const char* s, size_t n) { return (n == 1 && s[0] == '.') || (n == 2 && s[0] == '.' && s[1] == '.'); };
  return !dots(repo, static_cast<size_t>(slash - repo)) && !dots(slash + 1, std::strlen(slash + 1));
}

// Copies at most cap - 1 bytes, never cutting a UTF-8 sequence in two.
void npCopyText(char* dst, size_t cap, const char* src) {
  // strnlen looks at no more than cap bytes, and a result of cap means the text does not fit.
  // src[n] is the first byte dropped; while it is a continuation byte, the cut moves back. With
  // cap 4 and "ab" plus a three-byte character, n goes from 3 to 2 and "ab" is kept. cap must be
  // at least 1.
  size_t n = strnlen(src, cap);
  if (n >= cap) {
    n = cap - 1;
    while (n > 0 && (static_cast<unsigned char>(src[n]) & 0xC0) == 0x80) n--;
  }
  std::memcpy(dst, src, n);
  dst[n] = '\0';
}

}  // namespace

//------------------------------------------------------------------------------
// Start-up

int npGithubInit(NPgithub* github, NPdata* dataRef) {
  (void)dataRef;
  // Must come before the memset, which would lose the old pointers. It also means the record has
  // to be zeroed or initialised before the first call, as free() is given whatever the pointers
  // hold.
  npGithubFreeResult(github);
  std::memset(github, 0, sizeof *github);
  npjsonInit(&github->json);
  npGithubBase(github->apiBase, "KELP_GITHUB_API", kNPgithubAPIDefault);
  npGithubBase(github->webBase, "KELP_GITHUB_WEB", kNPgithubWebDefault);
  github->timeout = 30;
  github->size = sizeof(NPgithub);
  if (!npGithubAllocResult(github)) return -1;
  std::printf("npGithubInit\n");
  std::printf("next 1\n");
  std::printf("next 2\n");
  return 0;
}

namespace {

// The worker's progress, posts and end reach the window thread as mailbox
// jobs; each runs the update, which takes whatever has come meanwhile.
void npGithubHandBack() { npMailboxPost(npGithubUpdate); }

// Avatar textures load a few a frame: one job at a time carries the rest
// to the next frame. Window thread only.
bool gGithubGoesOn = false;
// The flag is cleared before the update runs, so that the update can post the next job. Cleared
// afterwards, it would still read true inside the update and the loading would stop after one
// round.
void npGithubGoOnJob(NPdata* dataRef) {
  gGithubGoesOn = false;
  npGithubUpdate(dataRef);
}

}  // namespace

// With job null, a later npGithubUpdate neither drains nor finishes the running fetch. What is
// freed here is the shared record's own result, which the worker does not use.
void npGithubFree(NPgithub* github) {
  // A running job keeps its own memory; it is left to end on its own.
  github->job = nullptr;
  npGithubFreeResult(github);
}

// Sets a flag and wakes the window thread; npGithubUpdate starts the fetch. Requests made before
// that update runs merge into one, and one that meets a running fetch is dropped with a warning.
void npGithubRequestFetch(NPdata* dataRef) {
  dataRef->io.github.fetchRequest = 1;
  npGithubHandBack();
}

// True from npGithubStart until npGithubFinish takes the job, which happens before the scene is
// built.
bool npGithubBusy(NPdata* dataRef) { return dataRef->io.github.job != nullptr; }

//------------------------------------------------------------------------------
// Posts

namespace {
NPgithubJob* npWorkerJob(NPgithub* github) {
  // The worker's record sits first in its job; only that record points at the job.
  return (github->job && &github->job->work == github) ? github->job : nullptr;
}
}  // namespace

// The record passed in decides the route. With the shared record the message is posted at once;
// with a worker's record it is queued in the job. Worker code must therefore pass its own record.
// Text beyond kNPmsgLengthMax - 1 characters is cut.
void npGithubPost(NPgithub* github, int kind, const char* format, ...) {
  char msg[kNPmsgLengthMax];
  va_list args;
  va_start(args, format);
  std::vsnprintf(msg, sizeof msg, format, args);
  va_end(args);
  NPgithubJob* job = npWorkerJob(github);
  if (!job) {
    npPostMsg(msg, kind, npGetDataRef());
    return;
  }
  // Posted, and so printed, by the next frame.
  {
    // The inner block releases the lock before the wake is posted, so the window thread does not
    // start its update against a lock still held here.
    std::lock_guard<std::mutex> hold(job->lock);
    job->posts.push_back({msg, kind});
  }
  npGithubHandBack();
}

//------------------------------------------------------------------------------
// Fetching pages

size_t npCurlWriteMemory(char* bytes, size_t size, size_t count, void* ctx) {
  // ctx is the whole record, not a buffer: requestIndex picks the page that receives the bytes, so
  // it must be set before the transfer starts.
  auto* github = static_cast<NPgithub*>(ctx);
  return npCurlWriteBuffer(bytes, size, count, &github->request[github->requestIndex].response);
}

// index counts from 0 and page from 1, so the first call asks for
// "/repos/owner/name/issues?state=all&per_page=200&page=1". The record remembers the index as its
// current request. Returns 0, or -1 when the index is out of range or the address does not fit.
int npGithubRequestURL(NPgithub* github, int index, const char* state, const char* perPage, int page) {
  if (index < 0 || index >= kNPgithubPageMax) return -1;
  github->requestIndex = index;
  NPgithubRequest& r = github->request[index];
  npCopyText(r.state, sizeof r.state, state);
  npCopyText(r.perPage, sizeof r.perPage, perPage);
  r.page = page;
  char url[kNPgithubURLMax];
  int n = std::snprintf(url, sizeof url, "%s/repos/%s/issues?state=%s&per_page=%s&page=%d", github->apiBase,
                        github->repository, r.state, r.perPage, page);
  if (n >= 0 && n < static_cast<int>(sizeof url)) std::memcpy(r.url, url, static_cast<size_t>(n) + 1);
  // snprintf returns the length it wanted, so n equal to the size already means there was no room
  // for the closing zero. The field is emptied so that no shortened address can be requested.
  if (n < 0 || n >= static_cast<int>(sizeof r.url)) {
    r.url[0] = '\0';
    r.urlLength = 0;
    npGithubPost(github, kNPmsgErr, "err 8471 - GitViz: the request address for %.60s is longer than %d characters",
                 github->repository, kNPgithubURLMax - 1);
    return -1;
  }
  r.urlLength = n;
  return 0;
}

// Success means that some response arrived: a 404 also returns 0 here and is judged by
// npGithubPageCheck. The null handle selects the shared one in curl, and the size limit is set
// before the body starts to arrive.
int npGithubGetPage(NPgithub* github, NPcurl* curl, int index) {
  NPgithubRequest& r = github->request[index];
  github->requestIndex = index;
  r.response.limit = kNPgithubPageLimit;
  char err[192];
  if (npCurlGet(curl, nullptr, r.url, &r.response, err, sizeof err) != 0) {
    // No answer at all (offline, no such host, nothing listening): say where
    // the request went and what sets that place.
    int code = curl->lastResult;
    bool unreached = code == kNPcurlResolveProxyFailed || code == kNPcurlResolveHostFailed ||
                     code == kNPcurlConnectFailed || code == kNPcurlTimedOut;
    size_t origin = npCurlOriginLength(github->apiBase);
    const char* host = std::strstr(github->apiBase, "//");
    host = host ? host + 2 : github->apiBase;
    int hostLength = static_cast<int>(origin - static_cast<size_t>(host - github->apiBase));
    if (unreached && origin)
      npGithubPost(github, npMsgKind(kNPerr8472PageFailedHost), npMsgFormat(kNPerr8472PageFailedHost), index + 1,
                   github->repository, err, hostLength, host);
    else
      npGithubPost(github, npMsgKind(kNPerr8472PageFailed), npMsgFormat(kNPerr8472PageFailed), index + 1,
                   github->repository, err);
    return -1;
  }
  return 0;
}

namespace {
// An empty list marks the end of the pages. White space is allowed around and between the
// brackets, so "[ ]" followed by a newline counts, while "[{}]" does not.
bool npIsEmptyList(const char* text) {
  while (std::isspace(static_cast<unsigned char>(*text))) text++;
  if (*text++ != '[') return false;
  while (std::isspace(static_cast<unsigned char>(*text))) text++;
  if (*text++ != ']') return false;
  while (std::isspace(static_cast<unsigned char>(*text))) text++;
  return *text == '\0';
}

// The hints begin with a space because they are appended straight after the status number. 503
// gives " (server error)"; a status without a hint, such as 302, gives an empty string.
const char* npStatusHint(long status) {
  switch (status) {
    case 401: return " (not authorised: check the token)";
    case 403: return " (forbidden)";
    case 404: return " (no such repository, or it is private)";
    case 410: return " (issues are disabled for this repository)";
    default: return status >= 500 ? " (server error)" : "";
  }
}
}  // namespace

// Returns the text when the page may hold issues, and null when fetching should stop. Refused
// pages lose their buffer, but an empty list keeps it. npGithubFetch relies on that: a repository
// without issues still has one page to parse and succeeds with 0 issues, while a refused first
// page leaves nothing and fails.
const char* npGithubPageCheck(NPgithub* github, NPcurl* curl, int index) {
  NPgithubRequest& r = github->request[index];
  const char* text = r.response.bytes ? r.response.bytes : "";
  r.page = index + 1;
  if (curl->status != 200) {
    // The service answers a spent rate limit with 403 or 429 and this text.
    if (std::strstr(text, "API rate limit exceeded")) {
      npGithubPost(github, kNPmsgWarn, "warn 8498 - Github API rate limit exceeded%s",
                   github->authenticated ? "" : " (unauthenticated: set GITHUB_TOKEN for a higher limit)");
    } else {
      npGithubPost(github, kNPmsgErr, "err 8473 - GitViz: page %d of %.60s answered HTTP %ld%s", index + 1,
                   github->repository, curl->status, npStatusHint(curl->status));
    }
    npCurlBufferFree(&r.response);
    return nullptr;
  }
  if (!r.response.bytes || !*text) {
    npGithubPost(github, npMsgKind(kNPerr8475EmptyPage), npMsgFormat(kNPerr8475EmptyPage), index + 1);
    npCurlBufferFree(&r.response);
    return nullptr;
  }
  // The parser would stop at a NUL and take the rest for the end of the page.
  size_t length = std::strlen(text);
  if (length != r.response.length) {
    npGithubPost(github, npMsgKind(kNPerr8474NulByte), npMsgFormat(kNPerr8474NulByte), index + 1, length,
                 r.response.length);
    npCurlBufferFree(&r.response);
    return nullptr;
  }
  if (npIsEmptyList(text)) return nullptr;
  return text;
}

// Works in three passes: request pages until one is empty or refused, parse the kept bodies into
// one list, then unpack issues and users. A refused later page does not undo the earlier ones, but
// a failed transfer or a parse error ends the fetch with -1. Partial data is left in the record
// for its owner to free.
int npGithubFetch(NPgithub* github, NPcurl* curl) {
  std::printf("%s\n", github->repository);
  github->pageCount = 0;
  for (NPgithubRequest& r : github->request) npCurlBufferFree(&r.response);
  npjsonFree(&github->json);
  NPgithubJob* job = npWorkerJob(github);

  // Stays true only when the loop runs through all kNPgithubPageMax pages without meeting an empty
  // or refused one.
  bool cutShort = true;
  for (int i = 0; i < kNPgithubPageMax; i++) {
    if (npGithubRequestURL(github, i, "all", "200", i + 1) != 0) return -1;
    if (npGithubGetPage(github, curl, i) != 0) return -1;
    github->pageCount = i + 1;
    // job is null when the shared record is passed, and then no progress is reported.
    if (job) {
      job->pages.store(i + 1);
      npGithubHandBack();
    }
    if (!npGithubPageCheck(github, curl, i)) {
      cutShort = false;
      break;
    }
  }

  // Counts the pages parsed, which can be fewer than pageCount because a refused page has no
  // bytes. It also tells npjsonLoadPage the position of the page, starting at 0.
  int loaded = 0;
  for (int i = 0; i < github->pageCount; i++) {
    NPgithubRequest& r = github->request[i];
    if (!r.response.bytes) continue;
    int rc = npjsonLoadPage(&github->json, r.response.bytes, loaded);
    if (rc == -2) {
      npGithubPost(github, npMsgKind(kNPerr8474NotJSON), npMsgFormat(kNPerr8474NotJSON), i + 1,
                   github->json.error.text, github->json.error.line);
      return -1;
    }
    // Here the text was valid JSON but the root is not a list, as when a service answers with an
    // object.
    if (rc != 0 || !json_is_array(github->json.root)) {
      npGithubPost(github, npMsgKind(kNPerr8475NotIssues), npMsgFormat(kNPerr8475NotIssues), i + 1);
      return -1;
    }
    loaded++;
  }
  // The texts now live in the parsed values.
  for (NPgithubRequest& r : github->request) {
    // Subtracting the array start from &r gives the page's index, so the json record's page
    // pointer is cleared together with the buffer.
    npCurlBufferFree(&r.response);
    github->json.page[&r - github->request] = nullptr;
  }
  // No page survived npGithubPageCheck, which has already posted the reason.
  if (loaded == 0) return -1;

  // Taken from the joined list before the limit is applied, so the messages can give the full
  // number while count is what was actually unpacked.
  size_t listed = json_array_size(github->json.root);
  github->json.rootLimit = kNPgithubMaxIssues;
  if (npjsonUnpackRoot(&github->json) != 0 || !github->json.rootIsArray) {
    npGithubPost(github, kNPmsgErr, "err 8476 - GitViz: the issue list could not be unpacked");
    return -1;
  }
  auto* array = static_cast<NPjsonArray*>(github->json.unpacked);
  int count = array->count;
  npGithubPost(github, kNPmsgStatus, "issues count: %d", static_cast<int>(listed));
  if (listed > static_cast<size_t>(kNPgithubMaxIssues)) {
    npPrintItem<kNPerr8944MaxIssues>();
    npGithubPost(github, npMsgKind(kNPwarn8944IssuesCut), npMsgFormat(kNPwarn8944IssuesCut), listed,
                 kNPgithubMaxIssues);
  }
  // Every page came back full: the repository may hold more than was asked for.
  if (cutShort)
    npGithubPost(github, kNPmsgWarn, "warn 8487 - GitViz: stopped after %d pages (%zu issues); %.60s may have more",
                 kNPgithubPageMax, listed, github->repository);
  if (github->json.cutObjects)
    std::printf("out of domain : %d objects with more than %d pairs\n", github->json.cutObjects, kNPjsonPairMax);
  github->issues->count = count;
  // Users are collected afresh while the issues are unpacked, in order of first appearance, the
  // opener of an issue before its assignee.
  github->userCount = 0;
  github->userLimitHit = 0;
  for (int i = 0; i < count; i++) npGithubUnpackIssue(github, i);
  if (github->userLimitHit)
    npGithubPost(github, kNPmsgWarn, "warn 8477 - GitViz: more than %d users, %d openers or assignees left without a record",
                 kNPgithubMaxUsers, github->userLimitHit);
  return 0;
}

//------------------------------------------------------------------------------
// Unpacking issues and users

NPgithubDate npGithubParseDate(const char* text) {
  // valid starts false and is set only when the whole text passes. The other fields may be partly
  // filled after a failure, so callers test valid before using them.
  NPgithubDate d{};
  if (!text || !*text) return d;
  if (std::strcmp(text, "(null)") == 0) {
    std::printf("\nInvalid Input");
    return d;
  }
  char z = 0;
  int used = 0;
  // %n does not count as a conversion, so a full match gives 7. "2015-03-04T05:06:07Z" puts 'Z' in
  // z and 20 in used, where the text must end. An offset such as "+01:00" puts '+' in z and is
  // refused. Second 60 is let through for leap seconds.
  if (std::sscanf(text, "%4d-%2d-%2dT%2d:%2d:%2d%c%n", &d.year, &d.month, &d.day, &d.hour, &d.minute, &d.second,
                  &z, &used) == 7 &&
      z == 'Z' && text[used] == '\0' && d.month >= 1 && d.month <= 12 && d.day >= 1 && d.day <= 31 &&
      d.hour >= 0 && d.hour <= 23 && d.minute >= 0 && d.minute <= 59 && d.second >= 0 && d.second <= 60)
    d.valid = true;
  return d;
}

namespace {
// Seconds since the epoch of a date given in UTC, as the service gives it.
long long npDateSeconds(const NPgithubDate& d) {
  // struct tm counts years from 1900 and months from 0. timegm reads the fields as UTC, where
  // mktime would apply the local time zone. 1970-01-02T00:00:00 gives 86400. A day past the
  // month's end, such as 31 February, rolls into the next month.
  struct tm t {};
  t.tm_year = d.year - 1900;
  t.tm_mon = d.month - 1;
  t.tm_mday = d.day;
  t.tm_hour = d.hour;
  t.tm_min = d.minute;
  t.tm_sec = d.second;
  return static_cast<long long>(timegm(&t));
}

// One record per login: the user is looked up first and added when missing. The pointer returned
// stays valid because the user array is allocated at full size and does not grow. Null means no
// login or a full table.
NPgithubUser* npGithubUserOf(NPgithub* github, const NPjsonObject* userObject) {
  const char* login = npjsonText(userObject, "login");
  if (!*login) return nullptr;
  int index = npGithubFindUser(github, login);
  if (index == -1) index = npGithubAddUser(github, userObject, github->userCount);
  return index >= 0 ? &github->users[index] : nullptr;
}
}  // namespace

// Returns -2 for a missing login and -1 for one not found; npGithubUserOf adds a user only on -1.
// The comparison is case-sensitive.
int npGithubFindUser(const NPgithub* github, const char* login) {
  if (!login || !*login) return -2;
  for (int i = 0; i < github->userCount; i++)
    if (std::strcmp(github->users[i].login, login) == 0) return i;
  return -1;
}

// Does not look for duplicates, so the caller must have searched first. index is only checked
// against the limit: the record goes to slot userCount, and that slot is returned.
int npGithubAddUser(NPgithub* github, const NPjsonObject* u, int index) {
  const char* login = npjsonText(u, "login");
  if (!*login) return -1;
  if (index >= kNPgithubMaxUsers || github->userCount >= kNPgithubMaxUsers) {
    // Counts refusals rather than people: a login left out in three issues adds 3. The console
    // line appears for the first one only.
    if (github->userLimitHit++ == 0) std::printf("kNPgithubMaxUsers Exceeded\n");
    return -1;
  }
  index = github->userCount;
  NPgithubUser& user = github->users[index];
  // Also resets the avatar path, the tried flag and the texture, which the avatar code fills in
  // later.
  std::memset(&user, 0, sizeof user);
  // These texts are borrowed from the parsed json, so the record must not outlive it.
  user.login = login;
  user.id = npjsonInteger(u, "id");
  user.avatar_url = npjsonText(u, "avatar_url");
  user.gravatar_id = npjsonText(u, "gravatar_id");
  user.url = npjsonText(u, "url");
  user.html_url = npjsonText(u, "html_url");
  user.followers_url = npjsonText(u, "followers_url");
  user.gists_url = npjsonText(u, "gists_url");
  user.starred_url = npjsonText(u, "starred_url");
  user.subscriptions_url = npjsonText(u, "subscriptions_url");
  user.organizations_url = npjsonText(u, "organizations_url");
  user.repos_url = npjsonText(u, "repos_url");
  user.events_url = npjsonText(u, "events_url");
  user.received_events_url = npjsonText(u, "received_events_url");
  user.type = npjsonText(u, "type");
  int type;
  npjsonGet(u, "site_admin", &type);
  // Only a JSON true counts; a missing value or one of another type gives 0.
  user.site_admin = type == kNPjsonTrue ? 1 : 0;
  github->userCount++;
  return index;
}

// Elements that are not objects are skipped without advancing n, so the labels kept are contiguous
// from 0. The caller's array needs room for kNPgithubMaxLabels entries; labels beyond that are
// left out. A missing list gives 0.
int npGithubLabels(NPgithub* github, const NPjsonObject* issueObject, NPgithubLabel* labels) {
  (void)github;
  const NPjsonArray* list = npjsonArrayAt(issueObject, "labels");
  int n = 0;
  for (int i = 0; list && i < list->count && n < kNPgithubMaxLabels; i++) {
    const NPjsonElement& e = list->element[i];
    if (e.type != kNPjsonObject || !e.unpacked.object) continue;
    labels[n].url = npjsonText(e.unpacked.object, "url");
    labels[n].name = npjsonText(e.unpacked.object, "name");
    labels[n].color = npjsonText(e.unpacked.object, "color");
    n++;
  }
  return n;
}

// Fills one issue slot from the list element at the same index. Openers and assignees are entered
// in the user table on the way, so the order of calls decides the order of users.
void npGithubUnpackIssue(NPgithub* github, int index) {
  auto* array = static_cast<NPjsonArray*>(github->json.unpacked);
  if (!array || index < 0 || index >= array->count || index >= kNPgithubMaxIssues) {
    std::printf("Index : out of domain\n");
    return;
  }
  NPgithubIssue& issue = github->issues->issue[index];
  // Cleared before the element is examined, so an early return leaves null pointers, no dates and
  // number 0 instead of an earlier fetch's values.
  std::memset(&issue, 0, sizeof issue);
  issue.index = index;
  const NPjsonElement& e = array->element[index];
  // Anything but an object leaves the issue without a number: it builds nothing.
  if (e.type != kNPjsonObject || !e.unpacked.object) return;
  const NPjsonObject* o = e.unpacked.object;
  issue.url = npjsonText(o, "url");
  issue.labels_url = npjsonText(o, "labels_url");
  issue.comments_url = npjsonText(o, "comments_url");
  issue.html_url = npjsonText(o, "html_url");
  issue.events_url = npjsonText(o, "events_url");
  issue.id = npjsonInteger(o, "id");
  long long number = npjsonInteger(o, "number");
  // The JSON integer is wider than int, so a value outside 1 to INT_MAX becomes 0, which makes
  // npGithubIssueNode skip the issue.
  issue.number = (number > 0 && number <= INT_MAX) ? static_cast<int>(number) : 0;
  issue.title = npjsonText(o, "title");

  const NPjsonObject* opener = npjsonObjectAt(o, "user");
  // Kept apart from the user record so that the opener's name can still be shown when the user
  // table is full and issue.user is null.
  issue.userLogin = npjsonText(opener, "login");
  issue.user = npGithubUserOf(github, opener);
  const NPjsonObject* assignee = npjsonObjectAt(o, "assignee");
  const char* assigneeLogin = npjsonText(assignee, "login");
  // assigneeLogin stays null when nobody is assigned. npGithubIssueNode uses that to choose
  // between a solid and a wire sphere.
  if (*assigneeLogin) {
    issue.assigneeLogin = assigneeLogin;
    issue.assignee = npGithubUserOf(github, assignee);
  }
  issue.labelCount = npGithubLabels(github, o, issue.labels);
  issue.state = npjsonText(o, "state");
  int type;
  npjsonGet(o, "locked", &type);
  issue.locked = type == kNPjsonTrue ? 1 : 0;
  issue.created_at = npjsonText(o, "created_at");
  issue.updated_at = npjsonText(o, "updated_at");
  issue.closed_at = npjsonText(o, "closed_at");
  issue.body = npjsonText(o, "body");
  issue.created = npGithubParseDate(issue.created_at);
  issue.closed = npGithubParseDate(issue.closed_at);
}

//------------------------------------------------------------------------------
// Avatars

bool npGithubLoginIsSafe(const char* login) {
  // The login becomes a file name, so only ASCII letters, digits and hyphens are accepted, which
  // keeps slashes and dots out of the path. The test against 127 is there because isalnum can
  // accept higher bytes in some locales.
  if (!login || !*login) return false;
  size_t n = 0;
  for (const char* p = login; *p; p++, n++) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (!(std::isalnum(c) || c == '-') || c > 127) return false;
  }
  return n <= static_cast<size_t>(kNPgithubLoginMax);
}

namespace {
// Compares block by block and stops at the first difference. A longer file fails on at + n <=
// length, a shorter one on the final at == length. For 20000 bytes against a file of 20001, the
// second block brings the total to 20001 and fails. A file that cannot be opened counts as
// different.
bool npFileHolds(const char* path, const char* bytes, size_t length) {
  FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  bool same = true;
  char block[16384];
  size_t at = 0, n;
  while (same && (n = std::fread(block, 1, sizeof block, f)) > 0) {
    same = at + n <= length && std::memcmp(block, bytes + at, n) == 0;
    at += n;
  }
  std::fclose(f);
  return same && at == length;
}
}  // namespace

// Fetches one image and stores it as login.png in imageDir, which must end in a separator because
// the two are simply joined. avatarPath is nulled first, so after a failure the user has no
// picture and the scene does not try to load one.
const char* npGithubAvatar(NPgithub* github, NPcurl* curl, NPgithubUser* user, const char* imageDir) {
  user->avatarPath = nullptr;
  if (!npGithubLoginIsSafe(user->login)) return nullptr;
  char path[kNPmaxPath];
  int n = std::snprintf(path, sizeof path, "%s%s.png", imageDir, user->login);
  if (n < 0 || n >= static_cast<int>(sizeof path)) return nullptr;

  NPcurlBuffer image{};
  image.limit = kNPgithubAvatarLimit;
  // A copy, so that this transfer's status, result and headers do not change the caller's record.
  // The libcurl handle inside is still the same one.
  NPcurl avatar = *curl;
  avatar.headers = nullptr;  // the token is for the API host only
  char err[192];
  int rc = npCurlGet(&avatar, avatar.easy, user->avatar_url, &image, err, sizeof err);
  if (rc != 0 || avatar.status != 200) {
    if (rc != 0 && avatar.lastResult != 0)
      npPrintItem<kNPerr8497Perform>(avatar.lastResult, err);
    else if (rc != 0)
      npPrintItem<kNPerr8497Avatar>(user->login, err);
    npCurlBufferFree(&image);
    return nullptr;
  }
  // An unchanged image is left as it is: most avatars are the same each fetch.
  bool same = npFileHolds(path, image.bytes, image.length);
  NPosSafeFile safe{};
  // The steps run strictly in order and the first failure stops the chain, so the commit happens
  // only after all bytes were written. When the file already matches, none of them run.
  bool saved = same || (nposSafeWriteBegin(&safe, path) && nposSafeWrite(&safe, image.bytes, image.length) &&
                        nposSafeWriteCommit(&safe));
  npCurlBufferFree(&image);
  if (!saved) {
    nposSafeWriteAbort(&safe);
    npGithubPost(github, npMsgKind(kNPerr8495Image), npMsgFormat(kNPerr8495Image), path);
    return nullptr;
  }
  // The path is allocated from the json record, so it moves to the shared record with it and is
  // released with it. If this allocation fails, the image is on disk but the user counts as having
  // no avatar.
  user->avatarPath = static_cast<char*>(npjsonAlloc(&github->json, static_cast<size_t>(n) + 1));
  if (user->avatarPath) std::memcpy(user->avatarPath, path, static_cast<size_t>(n) + 1);
  return user->avatarPath;
}

//------------------------------------------------------------------------------
// The worker and the frame step

namespace {

// Runs on the worker after a successful fetch. Failures here are only reported and leave
// job->result at 0, so the issues are built without pictures.
void npGithubFetchAvatars(NPgithubJob* job) {
  NPgithub& g = job->work;
  if (g.userCount == 0) return;
  if (!nposMakeDir(job->imageDir)) {
    npGithubPost(&g, npMsgKind(kNPerr8495ImageFolder), npMsgFormat(kNPerr8495ImageFolder), job->imageDir);
    return;
  }
  NPcurlFuncSet* f = job->curl.funcSet;
  // One fresh handle for the avatars of this fetch, released at the end.
  void* handle = (f && f->easy_init) ? f->easy_init() : nullptr;
  if (!handle) {
    npGithubPost(&g, kNPmsgErr, "err 8496 - gitviz failed to easy init curl");
    return;
  }
  // This copy carries the fresh handle, so the shared handle in job->curl plays no part in the
  // avatar transfers.
  NPcurl avatar = job->curl;
  avatar.easy = handle;
  job->avatarTotal.store(g.userCount);
  int failed = 0;
  const char* firstFailed = nullptr;
  for (int i = 0; i < g.userCount; i++) {
    NPgithubUser& user = g.users[i];
    // Users whose login cannot serve as a file name are passed over without being counted as
    // failed downloads.
    bool safe = npGithubLoginIsSafe(user.login);
    if (!npGithubAvatar(&g, &avatar, &user, job->imageDir) && safe) {
      if (!firstFailed) firstFailed = user.login;
      failed++;
    }
    // Counts users handled, not pictures saved, so that the progress reaches the total even when
    // some fail.
    job->avatars.store(i + 1);
    npGithubHandBack();
  }
  if (f->easy_cleanup) f->easy_cleanup(handle);
  if (failed)
    npGithubPost(&g, kNPmsgWarn, "warn 8478 - GitViz: %d of %d avatars could not be fetched (first: %.40s)", failed,
                 g.userCount, firstFailed);
}

// The order matters: headers are built from the token, the token is wiped, the pages are fetched
// with the headers, the headers are released, and only then are avatars fetched. Setting the state
// to done is the last access to the job.
void* npGithubWorker(void* arg) {
  auto* job = static_cast<NPgithubJob*>(arg);
  NPcurlFuncSet* f = job->curl.funcSet;
  NPcurlSlist* headers = nullptr;
  job->work.authenticated = job->token[0] ? 1 : 0;
  if (f && f->slist_append) {
    headers = f->slist_append(nullptr, "Accept: application/vnd.github+json");
    if (headers && job->token[0]) {
      std::string auth = std::string("Authorization: Bearer ") + job->token;
      // slist_append returns null on failure and leaves the old list as it was, so headers is
      // replaced only by a non-null result; otherwise the first list would be lost and could not
      // be freed.
      NPcurlSlist* more = f->slist_append(headers, auth.c_str());
      if (more) headers = more;
      // libcurl keeps its own copy of every header.
      volatile char* p = auth.data();
      for (size_t i = 0; i < auth.size(); i++) p[i] = 0;
    }
  }
  // Writing through a volatile pointer keeps the compiler from dropping the zeroing as writes
  // nobody reads.
  volatile char* t = job->token;
  for (size_t i = 0; i < sizeof job->token; i++) t[i] = 0;
  job->curl.headers = headers;
  job->result = npGithubFetch(&job->work, &job->curl);
  // Cleared before the list is freed, because npGithubFetchAvatars copies job->curl and would
  // otherwise copy a dangling pointer.
  job->curl.headers = nullptr;
  if (headers && f->slist_free_all) f->slist_free_all(headers);
  if (job->result == 0) npGithubFetchAvatars(job);
  // After this store the window thread may delete the job at once, so job must not be touched
  // again. The release makes the result and all the records visible to the thread that reads the
  // state with acquire.
  job->state.store(kNPjobDone, std::memory_order_release);
  // The job is the window thread's from here: only the wake follows.
  npGithubHandBack();
  return nullptr;
}

// Token from the environment, or empty; a value a header cannot carry is refused.
void npGithubToken(char* dst, size_t cap, bool* refused) {
  *refused = false;
  // Empty until a token has passed the checks, so a refused or missing token means a request
  // without authorisation.
  dst[0] = '\0';
  const char* token = std::getenv("KELP_GITHUB_TOKEN");
  if (!token || !*token) token = std::getenv("GITHUB_TOKEN");
  if (!token || !*token) return;
  size_t n = std::strlen(token);
  bool ok = n < cap;
  for (size_t i = 0; ok && i < n; i++) {
    unsigned char c = static_cast<unsigned char>(token[i]);
    // Spaces, control characters and bytes from 127 up are refused. A line break in particular
    // would end the header line early.
    if (c <= ' ' || c >= 127) ok = false;
  }
  if (!ok) {
    *refused = true;
    return;
  }
  std::memcpy(dst, token, n + 1);
}

void npGithubDrainPosts(NPgithubJob* job, NPdata* data) {
  std::vector<NPqueuedPost> posts;
  {
    // The swap keeps the lock short: messages are posted after it is released, so the worker does
    // not wait while they are handled. Their order is kept.
    std::lock_guard<std::mutex> hold(job->lock);
    posts.swap(job->posts);
  }
  for (const NPqueuedPost& p : posts) npPostMsg(p.text.c_str(), p.kind, data);
}

// Checks the settings, prepares a job with its own copies of what the worker needs, and starts the
// thread. On an early return the previous result and scene are untouched.
void npGithubStart(NPdata* data) {
  NPgithub& g = data->io.github;
  const char* repo = data->io.gitvizRepo;
  if (!npGithubRepoIsValid(repo) || std::strlen(repo) >= sizeof g.repository) {
    npPostMsgf(kNPmsgErr, data, "err 8479 - GitViz: the repository must be owner/name, not \"%.60s\"", repo);
    return;
  }
  if (!npCurlOriginLength(g.apiBase)) {
    npPostMsgf(kNPmsgErr, data, "err 8480 - GitViz: the API address is not http or https: %.80s", g.apiBase);
    return;
  }
  // The parentheses zero the whole job before the member defaults apply, so npGithubAllocResult
  // and npGithubFreeResult work on null pointers instead of leftover memory.
  auto* job = new (std::nothrow) NPgithubJob();
  if (!job || !npGithubAllocResult(&job->work)) {
    delete job;
    npPostMsg("err 8481 - GitViz: out of memory", kNPmsgErr, data);
    return;
  }
  NPgithub& w = job->work;
  // Copied so that the worker reads its own strings and a change to the settings does not affect a
  // running fetch.
  std::snprintf(w.repository, sizeof w.repository, "%s", repo);
  std::snprintf(w.apiBase, sizeof w.apiBase, "%s", g.apiBase);
  w.timeout = g.timeout;
  w.job = job;
  w.size = sizeof(NPgithub);
  job->curl = data->io.curl;
  job->curl.headers = nullptr;
  // A zero or negative setting becomes 30 seconds.
  job->curl.timeout = g.timeout > 0 ? g.timeout : 30;
  bool refused;
  npGithubToken(job->token, sizeof job->token, &refused);
  if (refused)
    npPostMsg("warn 8482 - GitViz: the token holds characters a request header cannot carry; it is not sent",
              kNPmsgWarn, data);
  if (!nposJoinPath(job->imageDir, sizeof job->imageDir, data->io.dataPath, kNPgithubImageDir))
    job->imageDir[0] = '\0';

  // Set before the thread starts, so npGithubBusy and the next update know of the job. The two
  // progress marks go back to 0 because the new job's counters start there.
  g.job = job;
  g.lastPagePosted = 0;
  g.lastAvatarPosted = 0;
  npPostMsgf(kNPmsgStatus, data, "GitViz: fetching the issues of %s", repo);
  if (nposBeginThread(npGithubWorker, job) != 0) {
    // No worker exists to end this job, so it is withdrawn and released here.
    g.job = nullptr;
    npGithubFreeResult(&job->work);
    delete job;
    npPostMsg("err 8483 - GitViz: could not start the fetch thread", kNPmsgErr, data);
  }
}

// Several pages may arrive between two updates; only the highest number is posted then, and the
// skipped ones are not made up for.
void npGithubProgress(NPgithub& g, NPdata* data) {
  NPgithubJob* job = g.job;
  int pages = job->pages.load();
  if (pages > g.lastPagePosted) {
    g.lastPagePosted = pages;
    npPostMsgf(kNPmsgStatus, data, "GitViz: page %d received", pages);
  }
  int done = job->avatars.load(), total = job->avatarTotal.load();
  // Every 50 avatars, so a large fetch does not flood the console.
  if (total > 0 && done / 50 > g.lastAvatarPosted / 50) {
    g.lastAvatarPosted = done;
    npPostMsgf(kNPmsgStatus, data, "GitViz: %d of %d avatars", done, total);
  }
}

// Called once the state reads done, when the worker no longer uses the job. The result is moved to
// the shared record and the scene is built on the window thread.
void npGithubFinish(NPdata* data) {
  NPgithub& g = data->io.github;
  NPgithubJob* job = g.job;
  g.job = nullptr;
  // Drained again because the worker may have queued messages between the update's own drain and
  // its look at the state.
  npGithubDrainPosts(job, data);
  if (job->result == 0) {
    // The old result is released only after a successful fetch; a failed one leaves the previous
    // issues in place.
    npGithubFreeResult(&g);
    std::memcpy(g.repository, job->work.repository, sizeof g.repository);
    g.issues = job->work.issues;
    g.users = job->work.users;
    g.userCount = job->work.userCount;
    g.pageCount = job->work.pageCount;
    g.json = job->work.json;
    // The copies above are shallow, so ownership is completed by emptying the worker's side.
    // Without this, the npGithubFreeResult below would free the issues, users and json the shared
    // record now holds.
    job->work.issues = nullptr;
    job->work.users = nullptr;
    npjsonInit(&job->work.json);
    npGithubBuildScene(&g, static_cast<long long>(std::time(nullptr)), data);
  } else {
    npPostMsgf(kNPmsgWarn, data, "warn 8484 - GitViz: nothing was built for %.60s", job->work.repository);
  }
  npGithubFreeResult(&job->work);
  delete job;
}

}  // namespace

// A finished job is taken in before the request flag is looked at, so a request that arrives
// together with the end of a fetch starts a new one instead of being ignored.
void npGithubUpdate(NPdata* dataRef) {
  NPdata* data = dataRef;
  NPgithub& g = data->io.github;
  if (g.job) {
    npGithubDrainPosts(g.job, data);
    npGithubProgress(g, data);
    if (g.job->state.load(std::memory_order_acquire) == kNPjobDone) npGithubFinish(data);
  }
  if (g.fetchRequest) {
    g.fetchRequest = 0;
    if (g.job)
      npPostMsg("warn 8485 - GitViz: a fetch is already running; this request is ignored", kNPmsgWarn, data);
    else
      npGithubStart(data);
  }
  // Textures load a few at a time, so the frame never waits for all of them.
  if (g.avatarsPending > 0 && npAvatarTexturesReady(data)) npGithubLoadAvatars(&g, 0.004, data);
  // Keeps the loading going while avatars are pending. The flag stops repeated updates within a
  // frame from each posting a job.
  if (g.avatarsPending > 0 && !gGithubGoesOn) {
    gGithubGoesOn = true;
    npMailboxPost(npGithubGoOnJob);
  }
}

//------------------------------------------------------------------------------
// Building the scene

namespace {

struct NPlabelStyle {
  const char* name;
  int colorIndex;  // -1 keeps the pin's
  NPubyteRGBA color;
  int tableID;
};

// Names are compared exactly and in this case, so "Bug" matches nothing. A label without an entry
// still gets a marker, with its original colour and table 0.
const NPlabelStyle kNPlabelStyles[] = {
    {"enhancement", 2, {0, 255, 0, 220}, kNPgithubTableEnhancement},
    {"bug", -1, {255, 0, 0, 220}, kNPgithubTableBug},
    {"1st priority", 1, {255, 0, 0, 220}, kNPgithubTablePriority1},
    {"2nd priority", 17, {255, 100, 0, 220}, kNPgithubTablePriority2},
    {"3rd priority", 4, {255, 255, 0, 220}, kNPgithubTablePriority2},
    {"help wanted", 9, {0, 153, 0, 1}, kNPgithubTableHelpWanted},
    {"question", 5, {152, 0, 255, 0}, kNPgithubTableQuestion},
    {"wontfix", -1, {18, 51, 51, 100}, kNPgithubTableWontfix},
};

// The record tag of (number, table): a refetch renames the tag it made
// before, since a record's first tag is the one nodes show.
void npGithubTag(int number, int tableID, const char* title, NPdata* data) {
  // An existing tag is updated in place; a new one enters the list only after its fields are
  // filled in.
  NPrecordTag* tag = npGetRecordTag(number, tableID, data);
  bool fresh = !tag;
  if (fresh) tag = npNewTag(data);
  if (!tag) return;
  tag->recordID = number;
  tag->tableID = tableID;
  npCopyText(tag->title, sizeof tag->title, title);
  // Measured on the copy, since npCopyText may have shortened the title.
  tag->titleSize = static_cast<int>(std::strlen(tag->title));
  if (fresh) npTagListAdd(tag, data);
}

// A null parent makes the node a root. The caller sets shape and colour, and calls npSetNodeTag
// once recordID and tableID have their final values.
NPnode* npGithubPin(NPnode* parent, int number, int tableID, NPdata* data) {
  NPnode* node = npNodeNew(kNodePin, parent, data);
  if (!node) return nullptr;
  node->recordID = number;
  node->tableID = tableID;
  return node;
}

void npSetColor(NPnode* node, int colorIndex, NPubyteRGBA color) {
  if (colorIndex >= 0) node->colorIndex = colorIndex;
  node->color = color;
}

bool npRoomForIssue(const NPgithubIssue& issue, NPdata* data) {
  // 4 stands for the root, opener, assignee and title nodes, plus one marker per label: an issue
  // with 3 labels needs 7. Both the node count and the node ids must have room.
  int need = 4 + issue.labelCount;
  return data->map.nodeCount + need < kNPnodeMax && npLastNodeID() + need < kNPnodeIDMax;
}

}  // namespace

// Builds one issue as a small tree: a root with opener, assignee and title as children 0, 1 and 2,
// and label markers under the title. The creation order must stay, since npGithubLoadAvatars finds
// the opener and assignee by those child numbers. Returns null when the issue is skipped.
NPnode* npGithubIssueNode(NPgithub* github, int index, long long now, NPdata* dataRef) {
  NPdata* data = dataRef;
  if (index < 0 || index >= kNPgithubMaxIssues || !github->issues || index >= github->issues->count) {
    std::printf("\nissue index : out of domain");
    return nullptr;
  }
  NPgithubIssue& issue = github->issues->issue[index];
  // Reset first, so an issue that cannot be built does not keep a pointer to an earlier node.
  issue.node = nullptr;
  if (issue.number <= 0 || !npRoomForIssue(issue, data)) return nullptr;
  const int n = issue.number;
  bool open = std::strcmp(issue.state, "open") == 0;
  bool closed = std::strcmp(issue.state, "closed") == 0;
  // Room past a tag's length, so that the tag is cut between characters.
  char text[4 * kNPtagTitleMax];
  const char* opener = issue.user ? issue.user->login : (issue.userLogin ? issue.userLogin : "");

  // Tags first: nodes take their titles from them as they are made.
  if (closed)
    std::snprintf(text, sizeof text, "Creation Date : %s || Closed Date : %s", issue.created_at, issue.closed_at);
  else
    std::snprintf(text, sizeof text, "Creation Date : %s", issue.created_at);
  npGithubTag(n, kNPgithubTableIssue, text, data);
  npGithubTag(n, kNPgithubTableTitle, issue.title ? issue.title : "", data);
  npGithubTag(n, kNPgithubTableEnhancement, "enhancement", data);
  npGithubTag(n, kNPgithubTableBug, "bug", data);
  std::snprintf(text, sizeof text, "Opened By : %s", opener);
  npGithubTag(n, kNPgithubTableOpener, text, data);
  npGithubTag(n, kNPgithubTablePriority1, "1st Priority", data);
  npGithubTag(n, kNPgithubTablePriority2, "2nd Priority", data);
  if (issue.assigneeLogin) {
    std::snprintf(text, sizeof text, "Assigned To : %s", issue.assigneeLogin);
    npGithubTag(n, kNPgithubTableAssignee, text, data);
  }

  NPnode* root = npGithubPin(nullptr, n, kNPgithubTableIssue, data);
  if (!root) return nullptr;
  root->geometry = kNPgeoCube;
  if (open && issue.created.valid) {
    npSetColor(root, 1, {255, 0, 0, root->color.a});
    // Height shows age: seconds divided by ten million, so 100 days (8,640,000 seconds) give
    // 0.864. Open issues are measured up to now, closed ones up to their closing date. Without
    // valid dates the node keeps its default height.
    root->scale.z = static_cast<float>(static_cast<double>(now - npDateSeconds(issue.created)) / 10000000.0);
  } else if (open) {
    npSetColor(root, 1, {255, 0, 0, root->color.a});
  } else if (closed) {
    npSetColor(root, 3, {0, 0, 255, root->color.a});
    if (issue.created.valid && issue.closed.valid)
      root->scale.z = static_cast<float>(
          static_cast<double>(npDateSeconds(issue.closed) - npDateSeconds(issue.created)) / 10000000.0);
  }
  npSetNodeTag(root, data);
  issue.node = root;
  issue.nodeID = root->id;

  // Each node is made only if the one before succeeded, so a null titleNode stands for a failure
  // of any of the three.
  NPnode* openerNode = npGithubPin(root, n, kNPgithubTableOpener, data);
  NPnode* assigneeNode = openerNode ? npGithubPin(root, n, 0, data) : nullptr;
  NPnode* titleNode = assigneeNode ? npGithubPin(root, n, kNPgithubTableTitle, data) : nullptr;
  if (!titleNode) {
    // Never leave half an issue in the scene.
    npNodeDelete(root, data);
    issue.node = nullptr;
    return nullptr;
  }
  openerNode->geometry = kNPgeoCube;
  npSetColor(openerNode, 19, {255, 255, 255, 220});
  openerNode->scale.z = 0.5f;
  npSetNodeTag(openerNode, data);

  assigneeNode->translate.x -= 100.0f;
  npSetColor(assigneeNode, 19, {255, 255, 255, 220});
  if (issue.assigneeLogin) {
    assigneeNode->geometry = kNPgeoSphere;
    // Set before npSetNodeTag so that the "Assigned To" tag is the one looked up. An unassigned
    // node keeps table 0.
    assigneeNode->tableID = kNPgithubTableAssignee;
  } else {
    assigneeNode->geometry = kNPgeoSphereWire;
  }
  npSetNodeTag(assigneeNode, data);

  titleNode->translate.x -= 20.0f;
  titleNode->geometry = kNPgeoTorus;
  npSetNodeTag(titleNode, data);

  for (int i = 0; i < issue.labelCount; i++) {
    NPnode* marker = npGithubPin(titleNode, n, 0, data);
    // Unlike the nodes above, a missing marker does not undo the issue: it stays with the labels
    // made so far.
    if (!marker) break;
    const char* name = issue.labels[i].name ? issue.labels[i].name : "";
    for (const NPlabelStyle& style : kNPlabelStyles) {
      if (std::strcmp(name, style.name) != 0) continue;
      npSetColor(marker, style.colorIndex, style.color);
      marker->tableID = style.tableID;
      break;
    }
    npSetNodeTag(marker, data);
  }

  if (!issue.user) {
    std::printf("user is null : %d\n", index);
    std::printf("title is %s\n", issue.title ? issue.title : "");
  }
  return root;
}

// Issues that cannot be built are counted and reported, not treated as an error. Setting
// avatarsPending is what makes npGithubUpdate begin loading textures.
void npGithubBuildScene(NPgithub* github, long long now, NPdata* dataRef) {
  NPdata* data = dataRef;
  int count = github->issues ? github->issues->count : 0;
  int built = 0;
  for (int i = 0; i < count; i++)
    if (npGithubIssueNode(github, i, now, dataRef)) built++;
  github->avatarsPending = 0;
  for (int i = 0; i < github->userCount; i++)
    if (github->users[i].avatarPath) github->avatarsPending++;
  npPostMsgf(kNPmsgStatus, data, "GitViz: %d issues of %s built", built, github->repository);
  if (built < count)
    npPostMsgf(kNPmsgWarn, data, "warn 8486 - GitViz: %d issues without a number or room in the scene were skipped",
               count - built);
}

namespace {
// The user's texture, loading it the first time it is needed.
unsigned int npGithubUserTexture(NPgithubUser* user, int code, NPdata* data) {
  if (!user || !user->avatarPath) return 0;
  if (!user->avatarTried) {
    // Set before the load, so an image that fails is not tried again for every issue of that user
    // or in later frames. A texture of 0 means there is none.
    user->avatarTried = 1;
    const char* error = "";
    user->avatarTexture = npLoadAvatarTexture(user->avatarPath, &error, data);
    if (user->avatarTexture)
      data->io.textureCount = static_cast<int>(user->avatarTexture);
    else
      std::printf("err %d - SOIL error: %s\n", code, error);
  }
  return user->avatarTexture;
}

// A node built for the issue, if it is still in the scene as it was made.
NPnode* npGithubChild(const NPgithubIssue& issue, int child, NPdata* data) {
  // The group may have been deleted since: only the id map tells, not the node.
  NPnode* root = issue.node;
  bool listed = issue.nodeID > 0 && issue.nodeID < kNPnodeMax && data->map.nodeID[issue.nodeID] == root;
  if (!root || !listed) return nullptr;
  NPnode* node = npNodeChild(root, child);
  // Children can be moved or replaced after the build, so the parent and the issue number must
  // still match before the node is used.
  return (node && node->parent == root && node->recordID == issue.number) ? node : nullptr;
}
}  // namespace

// Loads textures until budget is used up and returns how many are left. The time is checked after
// an issue is handled, so a call makes progress even when one image takes longer than the budget.
int npGithubLoadAvatars(NPgithub* github, double budget, NPdata* dataRef) {
  NPdata* data = dataRef;
  if (!github->issues) return github->avatarsPending = 0;
  double start = nposGetTime();
  int count = github->issues->count;
  for (int i = 0; i < count; i++) {
    NPgithubIssue& issue = github->issues->issue[i];
    // Each call starts from the first issue again; the tried flags make finished issues cheap to
    // pass over.
    bool fresh = (issue.user && issue.user->avatarPath && !issue.user->avatarTried) ||
                 (issue.assignee && issue.assignee->avatarPath && !issue.assignee->avatarTried);
    if (!fresh) continue;
    unsigned int opener = npGithubUserTexture(issue.user, 2309, data);
    unsigned int assignee = npGithubUserTexture(issue.assignee, 2310, data);
    // Counted anew after the loads, as two issues can share a user and one load can settle both.
    github->avatarsPending = 0;
    for (int u = 0; u < github->userCount; u++)
      if (github->users[u].avatarPath && !github->users[u].avatarTried) github->avatarsPending++;
    // Textures reach every node of the user loaded so far, earlier issues included.
    for (int k = 0; k < count; k++) {
      NPgithubIssue& other = github->issues->issue[k];
      // Comparing pointers is enough, because a login has one record. A texture of 0 is not
      // applied, so a failed image leaves the node's texture alone.
      if (opener && other.user == issue.user)
        if (NPnode* node = npGithubChild(other, 0, data)) node->textureID = static_cast<int>(opener);
      if (assignee && other.assignee == issue.assignee)
        if (NPnode* node = npGithubChild(other, 1, data)) node->textureID = static_cast<int>(assignee);
    }
    // Checked only after the textures have been handed to the nodes: a texture loaded but not
    // applied would be missed later, since its user is already marked as tried.
    if (nposGetTime() - start > budget) return github->avatarsPending;
  }
  // No untried avatar is left on any issue; the zero ends the repeated jobs in npGithubUpdate.
  github->avatarsPending = 0;
  return 0;
}

//------------------------------------------------------------------------------
// Issue pages

int npGithubIssueURL(const NPnode* node, char* dst, size_t size, NPdata* dataRef) {
  // Tested before dst[0] is written, as a buffer of size 0 has no room even for the closing zero.
  if (size == 0) return -1;
  dst[0] = '\0';
  // Only nodes with a GitViz table and an issue number have a page. An unassigned person's sphere
  // and an unstyled label marker have table 0 and give -1.
  if (!node || node->tableID < kNPgithubTableBase || node->recordID <= 0) return -1;
  NPdata* data = dataRef;
  const NPgithub& g = data->io.github;
  // The repository of the last successful fetch comes first, because the nodes belong to it even
  // if the setting has changed since. The setting is used while nothing has been fetched.
  const char* repo = g.repository[0] ? g.repository : data->io.gitvizRepo;
  const char* web = g.webBase[0] ? g.webBase : kNPgithubWebDefault;
  int n = std::snprintf(dst, size, "%s/%s/issues/%d", web, repo, node->recordID);
  // An address that does not fit is emptied, so that a shortened issue number cannot lead to a
  // different issue.
  if (n < 0 || static_cast<size_t>(n) >= size) {
    dst[0] = '\0';
    return -1;
  }
  return n;
}
