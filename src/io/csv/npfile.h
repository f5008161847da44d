// Opening any file by its kind. A table is read and parsed on the loader
// thread while the opener waits; what the load changes in the scene runs on
// the opener's thread (call it from the window thread), so the frame never
// races with a load.
#pragma once

struct NPdata;

// 0, or 1 when the load request cannot be allocated.
int npLoadAnyFile(const char* path, NPdata* dataRef);
// The loader thread's routine; its argument is the load request.
void* npThreadFileOpenMap(void* request);
