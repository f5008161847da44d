// Textures: the texture list, the external-to-GL texture id map, image
// loading (DDS through SOIL, everything else through FreeImage), the start-up
// folder scans and the textures table of a scene set.
//
// Nodes hold GL texture names; files and users see external ids 1..99. The
// list and the map are touched by the window thread and by the table reader,
// which runs while the window thread waits for the load; GL calls happen only
// on the window thread (folder scans, pending loads, opening an image).
#pragma once
#include "media/npmediastate.h"

struct NPdata;


// Start-up: clears the list, then scans usr/images/ and usr/global/images/.
void npInitTextures(NPdata* dataRef);
void npLoadImageFolder(NPdata* dataRef);
void npLoadGlobalImages(NPdata* dataRef);

// Loads one image file and enters it in the list; the GL name, 0 on failure.
// kind is a format code of npGetFileType, or 0 to take it from the extension.
// path holds kNPmaxPath characters; a relative one is made absolute in place.
int npLoadTexture(char* path, int kind, NPdata* dataRef);
int npLoadTextureFreeImage(const char* path, NPdata* dataRef);

NPtexMap* npTexlistSearchFile(const char* name, const char* folder, NPdata* dataRef);
NPtexMap* npTexFind(const char* name, const char* folder, NPdata* dataRef);
// which 1: by external id, 2: by GL name.
NPtexMap* npTexFindById(int which, int id, NPdata* dataRef);
int npTexIndexOfExtId(int extId, NPdata* dataRef);
NPtexMap* npTexEmptyEntry(NPdata* dataRef);
int npNewExtTexId(NPdata* dataRef);
NPtexMap* npTextureNewId(int* idInOut, const char* name, const char* folder, NPdata* dataRef);
int npTexLoadEntry(NPtexMap* entry, NPdata* dataRef);
NPtexMap* npAddTexMap(int* idInOut, const char* name, const char* folder, NPdata* dataRef);

// One data row of a textures table (no GL: it only lists the texture).
void npTextureNew(const char* row, NPdata* dataRef);
void npLoadPendingTextures(NPdata* dataRef);
void npLoadExtMapTextures(NPdata* dataRef);

int npExtToIntTexId(int extId, NPdata* dataRef);
int npIntToExtTexId(int intId, NPdata* dataRef);
// What a node table stores for a node's texture: the external id of a
// listed GL name, any other value as it stands.
int npTextureColumn(int intId, NPdata* dataRef);
// The GL name bound to an external id by the map, and whether it is bound.
int npExtMapTexture(int extId, bool* bound, NPdata* dataRef);

// The textures table: written whole (bytes written, 0 on failure, the old
// file stays), rendered into a buffer (characters used, 0 when it does not
// fit), and read through the file loader with the listed textures then
// loaded (1 when the file was read; call it on the window thread).
long long npSaveTexturesTable(const char* path, NPdata* dataRef);
int npRenderTexturesTable(char* buffer, int size, NPdata* dataRef);

// Paths below the application folder.
bool npIsRelativePath(const char* path);
// New texts of kNPtexNameMax characters (free() them); null when the result
// would not fit.
char* npAbsolutePath(const char* path, NPdata* dataRef);
char* npRelativePath(const char* folder, NPdata* dataRef);
