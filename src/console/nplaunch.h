// Opening what a node stands for (its web page or file), and the path
// helpers of the texture and model loaders.
//
// Tags come from scene files that anyone can write, so a target opens only
// when it is an http or https address, or an existing file or folder that
// cannot run code: no program, no .desktop launcher, no folder holding an
// autorun file. CSV tables open with the loader; nothing is ever started as
// a program or handed to a shell.
#pragma once

struct NPdata;

struct NPnode;

// What a target is, once checked.
enum NPtargetKind {
  kNPtargetRefused = 0,
  kNPtargetWeb = 1,    // an http or https address, opened with the browser
  kNPtargetFile = 2,   // a file or folder, opened with its default application
  kNPtargetTable = 3,  // a CSV table, opened with the loader
};

// Checks a target and writes what should be opened into dst (the address,
// or the resolved absolute path). Refusals are posted with their reason.
int npCheckTarget(const char* target, char* dst, int size, NPdata* dataRef);

// The address of the node's page: the link of an anchor title, a title that
// is an address, the browser URL prefix and the record id, or the issue
// page of a GitHub issue node. False when there is no node or no address.
bool npBrowserURL(const NPnode* node, char* dst, int size, NPdata* dataRef);

// Opens the current node's page (the open-link command); the launch runs on
// its own thread. Returns the target kind opened, 0 when refused.
int npOpenBrowser(NPdata* dataRef);
// Opens the file an absolute path in the node's tag names.
int npOpenTagTarget(NPnode* node, NPdata* dataRef);

// The file name of a path (the part after the last "/" or "\"); empty, with
// a console message, for a null or empty path or a name without extension.
void npGetFileName(const char* path, char* dst, NPdata* dataRef);
// A new text (free() it): the first of the application, model, CSV and
// images folders that holds the file, joined with the name; empty when none.
char* npFindAppFile(const char* name, NPdata* dataRef);
