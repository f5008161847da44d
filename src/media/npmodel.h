// 3D models: the geometry list (ids from 1000), import through Assimp,
// centring and scaling into the unit box, the material texture, the display
// lists and the models table of a scene set.
//
// Table rows are listed by the table reader without GL; imports and list
// compiles run on the window thread in the frame step.
#pragma once
#include "media/npmediastate.h"
#include "platform/nptypes.h"

struct NPdata;


void npAssimpInit(NPdata* dataRef);
// GL start-up: primitive lists, and a clear geometry list and texture map.
void npInitGeolist(NPdata* dataRef);

NPgeolist* npGeoFind(int* geoIdInOut, int* texIdInOut, const NPfloatXYZ* center, const NPfloatXYZ* rotate,
                     const NPfloatXYZ* scale, const char* objectName, const char* fileName, const char* folder,
                     NPdata* dataRef);
NPgeolist* npNewGeo(int* geoIdInOut, int* texIdInOut, const NPfloatXYZ* center, const NPfloatXYZ* rotate,
                    const NPfloatXYZ* scale, const char* objectName, const char* fileName, const char* folder,
                    NPdata* dataRef);
NPgeolist* npSearchGeolistFile(const char* fileName, NPdata* dataRef);
// The next model id, 0 when ids 1000..1999 are all given out.
int npNewGeoId(NPdata* dataRef);
int npGeoIdUsed(int id, NPdata* dataRef);
NPgeolist* npGeoEmptyEntry(NPdata* dataRef);
int npGeoTextureId(int geoId, NPdata* dataRef);
NPgeolist* npGeoFindByTexture(int texId, NPdata* dataRef);
int npGeoNextId(int id, NPdata* dataRef);
int npGeoPrevId(int id, NPdata* dataRef);
int npGeoSlot(int* geoIdInOut, NPdata* dataRef);
// The highest loaded model id, 0 when none.
int npGeoHighestId(NPdata* dataRef);

// One data row of a models table (no GL).
void npModelNew(const char* row, NPdata* dataRef);
void npLoadPendingModels(NPdata* dataRef);
int npModelLoad(NPgeolist* entry, NPdata* dataRef);
struct NPmodelData;
// Compiles the entry's display list (and a pick list without vertex colours
// when the model has them), fitted to the unit box unless the entry scales.
void npModelPrepare(const NPmodelData* model, NPgeolist* entry, NPdata* dataRef);
// Minimum and maximum x, y, z over the model's finite vertices (all 0 when none).
void npModelBoundingBox(const NPmodelData* model, float min[3], float max[3]);
void npModelDraw(const NPmodelData* model, unsigned mode, bool colors);
// The material texture path of the model in slot, "" when none.
const char* npModelTextureRef(int slot, NPdata* dataRef);
// Opens a model file on the current node: the geometry id, 0 on failure.
int npOpenModelFile(const char* path, NPdata* dataRef);

// Geometry ids saved in a models table as the rows of this load renumbered
// them; the id itself when the table did not name it.
int npGeoLoadedId(int fileId, NPdata* dataRef);
// Forgets the renumbering of the last models table (a set load starts afresh).
void npGeoClearRenumbering(NPdata* dataRef);
// The display list offset the pick pass calls for a geometry.
int npGeoPickList(int geometry, NPdata* dataRef);

// The models table: written whole (bytes written, 0 on failure, the old
// file stays), rendered into a buffer (characters used, 0 when it does not
// fit), and read through the file loader (1 when the file was read); its
// rows renumber the model ids of the node table read next.
long long npSaveModelsTable(const char* path, NPdata* dataRef);
int npRenderModelsTable(char* buffer, int size, NPdata* dataRef);
