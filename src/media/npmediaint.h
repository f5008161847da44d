// Internals the texture and model modules share.
#pragma once
#include <string>

struct NPdata;

// Splits a path at its last "/" into folder (with the "/") and name, each at
// most kNPtexNameMax - 1 characters; false when either would not fit.
bool npSplitPath(const char* path, char* folder, char* name);
// The first application folder holding name (app, model, CSV, images), into
// folder (kNPtexNameMax); false when none does.
bool npFindAppFolder(const char* name, char* folder, NPdata* dataRef);
// Backslashes of tables written elsewhere become "/", doubled slashes one.
void npNormaliseFolder(char* folder);
// Copies a table into buffer; its length, 0 when it does not fit.
int npMediaRender(char* buffer, int size, const std::string& text);
// Writes a whole table through the safe save; bytes written, 0 on failure.
long long npMediaWriteFile(const char* path, const std::string& text, NPdata* dataRef);
