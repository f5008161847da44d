// FileViz: walks a folder tree and makes a pin for every entry.
#include "console/npfileviz.h"

#include <cstdio>
#include <cstring>

#include "core/npdata.h"
#include "io/csv/npcsvparse.h"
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

// Image files become the node's texture once a texture loader is part of
// the build; until then they keep the image style without one.
void npFileVizTexture(NPnode*, const char*, void*) {}

void npStyleFolder(NPnode* node) {
  NPnode* parent = node->parent;
  if (node->branchLevel > 0 && parent && parent->childCount > 1) {
    node->rotate.x = 30.0f;
    node->rotate.y = 30.0f * parent->childCount;
  }
  node->topo = 6;
  node->geometry = 19;
  node->textureID += 1;
  node->colorIndex = node->branchLevel;
}

void npStyleFile(NPnode* node, const char* path, void* dataRef) {
  node->colorIndex = node->branchLevel;
  node->color.a = 180;
  int category = 0;
  int format = npGetFileType(&category, path, dataRef);
  if (format == kNPformatH) {
    node->geometry = 13;
    node->colorIndex = 1;
  } else if (format == kNPformatC || format == kNPformatCpp) {
    node->geometry = 8;
    node->colorIndex = 2;
  } else if (format == kNPformatCSV) {
    node->geometry = 3;
  } else if (format == kNPformatTxt) {
    node->geometry = 1;
    node->colorIndex = 0;
  } else if (npIsFileVizImage(format)) {
    npFileVizTexture(node, path, dataRef);
    node->colorIndex = 19;
    node->color.a = 255;
    node->topo = 1;
    node->geometry = 1;
    if (node->branchLevel > 0) {
      node->scale = {0.5f, 0.5f, 0.5f};
      node->translateRate.x = 0.1f;
      node->translateRate.y = 0.05f;
      node->rotateRate.z = (node->id % 2) ? -0.125f : 0.125f;
    }
  } else {
    node->topo = 6;
  }
}

// The tag links the entry's path: <a href="PATH">NAME</a>, or the name
// alone when the link would not fit a tag.
void npFileVizTag(NPnode* node, const char* path, void* dataRef) {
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

int npFileViz(const char* folder, NPnode* parent, int counter, void* dataRef) {
  NPdata* data = npData(dataRef);
  NPosFindData* find = nposNewFindData(dataRef);
  if (!find) return counter;
  int result = nposFindFirstFile(find, folder, "*.*", dataRef);
  if (result < 0) npPostMsgf(kNPmsgWarn, dataRef, "warn 7503 - folder skipped, cannot read: %.200s", folder);

  size_t folderLength = std::strlen(folder);
  bool slash = folderLength > 0 && folder[folderLength - 1] == '/';
  for (bool more = result == 1; more; more = nposFindNextFile(find) != 0) {
    if (counter >= kNPfileVizEntryMax || data->map.nodeCount >= kNPnodeMax) break;
    const char* name = nposFindName(find);
    char path[kNPmaxPath];
    int n = std::snprintf(path, sizeof path, "%s%s%s", folder, slash ? "" : "/", name);
    if (n < 0 || n >= static_cast<int>(sizeof path)) {
      npPostMsgf(kNPmsgWarn, dataRef, "warn 7504 - path too long, skipped: %.120s", name);
      continue;
    }
    // A refused node means a capacity limit, which the tree code reports.
    NPnode* node = npNodeNew(kNodePin, parent, dataRef);
    if (!node) break;
    counter++;
    if (counter <= 12)
      std::printf("id: %7d level: %2d name: %.50s\n", node->id, node->branchLevel, name);
    else if (counter % 100 == 0)
      std::printf(".");

    bool isDir = nposFindIsDir(find) != 0;
    if (isDir)
      npStyleFolder(node);
    else
      npStyleFile(node, path, dataRef);
    npSetPaletteColor(node, node->colorIndex);
    npSetNodeTagOffset(node);
    npFileVizTag(node, path, dataRef);

    if (isDir && node->branchLevel < kNPfileVizLevelMax) npFileViz(path, node, counter, dataRef);
  }
  nposFindClose(find, dataRef);
  return counter;
}

int npFileVizCommand(const char* folder, void* dataRef) {
  NPdata* data = npData(dataRef);
  const char* start = folder ? folder : data->io.appPath;
  if (!nposIsDir(start)) {
    npPostMsgf(kNPmsgWarn, dataRef, "warn 7505 - FileViz needs a folder: %.200s", start);
    return 0;
  }
  npPostMsg("Building FileViz Directory Tree", kNPmsgStatus, dataRef);
  int before = data->map.nodeCount;
  int firstRoot = data->map.nodeRootCount;
  npFileViz(start, nullptr, 0, dataRef);
  std::printf("\n");
  int made = data->map.nodeCount - before;
  // The new tree becomes current, so the camera turns to it.
  if (data->map.nodeRootCount > firstRoot) {
    npSelectNode(data->map.node[firstRoot], dataRef);
    npUpdateCamTarget(dataRef);
  }
  npPostMsg("FileViz Done!", kNPmsgStatus, dataRef);
  npPostMsgf(kNPmsgStatus, dataRef, "FileViz: %d nodes from %.200s", made, start);
  return made;
}
