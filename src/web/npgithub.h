// GitViz: the issues of one GitHub repository as a scene. Pages and avatars
// are fetched on a worker thread; the window thread builds the nodes.
//
// Threads: the window thread owns every field of NPgithub. A running fetch
// works on its own NPgithub inside its job record and hands it over whole
// once finished (npGithubUpdate), so no field is shared while it runs.
#pragma once
#include <cstddef>
#include <cstdint>

struct NPdata;

#include "web/npcurl.h"
#include "web/npjson.h"

struct NPnode;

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

// Start-up: addresses from the environment (KELP_GITHUB_API, KELP_GITHUB_WEB)
// or their defaults, then the issue block; 0, or -1 when it cannot be had.
int npGithubInit(NPgithub* github, NPdata* dataRef);
void npGithubFree(NPgithub* github);
// The per-frame step: starts a requested fetch, posts its progress, and
// builds the scene in the frame after it has finished.
void npGithubUpdate(NPdata* dataRef);
// Asks for a fetch at the next frame.
void npGithubRequestFetch(NPdata* dataRef);
bool npGithubBusy(NPdata* dataRef);

// The blocking fetch of all pages, then their unpacking, as the worker runs
// it; 0 when there are issues to build (maybe none), -1 when it failed.
int npGithubFetch(NPgithub* github, NPcurl* curl);
int npGithubRequestURL(NPgithub* github, int index, const char* state, const char* perPage, int page);
int npGithubGetPage(NPgithub* github, NPcurl* curl, int index);
const char* npGithubPageCheck(NPgithub* github, NPcurl* curl, int index);
size_t npCurlWriteMemory(char* bytes, size_t size, size_t count, void* github);
void npGithubUnpackIssue(NPgithub* github, int index);
int npGithubAddUser(NPgithub* github, const NPjsonObject* userObject, int index);
int npGithubFindUser(const NPgithub* github, const char* login);
int npGithubLabels(NPgithub* github, const NPjsonObject* issueObject, NPgithubLabel* labels);
NPgithubDate npGithubParseDate(const char* text);
// A login that may name a file: ASCII letters, digits and hyphens only.
bool npGithubLoginIsSafe(const char* login);
// Downloads the user's avatar below imageDir (ending in "/"); its path, or null.
const char* npGithubAvatar(NPgithub* github, NPcurl* curl, NPgithubUser* user, const char* imageDir);

// Window thread: the nodes of every issue, with now as the current time.
void npGithubBuildScene(NPgithub* github, long long now, NPdata* dataRef);
NPnode* npGithubIssueNode(NPgithub* github, int index, long long now, NPdata* dataRef);
// Loads avatar textures for at most budget seconds; the count still to load.
int npGithubLoadAvatars(NPgithub* github, double budget, NPdata* dataRef);

// The web page of a GitHub issue node: webBase + "/" + repository +
// "/issues/" + record id. Its length, or -1 (dst emptied) when node is no
// GitHub issue node or the address does not fit in size bytes.
int npGithubIssueURL(const NPnode* node, char* dst, size_t size, NPdata* dataRef);
// Posts a post from the fetch: at once on the window thread, queued for it
// on the worker (github belongs to a job then).
void npGithubPost(NPgithub* github, int kind, const char* format, ...) __attribute__((format(printf, 3, 4)));
