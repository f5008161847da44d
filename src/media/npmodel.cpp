// 3D models.
//
// Sections: model state · the geometry list · stepping · table rows ·
// import, bounding box and display lists · pending loads and opening a file ·
// the models table writer.
#include "media/npmodel.h"

#include <GL/gl.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/npcsvparse.h"
#include "core/npdata.h"
#include "core/npmailbox.h"
#include "core/npmsgcodes.h"
#include "media/npmedia.h"
#include "media/npmediaint.h"
#include "media/npmodelimport.h"
#include "media/nptexture.h"
#include "platform/npos.h"
#include "scene/npnode.h"
#include "scene/npselect.h"
#include "scene/nptree.h"

//------------------------------------------------------------------------------
// Model state

// One import on its own thread, which waits for the import process; the
// window thread looks in on it once a frame, and a job whose entry went
// away meanwhile frees its result itself.
struct NPimportJob {
  // Guards the fields below, which the import thread fills and the window thread reads.
  std::mutex lock;
  std::condition_variable doneSignal;
  // Set under the lock after scene and why, so whoever sees it true can read both.
  bool done = false;
  // Set when the window thread drops a job; an import that ends later sees it and deletes its own
  // scene.
  bool abandoned = false;
  // Owned by the job until npTakeScene moves it out and leaves null here.
  NPmodelData* scene = nullptr;
  std::string why;  // what went wrong, when scene is null
};

struct NPmodelState {
  int initialised = 0;
  std::string texPath;  // the last material texture path asked for
  // Owned scenes by slot, which is the geometry id minus 999: id 1000 sits in slot 1 and id 1999
  // in slot 1000. Slot 0 means no slot.
  NPmodelData* scene[kNPmodelSlotMax] = {};
  // Per geometry list entry: its running import, when it began, whether
  // its progress was posted, and the node that opened it (0 none).
  std::shared_ptr<NPimportJob> job[kNPgeoListMax];
  double jobStart[kNPgeoListMax] = {};
  bool jobSaid[kNPgeoListMax] = {};
  int opener[kNPgeoListMax] = {};
};

namespace {

// Entries wait for their import, or an import runs: the frame's mailbox
// drain looks at them. One job stands for every entry waiting meanwhile.
void npGeoMarkPending(NPmedia& m) {
  // Posting only when the flag goes from false to true keeps one job in the mailbox however many
  // entries are added. npLoadPendingModels clears the flag before its scan, so a mark made during
  // the scan posts the next pass.
  if (!m.geoPending) npMailboxPost(npLoadPendingModels);
  m.geoPending = true;
}

NPmedia& npMedia(NPdata* dataRef) { return dataRef->io.media; }

// Compares whole structures, padding included, with the blank entry 0. An entry therefore has to
// be cleared with memset to count as free; setting geoId to 0 is not enough.
bool npGeoEntryFree(const NPgeolist& e, const NPgeolist& blank) { return std::memcmp(&e, &blank, sizeof e) == 0; }

void npCopyText(char* dst, size_t size, const char* src) { std::snprintf(dst, size, "%s", src ? src : ""); }

}  // namespace

// Returns at once when the state exists, so the load paths can call it each time. After a failed
// allocation models stays null, and they test for that.
void npAssimpInit(NPdata* dataRef) {
  NPmedia& m = npMedia(dataRef);
  if (m.models) return;
  m.models = new (std::nothrow) NPmodelState;
  if (!m.models) {
    std::printf("\nmalloc failed (npAssimpInit)");
    return;
  }
  m.models->initialised = 1;
}

void npFreeMedia(NPdata* dataRef) {
  NPmedia& m = npMedia(dataRef);
  if (!m.models) return;
  // Finished scenes are deleted here. A running import shares ownership of its job, so the job
  // outlives the model state, and the abandoned flag tells the import thread to delete what it
  // produces.
  for (NPmodelData*& scene : m.models->scene) {
    delete scene;
    scene = nullptr;
  }
  for (auto& job : m.models->job) {
    if (!job) continue;
    std::lock_guard<std::mutex> hold(job->lock);
    delete job->scene;
    job->scene = nullptr;
    job->abandoned = true;
  }
  delete m.models;
  m.models = nullptr;
}

//------------------------------------------------------------------------------
// The geometry list

void npInitGeolist(NPdata* dataRef) {
  NPdata* data = dataRef;
  NPmedia& m = data->io.media;
  m.modelCount = 0;
  m.geoLow = 0;
  m.texRowCount = 0;
  for (NPtexMap*& slot : m.extMap) slot = nullptr;
  // Clears the padding too, and makes entry 0 the blank template that npGeoEntryFree compares
  // against.
  std::memset(m.geoList, 0, sizeof m.geoList);
  std::memset(m.pickTwin, 0, sizeof m.pickTwin);
  std::memset(m.geoRemap, 0, sizeof m.geoRemap);
  m.geoPending = false;
  npTexBindForget(0, dataRef);
}

// Matches the file name alone, not the folder, and gives the lowest entry. An empty name matches
// the first entry without a name, which can be a free one.
NPgeolist* npSearchGeolistFile(const char* fileName, NPdata* dataRef) {
  NPmedia& m = npMedia(dataRef);
  std::printf("81 npSearchGeolistFile : %s\n", fileName ? fileName : "");
  if (!fileName) return nullptr;
  for (int i = 1; i < kNPgeoListMax; i++)
    if (std::strcmp(m.geoList[i].name, fileName) == 0) return &m.geoList[i];
  return nullptr;
}

int npNewGeoId(NPdata* dataRef) {
  NPmedia& m = npMedia(dataRef);
  // Ids above 1999 would have no scene slot and no display list.
  if (m.geoIdCount >= kNPgeoIdLast - kNPgeoIdFirst + 1) {
    npPostMsg("err 4310 - model ids 1000 to 1999 are all given out", kNPmsgErr, dataRef);
    return 0;
  }
  // Count 0 gives id 1000 and count 999 gives 1999. Freeing an entry does not lower the count, so
  // its id is not handed out again.
  int id = kNPgeoIdFirst + m.geoIdCount++;
  std::printf("623982901 geo id %d\n", id);
  return id;
}

int npGeoIdUsed(int id, NPdata* dataRef) {
  NPmedia& m = npMedia(dataRef);
  // Free entries carry geoId 0, so without this test id 0 would count as used.
  if (id == 0) return 0;
  for (int i = 1; i < kNPgeoListMax; i++)
    if (m.geoList[i].geoId == id) return id;
  return 0;
}

// The entry found is not reserved: until the caller writes to it, another call returns the same
// one.
NPgeolist* npGeoEmptyEntry(NPdata* dataRef) {
  NPmedia& m = npMedia(dataRef);
  for (int i = 1; i < kNPgeoListMax; i++)
    if (npGeoEntryFree(m.geoList[i], m.geoList[0])) return &m.geoList[i];
  return nullptr;
}

namespace {

// The texture an entry shows: its texture list entry once that has loaded,
// else the GL name it was given.
int npEntryTexture(const NPgeolist& e, NPmedia& m) {
  // The list entry comes first because its texture may have loaded after the model, when textureId
  // was still 0.
  if (e.texIndex > 0 && e.texIndex < kNPtexListMax && m.texMap[e.texIndex].intTexId)
    return m.texMap[e.texIndex].intTexId;
  return e.textureId;
}

}  // namespace

int npGeoTextureId(int geoId, NPdata* dataRef) {
  NPmedia& m = npMedia(dataRef);
  // Searching from the top down means that of two entries with the same id the later one answers.
  for (int i = kNPgeoListMax - 1; i >= 1; i--)
    if (m.geoList[i].geoId == geoId) return npEntryTexture(m.geoList[i], m);
  return 0;
}

NPgeolist* npGeoFindByTexture(int texId, NPdata* dataRef) {
  NPmedia& m = npMedia(dataRef);
  // Entries without a texture yield 0, so a search for 0 would hit the first of them.
  if (texId == 0) return nullptr;
  for (int i = 1; i < kNPgeoListMax; i++)
    if (npEntryTexture(m.geoList[i], m) == texId) return &m.geoList[i];
  return nullptr;
}

// Fills a free entry and queues it; the import itself happens in npLoadPendingModels. A geometry
// id of 0 asks for a new id and a texture id of 0 asks for the texture of an entry with the same
// file name. Both results are written back through the pointers.
NPgeolist* npNewGeo(int* geoIdInOut, int* texIdInOut, const NPfloatXYZ* center, const NPfloatXYZ* rotate,
                    const NPfloatXYZ* scale, const char* objectName, const char* fileName, const char* folder,
                    NPdata* dataRef) {
  NPmedia& m = npMedia(dataRef);
  int id = geoIdInOut ? *geoIdInOut : 0;
  // The entry is found before an id is drawn, so a full list uses up no id.
  NPgeolist* e = npGeoEmptyEntry(dataRef);
  if (!e) {
    npPostItem<kNPerr4311GeoListFull>(dataRef);
    return nullptr;
  }
  if (id == 0) id = npNewGeoId(dataRef);
  if (id == 0) return nullptr;
  if (geoIdInOut) *geoIdInOut = id;
  e->geoId = id;
  int texId = texIdInOut ? *texIdInOut : 0;
  if (texId == 0) {
    NPgeolist* same = npSearchGeolistFile(fileName, dataRef);
    // The new entry has no name yet, so a search for an empty name can return the entry itself.
    if (same && same != e && npEntryTexture(*same, m)) {
      std::printf("33 FOUND IT.....\n");
      texId = npEntryTexture(*same, m);
      // Sharing the list index as well lets both entries follow the texture if its GL name
      // changes.
      e->texIndex = same->texIndex;
    }
  }
  e->textureId = texId;
  if (texIdInOut) *texIdInOut = texId;
  npCopyText(e->name, sizeof e->name, fileName);
  npCopyText(e->folder, sizeof e->folder, folder);
  npCopyText(e->objectName, sizeof e->objectName, objectName);
  e->loaded = 0;
  e->texName[0] = e->texFolder[0] = '\0';
  // Without all three the entry keeps its zeros, and a scale of 0, 0, 0 makes npModelPrepare fit
  // the model to its bounding box.
  if (center && rotate && scale) {
    e->center = *center;
    e->rotate = *rotate;
    e->scale = *scale;
  }
  npGeoMarkPending(m);
  return e;
}

// Reuses an entry only when geometry id, texture id, file name and folder all agree; otherwise
// npNewGeo makes one. With a geometry id of 0 the search is skipped, so such a call makes a new
// entry each time.
NPgeolist* npGeoFind(int* geoIdInOut, int* texIdInOut, const NPfloatXYZ* center, const NPfloatXYZ* rotate,
                     const NPfloatXYZ* scale, const char* objectName, const char* fileName, const char* folder,
                     NPdata* dataRef) {
  NPmedia& m = npMedia(dataRef);
  char* absolute = nullptr;
  if (folder && npIsRelativePath(folder)) {
    absolute = npAbsolutePath(folder, dataRef);
    if (!absolute) return nullptr;
    // folder now points into this allocation, which is why it is freed only after the last use of
    // folder below.
    folder = absolute;
  }
  int geoId = geoIdInOut ? *geoIdInOut : 0;
  int texId = texIdInOut ? *texIdInOut : 0;
  NPgeolist* found = nullptr;
  for (int i = 1; i < kNPgeoListMax && geoId; i++) {
    NPgeolist& e = m.geoList[i];
    if (e.geoId == geoId && e.textureId == texId && std::strcmp(e.name, fileName ? fileName : "") == 0 &&
        std::strcmp(e.folder, folder ? folder : "") == 0) {
      found = &e;
      break;
    }
  }
  if (found) {
    std::printf("676767676 npGeoFind Found 6767676767\n");
  } else {
    std::printf("626262626 npGeoFind Not Found 6262626262\n");
    found = npNewGeo(geoIdInOut, texIdInOut, center, rotate, scale, objectName, fileName, folder, dataRef);
  }
  std::printf("fName %s || path %s\n", fileName ? fileName : "", folder ? folder : "");
  std::free(absolute);
  return found;
}

// Moves the id up to the next one in use, writes it back and returns its scene slot. Given 1003
// when 1005 is the next id in use, it writes 1005 and returns 6. When nothing up to 1999 is in use
// it writes and returns 0.
int npGeoSlot(int* geoIdInOut, NPdata* dataRef) {
  int id = geoIdInOut ? *geoIdInOut : 0;
  while (id > 0 && id <= kNPgeoIdLast && !npGeoIdUsed(id, dataRef)) id++;
  if (id > kNPgeoIdLast) id = 0;
  if (geoIdInOut) *geoIdInOut = id;
  return id >= kNPgeoIdFirst ? id - (kNPgeoIdFirst - 1) : 0;
}

//------------------------------------------------------------------------------
// Stepping

int npGeoNextId(int id, NPdata* dataRef) {
  // Stepping up jumps from 20 straight to 1000, the first model id; anything below 20 is returned
  // unchanged.
  if (id == 20) id = kNPgeoIdFirst;
  if (id < 20) return id;
  // An id already in use is its own answer, so a caller that wants to move on has to pass the id
  // after the current one.
  if (id > 20 && id <= kNPgeoIdLast && npGeoIdUsed(id, dataRef)) return id;
  while (id < kNPgeoIdLast + 1 && !npGeoIdUsed(id, dataRef)) id++;
  std::printf("x : %d\n", id);
  // The loop stops at 2000 when no id is left, and that becomes 0.
  return id > kNPgeoIdLast ? 0 : id;
}

// Walks down to the nearest id in use, the given one included, and stops at 20 at the latest. With
// only 1000 in use, 1002 gives 1000 and 999 gives 20.
int npGeoPrevId(int id, NPdata* dataRef) {
  while (id > 20 && !npGeoIdUsed(id, dataRef)) id--;
  std::printf("x : %d\n", id);
  return id;
}

int npGeoHighestId(NPdata* dataRef) {
  NPmedia& m = npMedia(dataRef);
  int high = 0;
  for (int i = 1; i < kNPgeoListMax; i++)
    if (m.geoList[i].geoId > high) high = m.geoList[i].geoId;
  return high;
}

//------------------------------------------------------------------------------
// Table rows

void npModelNew(const char* row, NPdata* dataRef) {
  NPdata* data = dataRef;
  NPmedia& m = data->io.media;
  if (!row) return;
  std::printf("339 npModelNew\n");
  // The parsers advance p field by field, so the calls below have to stay in the column order that
  // npModelsText writes.
  const char* p = row;
  std::printf("npModelNewGeoId\n");
  int fileId = npCSVtoInt(&p);
  std::printf("npModelNewTextureId\n");
  int extTex = npCSVtoInt(&p);
  std::printf("82934 npModelNewTextureId\n");
  std::printf("npModelNewTypeId\n");
  npCSVtoInt(&p);  // type: not used
  // Center, rotate and scale, in that order.
  NPfloatXYZ v[3];
  for (NPfloatXYZ& f : v) {
    f.x = npCSVtoFloat(&p);
    f.y = npCSVtoFloat(&p);
    f.z = npCSVtoFloat(&p);
  }
  // The folder gets a closing "/" below, also after a field of full length.
  char objectName[kNPtexFieldMax + 1], name[kNPtexFieldMax + 1], path[kNPtexFieldMax + 2];
  npCSVstrncpy(objectName, &p, kNPtexFieldMax);
  npCSVstrncpy(name, &p, kNPtexFieldMax);
  npCSVstrncpy(path, &p, kNPtexFieldMax);

  NPgeolist probe{};
  // A name of 74 characters just fits with its terminator. A longer one would be cut into the name
  // of a different file, so the row is refused before it takes an entry or an id.
  if (std::strlen(name) >= sizeof probe.name || std::strlen(path) >= sizeof probe.folder - 1) {
    npPostItem<kNPerr4312ModelRowPath>(dataRef, name);
    return;
  }
  NPgeolist* e = nullptr;
  // Looks at geoId alone, unlike npGeoEmptyEntry, so the entry may hold leftover bytes; the memset
  // below removes them.
  for (int i = 1; i < kNPgeoListMax && !e; i++)
    if (m.geoList[i].geoId == 0) e = &m.geoList[i];
  int id = e ? npNewGeoId(dataRef) : 0;
  if (!e || !id) {
    if (!e) npPostItem<kNPerr4311GeoListFull>(dataRef);
    return;
  }
  std::memset(e, 0, sizeof *e);
  e->geoId = id;
  std::printf("74920 new geo id %d\n", id);
  // The table's own id is not kept, since it may already be in use. If file id 1005 becomes 1012,
  // geoRemap[5] holds 1012 and npGeoLoadedId(1005) returns it.
  if (fileId >= kNPgeoIdFirst && fileId <= kNPgeoIdLast) m.geoRemap[fileId - kNPgeoIdFirst] = id;

  NPtexMap* tex = extTex > 0 && extTex < kNPextMapMax ? m.extMap[extTex] : nullptr;
  // The slot counts only if the texture it points at still carries this external id.
  if (tex && tex->extTexId == extTex) {
    // Listed but maybe not loaded yet: the entry follows its texture.
    e->texIndex = static_cast<int>(tex - m.texMap);
    if (tex->intTexId) {
      std::printf("TEX id %d exists in extMapMe with intTexId of %d\n", extTex, tex->intTexId);
      std::printf("%s %s\n", tex->name, tex->folder);
      e->textureId = tex->intTexId;
    }
  }
  e->center = v[0];
  e->rotate = v[1];
  e->scale = v[2];
  npCopyText(e->name, sizeof e->name, name);
  if (!std::strchr(name, '.')) std::printf("model file has no extension, cannot load\n");
  // Separators are unified first, so that a path ending in a backslash is seen to end in a slash
  // and gets no second one.
  npNormaliseFolder(path);
  size_t n = std::strlen(path);
  if (n > 0 && path[n - 1] != '/') std::strcat(path, "/");
  npCopyText(e->folder, sizeof e->folder, path);
  npGeoMarkPending(m);
}

// Forgets the renumbering of earlier tables; until npModelNew records new pairs, npGeoLoadedId
// returns ids unchanged.
void npGeoClearRenumbering(NPdata* dataRef) {
  NPmedia& m = npMedia(dataRef);
  std::memset(m.geoRemap, 0, sizeof m.geoRemap);
}

int npGeoLoadedId(int fileId, NPdata* dataRef) {
  NPmedia& m = npMedia(dataRef);
  // Ids outside 1000 to 1999 are not renumbered, and an id without a record also comes back as it
  // is.
  if (fileId < kNPgeoIdFirst || fileId > kNPgeoIdLast) return fileId;
  int id = m.geoRemap[fileId - kNPgeoIdFirst];
  return id ? id : fileId;
}

//------------------------------------------------------------------------------
// Import, bounding box and display lists

namespace {

struct NPbox {
  float min[3], max[3];
  // False when no vertex was usable; min and max are then plain zeros.
  bool any;
};

NPbox npBoundingBox(const NPmodelData* model) {
  NPbox box{{0, 0, 0}, {0, 0, 0}, false};
  for (const NPmodelMesh& mesh : model->meshes) {
    for (unsigned v = 0; v < mesh.count; v++) {
      // The index is widened before the multiplication, which could overflow in 32 bits for a very
      // large mesh.
      const float* c = &mesh.pos[3 * static_cast<size_t>(v)];
      // Vertices that are not numbers would make the whole box one.
      if (!std::isfinite(c[0]) || !std::isfinite(c[1]) || !std::isfinite(c[2])) continue;
      for (int k = 0; k < 3; k++) {
        if (!box.any || c[k] < box.min[k]) box.min[k] = c[k];
        if (!box.any || c[k] > box.max[k]) box.max[k] = c[k];
      }
      // Set after all three axes: the first usable vertex has to seed every one of them. Set
      // inside the loop, it would leave y and z compared with the initial 0.
      box.any = true;
    }
  }
  return box;
}

bool npSceneHasColors(const NPmodelData* model) {
  for (const NPmodelMesh& mesh : model->meshes)
    if (!mesh.col.empty()) return true;
  return false;
}

}  // namespace

void npModelBoundingBox(const NPmodelData* model, float min[3], float max[3]) {
  NPbox box = npBoundingBox(model);
  for (int k = 0; k < 3; k++) {
    min[k] = box.min[k];
    max[k] = box.max[k];
  }
}

// Draws from client arrays, which GL reads during glDrawArrays. Inside glNewList the vertices are
// copied into the list, so the list does not depend on the mesh data afterwards.
void npModelDraw(const NPmodelData* model, unsigned mode, bool colors) {
  for (const NPmodelMesh& mesh : model->meshes) {
    if (mesh.count == 0) continue;
    if (!mesh.nrm.empty()) {
      glEnableClientState(GL_NORMAL_ARRAY);
      glNormalPointer(GL_FLOAT, 0, mesh.nrm.data());
    }
    // With colors false the current GL colour stays in force, as the pick pass needs.
    if (colors && !mesh.col.empty()) {
      glEnableClientState(GL_COLOR_ARRAY);
      glColorPointer(4, GL_FLOAT, 0, mesh.col.data());
    }
    if (!mesh.tex.empty()) {
      glEnableClientState(GL_TEXTURE_COORD_ARRAY);
      glTexCoordPointer(3, GL_FLOAT, 0, mesh.tex.data());
    }
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, mesh.pos.data());
    glDrawArrays(mode, 0, static_cast<GLsizei>(mesh.count));
    // Every array is switched off after each mesh; otherwise a mesh without normals or colours
    // would read through the previous mesh's pointers.
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  }
}

const char* npModelTextureRef(int slot, NPdata* dataRef) {
  NPmedia& m = npMedia(dataRef);
  if (!m.models) return "";
  // The returned text lives in the model state and is overwritten by the next call, so a caller
  // has to use or copy it before then.
  std::string& result = m.models->texPath;
  result.clear();
  const NPmodelData* model = slot > 0 && slot < kNPmodelSlotMax ? m.models->scene[slot] : nullptr;
  if (!model) {
    std::printf("\nScene not loaded");
    return result.c_str();
  }
  std::printf("\nTexture Refs:");
  for (const std::string& ref : model->texRefs) {
    std::printf("%s\n    '%s'", "", ref.c_str());
    // Each reference replaces the one before, so the last one is the result.
    result = ref;
  }
  std::printf("\n");
  return result.c_str();
}

void npModelPrepare(const NPmodelData* scene, NPgeolist* entry, NPdata* dataRef) {
  NPdata* data = dataRef;
  NPmedia& m = data->io.media;
  std::printf("Preparing 3D Models...\n");
  // These are copies. A fitted transform is not stored in the entry, so the table is saved with
  // scale 0, 0, 0 and the next load fits the model again.
  NPfloatXYZ center = entry->center, rotate = entry->rotate, scale = entry->scale;
  if (scale.x != 0.0f || scale.y != 0.0f || scale.z != 0.0f) {
    std::printf("Center, Rotate and Scale using np_models table\n");
  } else {
    std::printf("find model scene bounding box\n");
    NPbox box = npBoundingBox(scene);
    std::printf("bounding box min XYZ: %f %f %f \n  max XYZ: %f %f %f\n", box.min[0], box.min[1], box.min[2],
                box.max[0], box.max[1], box.max[2]);
    float extent = 0.0f;
    // The longest side is scaled to 2 units around the origin. For x from -1 to 3 and shorter y
    // and z, the extent is 4, the scale 0.5 and the x center 1, so x = 3 lands on (3 - 1) * 0.5 =
    // 1.
    for (int k = 0; k < 3; k++) extent = std::fmax(extent, std::fabs(box.max[k] - box.min[k]));
    center = {(box.max[0] + box.min[0]) * 0.5f, (box.max[1] + box.min[1]) * 0.5f, (box.max[2] + box.min[2]) * 0.5f};
    std::printf("model center %f %f %f \n", center.x, center.y, center.z);
    rotate = {0.0f, 0.0f, 0.0f};
    // A flat or single-point model keeps its size rather than dividing by 0.
    float s = 1.0f;
    // Finite corners can still lie too far apart: 3e38 minus -3e38 overflows to infinity, and the
    // scale then stays 1.
    if (extent > 0.0f && std::isfinite(extent)) {
      s = 2.0f / extent;
      // A tiny extent can overflow the division, which also falls back to 1.
      if (!std::isfinite(s) || s == 0.0f) s = 1.0f;
      std::printf("normalized model scale: %f\n", s);
    }
    scale = {s, s, s};
  }
  GLuint base = data->io.gl.listBase;
  // Without a list base there are no display lists to compile into.
  if (base == 0) return;
  // This is the pickTwin index, id minus 1000, and not the scene slot, which is id minus 999.
  int slot = entry->geoId - kNPgeoIdFirst;
  bool twin = npSceneHasColors(scene);
  // Id 1005 compiles into base + 1005 with vertex colours. If the scene has any, a second pass
  // compiles base + 2005 without them.
  for (int pass = 0; pass < (twin ? 2 : 1); pass++) {
    int offset = entry->geoId + (pass ? kNPgeoPickListOffset : 0);
    glNewList(base + static_cast<GLuint>(offset), GL_COMPILE);
    glPushMatrix();
    // GL applies the last transform to a vertex first: it is rotated, then moved by -center, then
    // scaled. The center is therefore in unscaled model units.
    glScalef(scale.x, scale.y, scale.z);
    glTranslatef(-center.x, -center.y, -center.z);
    if (rotate.y != 0.0f) glRotatef(rotate.y, 0.0f, 0.0f, -1.0f);
    if (rotate.x != 0.0f) glRotatef(rotate.x, -1.0f, 0.0f, 0.0f);
    if (rotate.z != 0.0f) glRotatef(rotate.z, 0.0f, 0.0f, -1.0f);
    npModelDraw(scene, GL_POINTS, pass == 0);
    glPopMatrix();
    glEndList();
  }
  // Written for false as well, so a model without colours clears the mark an earlier one left
  // under this id.
  if (slot >= 0 && slot < kNPgeoListMax - 1000) m.pickTwin[slot] = twin;
}

int npGeoPickList(int geometry, NPdata* dataRef) {
  NPmedia& m = npMedia(dataRef);
  // For an id with a twin list, 1005 gives 2005; without one, or outside the model range, the
  // number comes back unchanged.
  if (geometry < kNPgeoIdFirst || geometry > kNPgeoIdLast) return geometry;
  return m.pickTwin[geometry - kNPgeoIdFirst] ? geometry + kNPgeoPickListOffset : geometry;
}

namespace {

// Imports running at once; further pending models wait for a free one.
constexpr int kNPimportsMax = 4;
// An import still running after this long is stopped.
constexpr double kNPimportSecondsDefault = 60.0;

// Zero or a negative setting selects the default.
double npImportLimit(NPmedia& m) { return m.importSeconds > 0 ? m.importSeconds : kNPimportSecondsDefault; }

// Holds only for a pointer into geoList; the index also selects the entry's job, jobStart, jobSaid
// and opener.
int npEntryIndex(NPmedia& m, const NPgeolist* e) { return static_cast<int>(e - m.geoList); }

// The importer loops for ever on some PLY headers that do not end their
// last line: such a header is refused before the importer sees it.
bool npPLYHeaderOk(const char* path) {
  FILE* f = std::fopen(path, "rb");
  if (!f) return true;  // the importer says why
  char head[65536];
  // One byte is kept for the terminator, so at most 65535 bytes are looked at.
  size_t n = std::fread(head, 1, sizeof head - 1, f);
  std::fclose(f);
  head[n] = '\0';
  if (n < 4 || std::strncmp(head, "ply", 3) != 0) return true;  // not a PLY by content
  static const char* kKeys[] = {"ply", "format ", "comment", "obj_info", "element ", "property ", "end_header"};
  for (size_t at = 0; at < n;) {
    size_t end = at;
    while (end < n && head[end] != '\n') end++;
    // This also refuses a header that runs past the part read.
    if (end >= n) return false;  // a header line without its end
    std::string line(head + at, end - at);
    // Lines ending in CR LF are accepted; the CR must go so that "end_header" compares equal.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    bool known = false;
    // rfind from position 0 tests whether the line begins with the key.
    for (const char* key : kKeys) known = known || line.rfind(key, 0) == 0;
    if (!known) return false;
    if (line == "end_header") return true;
    at = end + 1;
  }
  // Reached when the text stops after a complete line but before end_header.
  return false;
}

// Makes the entry's folder absolute and forms its path; false when the file
// is refused before any import.
bool npImportPath(NPgeolist* entry, char* path, NPdata* dataRef) {
  size_t n = std::strlen(entry->folder);
  std::printf(n > 0 && entry->folder[n - 1] == '/' ? "slash\n" : "!slash\n");
  if (npIsRelativePath(entry->folder)) {
    char* absolute = npAbsolutePath(entry->folder, dataRef);
    // If no absolute path can be made, the folder stays relative and the path is formed from that.
    if (absolute) npCopyText(entry->folder, sizeof entry->folder, absolute);
    std::free(absolute);
  }
  // The caller's buffer must hold kNPmaxPath characters.
  std::snprintf(path, kNPmaxPath, "%s%s", entry->folder, entry->name);
  return npPLYHeaderOk(path);
}

std::shared_ptr<NPimportJob> npStartImport(const char* path, double seconds) {
  auto job = std::make_shared<NPimportJob>();
  // A copy, because path is the caller's stack buffer and the thread outlives this call.
  std::string file = path;
  // Capturing the shared pointer by value keeps the job alive until the thread ends, even after
  // the window thread has let go of it.
  auto work = [job, file, seconds] {
    std::string why;
    NPmodelData* scene = npImportModel(file.c_str(), seconds, &why);
    // Taken only after the import, so the window thread does not wait out an import when it looks
    // at the job.
    std::lock_guard<std::mutex> hold(job->lock);
    if (job->abandoned) {
      delete scene;
      scene = nullptr;
    }
    job->scene = scene;
    job->why = why;
    job->done = true;
    job->doneSignal.notify_all();
  };
  // The import's end, handed back to the window thread.
  auto handBack = [work] {
    work();
    // Posted after done is set, so the pass it triggers can collect the result.
    npMailboxPost(npLoadPendingModels);
  };
  try {
    std::thread(handBack).detach();
  } catch (const std::system_error&) {
    // No post is needed in this case: npLoadPendingModels marked the list pending before starting
    // the job, and its next pass finds the job done.
    work();  // no thread to be had: import here
  }
  return job;
}

// Takes the scene of a finished job (null when the import failed); false
// while it runs.
bool npTakeScene(NPimportJob& job, NPmodelData** scene, std::string* why) {
  std::lock_guard<std::mutex> hold(job.lock);
  if (!job.done) return false;
  *scene = job.scene;
  *why = job.why;
  // Ownership has passed to the caller; a pointer left here could be deleted a second time by
  // npAbandon.
  job.scene = nullptr;
  return true;
}

void npAbandon(NPimportJob& job) {
  std::lock_guard<std::mutex> hold(job.lock);
  // Covers both orders of events. If the import has finished, its scene is deleted here; if it
  // still runs, scene is null and the import thread deletes its result when it sees the flag.
  job.abandoned = true;
  delete job.scene;
  job.scene = nullptr;
}

// A model that will not import: the entry becomes free and is not tried again.
int npModelFailed(NPgeolist* entry, const char* path, const std::string& why, NPdata* dataRef) {
  std::printf("\naiImportFile returned null");
  npPostMsgf(kNPmsgErr, dataRef, "err 4313 - cannot import model: %.180s (%.60s)", path, why.c_str());
  // Clears every byte, so npGeoEntryFree recognises the entry as free. The 0 returned is passed on
  // by callers as "no slot".
  std::memset(entry, 0, sizeof *entry);
  return 0;
}

// The imported model joins its slot and finds its texture.
int npModelImported(NPgeolist* entry, NPmodelData* scene, const char* path, std::string why, NPdata* dataRef) {
  // Takes over the scene: it ends up in its slot or is deleted. Returns the slot, or 0 after
  // npModelFailed has freed the entry.
  NPmedia& m = npMedia(dataRef);
  int geoId = entry->geoId;
  // Works on a copy of the id. The entry itself is using that id, so it does not move and the slot
  // is the id minus 999.
  int slot = npGeoSlot(&geoId, dataRef);
  if (scene && scene->meshes.empty()) {
    delete scene;
    scene = nullptr;
    why = "no vertices to draw";
  }
  if (!scene || !m.models || slot <= 0 || slot >= kNPmodelSlotMax) {
    delete scene;
    return npModelFailed(entry, path, why, dataRef);
  }
  // The slot owns its scene, so a previous one is deleted before it is replaced.
  delete m.models->scene[slot];
  m.models->scene[slot] = scene;

  const char* ref = npModelTextureRef(slot, dataRef);
  // Only the file name counts: a model cannot reach outside the folders the
  // application looks in ("../../etc/x.png" is x.png beside the model).
  const char* base = ref;
  for (const char* c = ref; *c; c++)
    if (*c == '/' || *c == '\\') base = c + 1;
  // "*0" names a texture embedded in the file; those are not read.
  bool named = base[0] && base[0] != '*' && std::strlen(base) < kNPtexNameMax &&
               std::strlen(entry->folder) < kNPtexNameMax;
  // Texture list texts hold 255 characters while an entry's folder can hold 299; a name or folder
  // too long for the list is not looked up.
  npCopyText(entry->texName, sizeof entry->texName, named ? base : "");
  npCopyText(entry->texFolder, sizeof entry->texFolder, entry->folder);
  if (!named) return slot;

  NPtexMap* tex = npTexlistSearchFile(entry->texName, entry->texFolder, dataRef);
  if (tex && tex->intTexId) {
    // Three cases: a loaded texture is used as it is, a listed one is loaded now, and an unknown
    // one is added to the list.
    entry->textureId = tex->intTexId;
  } else if (tex) {
    char texPath[kNPmaxPath];
    std::snprintf(texPath, sizeof texPath, "%s%s", entry->texFolder, entry->texName);
    entry->textureId = npLoadTexture(texPath, 0, dataRef);
  } else {
    int ext = 0;
    tex = npAddTexMap(&ext, entry->texName, entry->texFolder, dataRef);
    // The texture loads with the pending textures; the entry follows it.
    if (tex) entry->textureId = tex->intTexId;
  }
  if (tex) entry->texIndex = static_cast<int>(tex - m.texMap);
  return slot;
}

// A prepared model: compiled, counted, and shown by the node that opened it.
void npModelReady(NPgeolist* entry, int slot, NPdata* dataRef) {
  NPdata* data = dataRef;
  NPmedia& m = data->io.media;
  npModelPrepare(m.models->scene[slot], entry, dataRef);
  entry->loaded = 1;
  m.modelCount++;
  int index = npEntryIndex(m, entry);
  int opener = m.models->opener[index];
  // Cleared so that a later model in the same list entry is not given to this node.
  m.models->opener[index] = 0;
  // The node is found by id and not by a kept pointer, because it may have been deleted while the
  // import ran.
  NPnode* node = opener > 0 && opener < kNPnodeMax ? data->map.nodeID[opener] : nullptr;
  // The node gets the texture only if it still shows this model and has none of its own.
  if (node && node->geometry == entry->geoId && node->textureID == 0)
    node->textureID = npGeoTextureId(entry->geoId, dataRef);
}

}  // namespace

// Imports on the calling thread and returns the slot, or 0 on failure. It neither compiles display
// lists nor sets loaded; npModelReady does that for queued entries.
int npModelLoad(NPgeolist* entry, NPdata* dataRef) {
  NPmedia& m = npMedia(dataRef);
  if (!entry) return 0;
  npAssimpInit(dataRef);
  char path[kNPmaxPath];
  if (!npImportPath(entry, path, dataRef) || !m.models) return npModelFailed(entry, path, "header refused", dataRef);
  std::string why;
  NPmodelData* scene = npImportModel(path, npImportLimit(m), &why);
  return npModelImported(entry, scene, path, why, dataRef);
}

// One pass over the queue on the window thread. Each unloaded entry moves one step: it waits for a
// place, starts its import, or has a finished scene collected, compiled and marked loaded. Entries
// still under way mark the list pending again, which brings the next pass.
void npLoadPendingModels(NPdata* dataRef) {
  NPmedia& m = npMedia(dataRef);
  if (!m.geoPending) return;
  npAssimpInit(dataRef);
  if (!m.models) return;
  // Cleared before the scan, so that npGeoMarkPending below posts a new job and does not find the
  // flag already set.
  m.geoPending = false;
  int running = 0;
  // Counted over the whole list first, since jobs of later entries also take up places.
  for (int i = 1; i < kNPgeoListMax; i++) running += m.models->job[i] != nullptr;
  double now = nposGetTime();
  for (int i = 1; i < kNPgeoListMax; i++) {
    NPgeolist& e = m.geoList[i];
    std::shared_ptr<NPimportJob>& job = m.models->job[i];
    if (!e.geoId || e.loaded) {
      if (job) npAbandon(*job);  // the entry went away meanwhile
      if (job) running--;
      job.reset();
      continue;
    }
    char path[kNPmaxPath];
    // Used in messages for a job already started; npImportPath forms it again for a new one, once
    // the folder is absolute.
    std::snprintf(path, sizeof path, "%s%s", e.folder, e.name);
    if (!job) {
      // Marked before the limit is checked, so an entry left waiting is looked at again.
      npGeoMarkPending(m);
      if (running >= kNPimportsMax) continue;
      if (!npImportPath(&e, path, dataRef)) {
        npModelFailed(&e, path, "header refused", dataRef);
        if (m.modelCount > 0) m.modelCount--;
        continue;
      }
      job = npStartImport(path, npImportLimit(m));
      m.models->jobStart[i] = now;
      m.models->jobSaid[i] = false;
      running++;
      continue;
    }
    NPmodelData* scene = nullptr;
    std::string why;
    if (npTakeScene(*job, &scene, &why)) {
      // Released first, because the call below may free the entry, and a reused entry must not
      // find an old job.
      job.reset();
      running--;
      int slot = npModelImported(&e, scene, path, why, dataRef);
      if (slot) npModelReady(&e, slot, dataRef);
      else if (m.modelCount > 0) m.modelCount--;
      continue;
    }
    // The import process is stopped by its own deadline; until then the
    // user hears that it runs.
    double elapsed = now - m.models->jobStart[i];
    if (elapsed > 1.0 && !m.models->jobSaid[i]) {
      m.models->jobSaid[i] = true;
      npPostMsgf(kNPmsgStatus, dataRef, "Importing model: %.200s ...", e.name);
    }
    npGeoMarkPending(m);
  }
}

NPnode* npMediaTargetNode(NPdata* dataRef) {
  NPdata* data = dataRef;
  NPnode* node = data->map.currentNode;
  if (node && (node->type == kNodePin || node->type == kNodeGrid || node->type == kNodeLink)) return node;
  node = npNodeNew(kNodePin, nullptr, dataRef);
  if (!node) return nullptr;
  npSelectNode(node, dataRef);
  npPostMsgf(kNPmsgStatus, dataRef, "New pin id: %d for the opened file", node->id);
  return node;
}

int npOpenModelFile(const char* path, NPdata* dataRef) {
  NPdata* data = dataRef;
  NPmedia& m = data->io.media;
  char full[kNPmaxPath];
  std::snprintf(full, sizeof full, "%s", path ? path : "");
  if (npIsRelativePath(full)) {
    char* absolute = npAbsolutePath(full, dataRef);
    if (!absolute) return 0;
    std::snprintf(full, sizeof full, "%s", absolute);
    std::free(absolute);
  }
  char folder[kNPtexNameMax], name[kNPtexNameMax];
  NPgeolist probe{};
  if (!npSplitPath(full, folder, name) || std::strlen(name) >= sizeof probe.name) {
    npPostItem<kNPerr4312ModelPath>(dataRef, full);
    return 0;
  }
  // Id 0 makes npGeoFind create an entry, so opening the same file twice gives two models with
  // their own ids.
  int geoId = 0, texId = 0;
  NPgeolist* e = npGeoFind(&geoId, &texId, nullptr, nullptr, nullptr, nullptr, name, folder, dataRef);
  if (!e) return 0;
  npAssimpInit(dataRef);
  // A small model is ready at once; a large one shows when its import ends.
  double give = nposGetTime() + 1.0;
  // Runs at least one pass, then polls for about a second. It ends early when the model is loaded
  // or when a failed import has set geoId to 0.
  do {
    npLoadPendingModels(dataRef);
    if (e->loaded || !e->geoId) break;
    nposSleep(0.001);
  } while (nposGetTime() < give);
  // Run before the texture is asked for below, so that a texture the model has just added can
  // already have its GL name.
  npLoadPendingTextures(dataRef);
  if (!npGeoIdUsed(geoId, dataRef)) return 0;  // the import failed and freed the entry
  // Chosen only after the failure test, so a model that will not import leaves no new pin behind.
  NPnode* node = npMediaTargetNode(dataRef);
  if (!node) return geoId;
  // Remembers the node so that npModelReady can give it the texture when the import ends.
  if (m.models && !e->loaded) m.models->opener[npEntryIndex(m, e)] = node->id;
  npSetNodeElement(81, geoId, dataRef);
  npSetNodeElement(88, npGeoTextureId(geoId, dataRef), dataRef);
  return geoId;
}

//------------------------------------------------------------------------------
// The models table writer

namespace {

std::string npModelsText(NPdata* dataRef) {
  NPmedia& m = npMedia(dataRef);
  std::string text =
      "np_geo_id,np_texture_id,type,center_x,center_y,center_z,rotate_x,rotate_y,rotate_z,scale_x,scale_y,scale_z,"
      "object_name,file_name,path\n";
  for (int i = 1; i < kNPgeoListMax; i++) {
    const NPgeolist& e = m.geoList[i];
    if (!e.geoId) continue;
    // The external id of the texture list entry is preferred, as it is known even before the
    // texture has loaded; the GL name is the fallback.
    int ext = e.texIndex > 0 && e.texIndex < kNPtexListMax ? m.texMap[e.texIndex].extTexId : 0;
    if (!ext) ext = npIntToExtTexId(e.textureId, dataRef);
    char* relative = npRelativePath(e.folder, dataRef);
    // Nine floats of at most 47 characters each and names of 49 and 74 leave about 600 characters
    // for the path.
    char row[1200];
    // The type column is written as 0; npModelNew skips it on reading.
    std::snprintf(row, sizeof row, "%d,%d,%d,%f,%f,%f,%f,%f,%f,%f,%f,%f,\"%s\",\"%s\",\"%s\"\n", e.geoId, ext, 0,
                  e.center.x, e.center.y, e.center.z, e.rotate.x, e.rotate.y, e.rotate.z, e.scale.x, e.scale.y,
                  e.scale.z, e.objectName, e.name, relative ? relative : "");
    std::free(relative);
    text += row;
  }
  return text;
}

}  // namespace

long long npSaveModelsTable(const char* path, NPdata* dataRef) {
  return npMediaWriteFile(path, npModelsText(dataRef), dataRef);
}

int npRenderModelsTable(char* buffer, int size, NPdata* dataRef) {
  // Built by the same function as the saved file, so both have the same rows.
  return npMediaRender(buffer, size, npModelsText(dataRef));
}

