// GitViz: the issues of one GitHub repository as a scene. Pages and avatars
// are fetched on a worker thread; the window thread builds the nodes.
//
// Threads: the window thread owns every field of NPgithub. A running fetch
// works on its own NPgithub inside its job record and hands it over whole
// once finished (npGithubUpdate), so no field is shared while it runs.
#pragma once
#include "web/npwebstate.h"
#include <cstddef>
#include <cstdint>

struct NPdata;


struct NPnode;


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
