// FileViz: walks a folder tree and makes a pin for every entry.
#include "console/npfileviz.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/npcsvparse.h"
#include "core/npdata.h"
#include "core/npmailbox.h"
#include "media/nptexture.h"
#include "scene/npcamera.h"
#include "scene/npselect.h"
#include "scene/nptag.h"
#include "scene/nptree.h"

namespace {

// Format codes of npGetFileType that FileViz draws in their own style.
enum NPfileVizFormat {
  kNPformatH = 8,
  kNPformatC = 9,
  kNPformatCpp = 10,
  kNPformatTxt = 14,
};

bool npIsFileVizImage(int format) {
  switch (format) {
    case 65:  // bmp
    case 67:  // dds
    case 70:  // gif
    case 76:  // jpg, jpeg
    case 77:  // jp2
    case 84:  // png
    case 87:  // raw
    case 90:  // tga
    case 91:  // tif, tiff
      return true;
    default:
      return false;
  }
}

// An image file becomes its node's texture. Decoding and upload need the
// window's GL context; without a window the node keeps the image style only.
void npFileVizTexture(NPnode* node, const char* path, NPdata* dataRef) {
  if (!dataRef->io.gl.windowID) return;
  char texPath[kNPmaxPath];
  if (std::snprintf(texPath, sizeof texPath, "%s", path) >= static_cast<int>(sizeof texPath)) return;
  int texture = npLoadTexture(texPath, 0, dataRef);
  if (texture) node->textureID = texture;
}

void npStyleFolder(NPnode* node) {
  NPnode* parent = node->parent;
  if (node->branchLevel > 0 && parent && parent->childCount > 1) {
    node->rotate.x = 30.0f;
    node->rotate.y = 30.0f * parent->childCount;
  }
  node->topo = kNPtopoRod;
  node->geometry = kNPgeoCylinder;
  node->textureID += 1;
  node->colorIndex = node->branchLevel;
}

void npStyleFile(NPnode* node, const char* path, NPdata* dataRef) {
  node->colorIndex = node->branchLevel;
  node->color.a = 180;
  int category = 0;
  int format = npGetFileType(&category, path, dataRef);
  if (format == kNPformatH) {
    node->geometry = kNPgeoTetrahedron;
    node->colorIndex = 1;
  } else if (format == kNPformatC || format == kNPformatCpp) {
    node->geometry = kNPgeoDodecahedronWire;
    node->colorIndex = 2;
  } else if (format == kNPformatCSV) {
    node->geometry = kNPgeoSphere;
  } else if (format == kNPformatTxt) {
    node->geometry = kNPgeoCube;
    node->colorIndex = 0;
  } else if (npIsFileVizImage(format)) {
    npFileVizTexture(node, path, dataRef);
    node->colorIndex = 19;
    node->color.a = 255;
    node->topo = kNPtopoCube;
    node->geometry = kNPgeoCube;
    if (node->branchLevel > 0) {
      node->scale = {0.5f, 0.5f, 0.5f};
      node->translateRate.x = 0.1f;
      node->translateRate.y = 0.05f;
      node->rotateRate.z = (node->id % 2) ? -0.125f : 0.125f;
    }
  } else {
    node->topo = kNPtopoRod;
  }
}

// The tag links the entry's path: <a href="PATH">NAME</a>, or the name
// alone when the link would not fit a tag.
void npFileVizTag(NPnode* node, const char* path, NPdata* dataRef) {
  if (node->recordID == 0) node->recordID = node->id;
  NPtag* tag = node->tag;
  if (!tag) return;
  tag->tableID = node->tableID;
  tag->recordID = node->recordID;

  const char* name = path;
  for (const char* p = path; *p; p++)
    if (*p == '/' || *p == '\\') name = p + 1;
  char title[kNPmaxPath + 64];
  int n = std::snprintf(title, sizeof title, "<a href=\"%s\">%s</a>", path, name);
  if (n < 0 || n > kNPtagTitleMax) {
    std::snprintf(title, kNPtagTitleMax + 1, "%.*s", kNPtagTitleMax, name);
    npPostMsg("warn 7502 - file tag exceeds kNPtagTitleMax", kNPmsgWarn, dataRef);
  }
  npTagSetTitle(tag, title);
  npUpdateTagText(tag);
  npRecordTagPut(node, dataRef);
}

}  // namespace

namespace {

// One folder being walked. The parent is held by id: nodes may be deleted
// between two frames of a long build, and ids are never handed out twice.
struct NPfileVizFrame {
  NPosFindData* find;
  std::string folder;
  int parentID;  // 0 for root pins
  int counter;   // handed down by value from the parent's walk
  bool hasEntry;
  bool advance;  // the current entry is done; read the next one first
};

// A walk in progress, deepest folder last.
struct NPfileVizWalk {
  std::vector<NPfileVizFrame> stack;
  int made = 0;
  int topCounter = 0;  // counter of the first folder when its walk ended
};

void npPushFolder(NPfileVizWalk& walk, const std::string& folder, int parentID, int counter, NPdata* dataRef) {
  NPfileVizFrame frame{nposNewFindData(), folder, parentID, counter, false, false};
  if (!frame.find) return;
  int result = nposFindFirstFile(frame.find, folder.c_str(), "*.*");
  if (result < 0) npPostMsgf(kNPmsgWarn, dataRef, "warn 7503 - folder skipped, cannot read: %.200s", folder.c_str());
  frame.hasEntry = result == 1;
  walk.stack.push_back(std::move(frame));
}

void npPopFolder(NPfileVizWalk& walk) {
  NPfileVizFrame& frame = walk.stack.back();
  if (walk.stack.size() == 1) walk.topCounter = frame.counter;
  nposFindClose(frame.find);
  walk.stack.pop_back();
}

// Handles one entry of the deepest folder, or ends that folder's walk.
void npFileVizStep(NPfileVizWalk& walk, NPdata* dataRef) {
  NPdata* data = dataRef;
  NPfileVizFrame& frame = walk.stack.back();
  if (frame.advance) {
    frame.hasEntry = nposFindNextFile(frame.find) != 0;
    frame.advance = false;
  }
  NPnode* parent = frame.parentID ? data->map.nodeID[frame.parentID] : nullptr;
  if (!frame.hasEntry || frame.counter >= kNPfileVizEntryMax || data->map.nodeCount >= kNPnodeMax ||
      (frame.parentID && !parent)) {
    npPopFolder(walk);
    return;
  }
  frame.advance = true;
  const char* name = nposFindName(frame.find);
  bool slash = !frame.folder.empty() && frame.folder.back() == '/';
  size_t folderLength = frame.folder.size(), nameLength = std::strlen(name);
  char path[kNPmaxPath];
  if (folderLength + 1 + nameLength >= sizeof path) {
    npPostMsgf(kNPmsgWarn, dataRef, "warn 7504 - path too long, skipped: %.120s", name);
    return;
  }
  std::memcpy(path, frame.folder.data(), folderLength);
  if (!slash) path[folderLength++] = '/';
  std::memcpy(path + folderLength, name, nameLength + 1);
  // A refused node means a capacity limit, which the tree code reports.
  NPnode* node = npNodeNew(kNodePin, parent, dataRef);
  if (!node) {
    npPopFolder(walk);
    return;
  }
  int counter = ++frame.counter;
  walk.made++;
  if (counter <= 12)
    std::printf("id: %7d level: %2d name: %.50s\n", node->id, node->branchLevel, name);
  else if (counter % 100 == 0)
    std::printf(".");

  bool isDir = nposFindIsDir(frame.find) != 0;
  if (isDir)
    npStyleFolder(node);
  else
    npStyleFile(node, path, dataRef);
  npSetPaletteColor(node, node->colorIndex);
  npSetNodeTagOffset(node);
  npFileVizTag(node, path, dataRef);

  if (isDir && node->branchLevel < kNPfileVizLevelMax) npPushFolder(walk, path, node->id, counter, dataRef);
}

// Runs steps until the walk ends or the time is up; false once it ended.
bool npFileVizRun(NPfileVizWalk& walk, double seconds, NPdata* dataRef) {
  double end = nposGetTime() + seconds;
  for (int steps = 0; !walk.stack.empty(); steps++) {
    if ((steps & 63) == 63 && nposGetTime() > end) return true;
    npFileVizStep(walk, dataRef);
  }
  return false;
}

// The build the FileViz command started, served a slice a frame.
struct NPfileVizJob {
  NPfileVizWalk walk;
  bool active = false;
  int firstRootID = 0;
  std::string folder;
  double lastProgress = 0;
  bool slicePosted = false;  // the next frame's slice waits in the mailbox
};
// One build at a time per process, served by the one window's frames, and
// so are its slices.
NPfileVizJob gFileVizJob;
double gFirstSlice = 0.25;   // seconds the command itself builds
double gFrameSlice = 0.008;  // seconds of each frame after that, at least

// A slice a frame: each runs as a mailbox job and posts the next while the
// build goes on.
void npFileVizSliceJob(NPdata* dataRef);
void npFileVizPostSlice() {
  if (gFileVizJob.slicePosted) return;
  gFileVizJob.slicePosted = true;
  npMailboxPost(npFileVizSliceJob);
}

void npFileVizFinish(NPdata* dataRef) {
  NPdata* data = dataRef;
  NPfileVizJob& job = gFileVizJob;
  job.active = false;
  std::printf("\n");
  // The new tree becomes current, so the camera turns to it.
  NPnode* first = job.firstRootID ? data->map.nodeID[job.firstRootID] : nullptr;
  if (first) {
    npSelectNode(first, dataRef);
    npUpdateCamTarget(dataRef);
  }
  npPostMsg("FileViz Done!", kNPmsgStatus, dataRef);
  npPostMsgf(kNPmsgStatus, dataRef, "FileViz: %d nodes from %.200s", job.walk.made, job.folder.c_str());
}

}  // namespace

int npFileViz(const char* folder, NPnode* parent, int counter, NPdata* dataRef) {
  NPfileVizWalk walk;
  npPushFolder(walk, folder, parent ? parent->id : 0, counter, dataRef);
  walk.topCounter = counter;
  npFileVizRun(walk, 1e30, dataRef);
  return walk.topCounter;
}

int npFileVizCommand(const char* folder, NPdata* dataRef) {
  NPdata* data = dataRef;
  NPfileVizJob& job = gFileVizJob;
  if (job.active) {
    npPostMsgf(kNPmsgStatus, dataRef, "FileViz is still building %.200s", job.folder.c_str());
    return 0;
  }
  const char* start = folder ? folder : data->io.appPath;
  if (!nposIsDir(start)) {
    npPostMsgf(kNPmsgWarn, dataRef, "warn 7505 - FileViz needs a folder: %.200s", start);
    return 0;
  }
  npPostMsg("Building FileViz Directory Tree", kNPmsgStatus, dataRef);
  job.walk = NPfileVizWalk();
  job.folder = start;
  job.active = true;
  job.lastProgress = nposGetTime();
  int nextID = npLastNodeID() + 1;
  npPushFolder(job.walk, start, 0, 0, dataRef);
  bool more = npFileVizRun(job.walk, gFirstSlice, dataRef);
  job.firstRootID = job.walk.made > 0 ? nextID : 0;
  if (!more) {
    npFileVizFinish(dataRef);
    return job.walk.made;
  }
  npPostMsgf(kNPmsgStatus, dataRef, "FileViz: %d nodes so far, building on", job.walk.made);
  npFileVizPostSlice();
  return job.walk.made;
}

bool npFileVizUpdate(NPdata* dataRef) {
  NPfileVizJob& job = gFileVizJob;
  if (!job.active) return false;
  // Half of what the last frame took, so a scene that draws slowly is not
  // starved of building, nor a fast one of frames.
  double slice = 0.5 * dataRef->io.clock.deltaTime;
  if (slice < gFrameSlice) slice = gFrameSlice;
  if (slice > gFirstSlice) slice = gFirstSlice;
  if (npFileVizRun(job.walk, slice, dataRef)) {
    double now = nposGetTime();
    if (now - job.lastProgress >= 1.0) {
      job.lastProgress = now;
      npPostMsgf(kNPmsgStatus, dataRef, "FileViz: %d nodes so far, building on", job.walk.made);
    }
    return true;
  }
  npFileVizFinish(dataRef);
  return false;
}

namespace {
void npFileVizSliceJob(NPdata* dataRef) {
  gFileVizJob.slicePosted = false;
  if (npFileVizUpdate(dataRef)) npFileVizPostSlice();
}
}  // namespace

void npFileVizSetSlices(double first, double frame) {
  gFirstSlice = first;
  gFrameSlice = frame;
}
