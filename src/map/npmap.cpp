// The parameter map: the constant tables, the target binding and lookups.
//
// Sections: types · constant tables · target binding · building · lookups ·
// value text.
#include "map/npmap.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/npdata.h"
#include "scene/npnode.h"

//------------------------------------------------------------------------------
// Types

namespace {

// What an item's valuePtr is bound to when the lists are built.
enum NPtarget {
  // No storage behind the item: npMapTarget gives a null pointer and size 0, so reading yields
  // empty text for a plain number type and npMapSetValue refuses the write.
  kTgtNone,
  kTgtAlphaMode,
  // The whole colour. The four channel targets below point into the same storage, so a write
  // through one item shows up in the others.
  kTgtBackground,
  kTgtBackgroundR,
  kTgtBackgroundG,
  kTgtBackgroundB,
  kTgtBackgroundA,
  kTgtFullscreen,
  kTgtWindowSize,
  kTgtPosition,
  kTgtHudLevel,
  kTgtSubsample,
  kTgtCullMode,
  kTgtLodMode,
  kTgtLodPixels,
  kTgtTool,
  kTgtCamMode,
  kTgtPickMode,
  kTgtDbHostIP,
  kTgtDbUser,
  kTgtDbPassword,
  kTgtDbType,
  kTgtOscTxIP,
  kTgtOscRxIP,
  kTgtOscTxPort,
  kTgtOscRxPort,
  kTgtBrowserURL,
  kTgtGitRepo,
  kTgtGlobalsCount,
  kTgtNodeList,
  // One int shared by all command items.
  kTgtCmdSlot,
  kTgtGridScaleZ,
  kTgtOscCount
};

// A row of the globals table. It has no item id and no permissions, because npInitMap derives both
// from the row's position and element id.
struct NPglobalRow {
  const char* mapPath;
  const char* element;
  int type;
  const char* tag;
  int elementId;
  const char* label;
  NPtarget target;
};

// A row of the OSC table. oscTag is the tag of the message and tag that of the bound value, and
// the two may differ: /3/xy carries "ff" but is bound to a colour of "ffff". Setting a value
// checks against tag, not oscTag.
struct NPoscRow {
  const char* address;
  const char* oscTag;
  const char* mapPath;
  const char* element;
  int elementId;
  int itemId;
  int permissions;
  int type;
  const char* tag;
  NPtarget target;
  const char* name;
  const char* desc;
};

//------------------------------------------------------------------------------
// Constant tables

const NPmapTypeRow kNPmapTypeRows[] = {
    {kNPmapNull, "null", ""},
    {kNPmapGlobals, "globals", "Accesses global map elements"},
    {kNPmapNode, "node", "Scene Graph tree Node element"},
    {kNPmapTag, "tag", "Text Tag"},
    {kNPmapChMap, "channel", "Channel maps tracks to nodes, globals & commands"},
    {kNPmapTrack, "track", "Tracks animate the scene using files or live IO"},
    {kNPmapGL, "gl", "OpenGL context specific parameters"},
    {kNPmapCSV, "csv", "CSV table descriptor"},
    {kNPmapJSON, "json", "JSON data descriptor"},
    {kNPmapModels, "models", "Models data descriptor"},
    {kNPmapTextures, "textures", "Textures data descriptor"},
    {kNPmapCount, "count", "Item count for this list"},
};

// A descriptive list handed out by npValueTypeCatalogue. The conversions below do not consult it,
// so a type added here also needs its cases in npMapScalarCount, npMapScalarKind and
// npMapValueToText before its values can be read and written by type code.
const NPvalueTypeRow kNPvalueTypes[] = {
    {29, "float", "openGL float"},
    {30, "int", "C int"},
    {34, "ubyte", "C ubyte"},
    {32, "bool", "C ubyte boolean"},
    {50, "GLboolean", "openGL boolean"},
    {51, "GLubyte", "openGL ubyte"},
    {52, "GLint", "openGL int"},
    {53, "GLfloat", "openGL float"},
    {43, "NPfloatXYZA", "openGL float x,y,z,angle"},
    {44, "NPfloatXYZS", "openGL x,y,z,scaler"},
    {48, "NPfloatRGBA", "openGL float r,g,b,a"},
    {47, "NPfloatRGB", "openGL float r,g,b"},
    {39, "NPintXYZ", "C int x,y,z"},
    {46, "NPubyteRGBA", "openGL ubyte r,g,b,a"},
    {37, "NPboolXYZS", "openGL boolean angle,x,y,z"},
    {36, "NPboolXYZ", "openGL boolean x,y,z"},
    {41, "NPfloatXY", "openGL float x,y"},
    {42, "NPfloatXYZ", "openGL float x,y,z"},
};

// Row 0 must stay the null item, and the item_count row must stay last, since npCountItems stops
// at it. Lookups take the first match, so row order decides between equal element names.
const NPglobalRow kNPglobalRows[] = {
    {"np", "null", 30, "i", kNPelementNull, "null", kTgtNone},
    {"np_gl", "alpha_mode", 30, "i", 142, "Transparency Mode", kTgtAlphaMode},
    {"np_gl", "background_rgba", 48, "ffff", 145, "Background Color", kTgtBackground},
    {"np_gl", "fullscreen", 30, "i", 144, "", kTgtFullscreen},
    {"np_gl", "window_size_xy", 38, "ii", 154, "", kTgtWindowSize},
    {"np_gl", "position_xy", 38, "ii", 113, "", kTgtPosition},
    {"np_gl", "hud_level", 30, "i", 157, "HUD mode level", kTgtHudLevel},
    {"np_gl", "subsample", 30, "i", 150, "Subsample nodes", kTgtSubsample},
    {"np_gl", "cull_mode", 30, "i", 151, "Skip trees outside the view", kTgtCullMode},
    {"np_gl", "lod_mode", 30, "i", 152, "Level of detail", kTgtLodMode},
    {"np_gl", "lod_pixels", 29, "f", 153, "Level of detail size in pixels", kTgtLodPixels},
    {"np_mouse", "tool", 30, "i", 184, "Tool selected", kTgtTool},
    {"np_mouse", "cam_mode", 30, "i", 183, "Mouse Camera Mode", kTgtCamMode},
    {"np_mouse", "pick_mode", 30, "i", 182, "Mouse Pick Mode", kTgtPickMode},
    {"np_db", "host_ip", 49, "s", 159, "Host IP address", kTgtDbHostIP},
    {"np_db", "user", 49, "s", 160, "Username", kTgtDbUser},
    {"np_db", "password", 49, "s", 161, "Password", kTgtDbPassword},
    {"np_db", "db_type", 49, "s", 162, "Database Type", kTgtDbType},
    {"np_osc", "tx_ip", 49, "s", 163, "Transmit IP", kTgtOscTxIP},
    {"np_osc", "rx_ip", 49, "s", 164, "Receive IP", kTgtOscRxIP},
    {"np_osc", "tx_port", 30, "i", 165, "TX Port", kTgtOscTxPort},
    {"np_osc", "rx_port", 30, "i", 166, "RX Port", kTgtOscRxPort},
    {"np_browser", "url", 49, "s", 167, "Browser URL", kTgtBrowserURL},
    {"np_git", "repo", 49, "s", 168, "GitViz User/Repo Name", kTgtGitRepo},
    {"np_globals", "item_count", 30, "i", kNPelementItemCount, "Item count for this table", kTgtGlobalsCount},
};

// Command items: element id 4349, item id the command code, one int in the slot.
#define NP_CMD(address, element, code) \
  {address, "f", "np_cmd", element, kNPelementCmd, code, 0, 1, "i", kTgtCmdSlot, "", ""}
// A float item bound to one channel of the background colour. Many addresses may drive the same
// channel, and the last write stands.
#define NP_BACK(address, element, id, target) \
  {address, "f", "np_gl", element, id, 1, 0, 29, "f", target, "", ""}
constexpr const char* kNPwholeScene = "applies to entire scene";

// Row 0 is the null item and the last row ends the list. Lookups return the first match, so among
// rows that share an address or an element name the earlier one is found. Rows with an empty
// address can be found by element name.
const NPoscRow kNPoscRows[] = {
    {"/np/null", "i", "osc", "null", kNPelementNull, 0, 0, 30, "i", kTgtNone, "", ""},
    {"/np/gl/1/alpha_mode", "f", "np_gl", "alpha_mode", 142, 1, 0, 30, "i", kTgtAlphaMode, "", ""},
    {"/np/gl/1/color_rgba", "ffff", "np_gl", "color_rgba", 145, 1, 0, 48, "ffff", kTgtBackground,
     "Background Color", ""},
    {"/np/gl/1/color_r", "f", "np_gl", "color_r", 146, 1, 0, 29, "f", kTgtBackgroundR, "Background Color R", ""},
    {"/np/gl/1/color_g", "f", "np_gl", "color_g", 147, 1, 0, 29, "f", kTgtBackgroundG, "Background Color G", ""},
    {"/np/gl/1/color_b", "f", "np_gl", "color_b", 148, 1, 0, 29, "f", kTgtBackgroundB, "Background Color B", ""},
    {"/np/gl/1/color_a", "f", "np_gl", "color_a", 149, 1, 0, 29, "f", kTgtBackgroundA, "Background Color A", ""},
    {"/np/node/42/record_id", "i", "np_node", "record_id", 104, 1, 1, 30, "i", kTgtNodeList, "", ""},
    {"/np/node/*/tag_id", "i", "np_node", "tag_id", 15, 0, 1, 30, "i", kTgtNodeList, "", ""},
    {"/np/node/*/tag_name", "s", "np_node", "tag_name", 16, 1, 1, 49, "s", kTgtNodeList, "",
     "redirect: /np/tag/[../node/*/tag_id]/name"},
    {"/np/node/*/tag_desc", "s", "np_node", "tag_desc", 17, 1, 1, 49, "s", kTgtNodeList, "", ""},
    {"/mrmr/textinput/7/kv-Pocket", "s", "np_browser", "/np/browser/1/url", 167, 1, 0, 49, "s", kTgtBrowserURL, "",
     ""},
    {"/np/cmd/context_next", "f", "np_cmd", "context_next", 4350, 4350, 0, 1, "i", kTgtCmdSlot, "", ""},
    {"", "f", "np_cmd", "context_id", 4351, 4351, 0, 1, "i", kTgtCmdSlot, "", ""},
    {"", "f", "np_cmd", "user_focus", 4352, 4352, 0, 1, "i", kTgtCmdSlot, "", ""},
    {"/1/fader4", "f", "np_node", "root_grid_scale_z", 2, 0, 0, 29, "f", kTgtGridScaleZ, "", kNPwholeScene},
    {"/1/toggle4", "f", "np_cmd", "select_all", kNPelementCmd, 4262, 0, 1, "i", kTgtCmdSlot, "", kNPwholeScene},
    {"/2/toggle4", "f", "np_cmd", "select_all", kNPelementCmd, 4262, 0, 1, "i", kTgtCmdSlot, "", kNPwholeScene},
    {"/3/toggle4", "f", "np_cmd", "select_all", kNPelementCmd, 4262, 0, 1, "i", kTgtCmdSlot, "", kNPwholeScene},
    {"/4/toggle4", "f", "np_cmd", "select_all", kNPelementCmd, 4262, 0, 1, "i", kTgtCmdSlot, "", kNPwholeScene},
    NP_CMD("/2/push1", "increase_x", 4254),
    NP_CMD("/2/push2", "decrease_x", 4261),
    NP_CMD("/2/push3", "increase_y", 4255),
    NP_CMD("/2/push4", "decrease_y", 4257),
    NP_CMD("/2/push5", "increase_z", 4314),
    NP_CMD("/2/push6", "decrease_z", 4313),
    NP_CMD("/2/push7", "fullscreen", 4344),
    NP_CMD("/2/push8", "rotate_y_right", 4324),
    NP_CMD("/2/push9", "rotate_x_up", 4319),
    NP_CMD("/2/push10", "rotate_x_down", 4312),
    NP_CMD("/2/push11", "rotate_z_ccw", 4327),
    NP_CMD("/2/push12", "rotate_z_cw", 4318),
    NP_CMD("/2/push13", "new", 4244),
    NP_CMD("/2/push14", "topo", 4337),
    NP_CMD("/2/push15", "geometry", 4335),
    NP_CMD("/2/push16", "delete", 4245),
    NP_CMD("/2/push16", "zoom_in", 4302),
    {"/mrmr/textinput/7/kv-Pocket", "s", "np_browser", "/np/browser/1/url", 167, 1, 0, 49, "s", kTgtBrowserURL, "",
     ""},
    {"/mrmr/textinput/7", "s", "osc_np", "/np/browser/1/url", 167, 1, 0, 49, "s", kTgtBrowserURL, "", ""},
    // Type and element id are exchanged relative to the other browser items.
    {"/np/io/browser_url", "s", "np_globals", "browser_url", 49, 1, 0, 167, "s", kTgtBrowserURL, "", ""},
    {"/3/xy", "ff", "np_gl", "back_color_rgba", 145, 1, 0, 48, "ffff", kTgtBackground, "", ""},
    NP_BACK("/1/fader1", "back_color_r", 146, kTgtBackgroundR),
    NP_BACK("/1/fader2", "back_color_g", 147, kTgtBackgroundG),
    NP_BACK("/1/fader3", "back_color_b", 148, kTgtBackgroundB),
    NP_BACK("/AFF/Frustration", "back_color_b", 148, kTgtBackgroundB),
    NP_BACK("/AFF/Engaged/Bored", "back_color_b", 148, kTgtBackgroundB),
    NP_BACK("/AFF/Excitement", "back_color_g", 147, kTgtBackgroundG),
    NP_BACK("/AFF/Excitement Long Term", "back_color_b", 148, kTgtBackgroundB),
    NP_BACK("/AFF/Meditation", "back_color_r", 146, kTgtBackgroundR),
    NP_BACK("/EXP/WINK_LEFT", "back_color_r", 148, kTgtBackgroundR),
    NP_BACK("/EXP/WINK_RIGHT", "back_color_g", 148, kTgtBackgroundG),
    NP_BACK("/EXP/BLINK", "back_color_b", 148, kTgtBackgroundB),
    NP_BACK("/EXP/LEFT_LID", "back_color_r", 148, kTgtBackgroundR),
    NP_BACK("/EXP/RIGHT_LID", "back_color_g", 148, kTgtBackgroundG),
    NP_BACK("/EXP/HORIEYE", "back_color_r", 146, kTgtBackgroundR),
    NP_BACK("/EXP/VERTEYE", "back_color_g", 147, kTgtBackgroundG),
    NP_BACK("/EXP/SMILE", "back_color_b", 148, kTgtBackgroundB),
    NP_BACK("/EXP/CLENCH", "back_color_r", 148, kTgtBackgroundR),
    NP_BACK("/EXP/LAUGH", "back_color_g", 148, kTgtBackgroundG),
    NP_BACK("/EXP/SMIRK_LEFT", "back_color_b", 148, kTgtBackgroundB),
    NP_BACK("/EXP/SMIRK_RIGHT", "back_color_r", 148, kTgtBackgroundR),
    NP_BACK("/EXP/FURROW", "back_color_g", 148, kTgtBackgroundG),
    NP_BACK("/EXP/EYEBROW", "back_color_b", 148, kTgtBackgroundB),
    {"/np/map/osc/item_count", "i", "osc", "item_count", kNPelementItemCount, 0, 1, 30, "i", kTgtOscCount,
     "Map item count", "designates end of list"},
};
#undef NP_CMD
#undef NP_BACK

constexpr int kNPmapTypeRowCount = sizeof kNPmapTypeRows / sizeof kNPmapTypeRows[0];
constexpr int kNPglobalRowCount = sizeof kNPglobalRows / sizeof kNPglobalRows[0];
constexpr int kNPoscRowCount = sizeof kNPoscRows / sizeof kNPoscRows[0];
// The counts leave out the closing item_count row, hence the plus one: 25 global rows make 24
// items. Adding a row without raising the matching constant stops the build.
static_assert(kNPglobalRowCount == kNPmapGlobalsCount + 1);
static_assert(kNPoscRowCount == kNPmapOscCount + 1);

//------------------------------------------------------------------------------
// Target binding

// The database host the np_db items name. It is the current host when the
// map is built; later changes of the current host do not re-bind.
NPdbHost* npMapDbHost(NPdata* data) { return data->io.db.host[1]; }

// The main grid of the default scene, the one root that carries the scene.
NPnode* npMapMainGrid(NPdata* data) {
  NPmap& map = data->map;
  // Without a main grid the result is null, and the root_grid_scale_z item is then built without a
  // target. The grid has to be in place before npInitMap for that item to work.
  return map.nodeRootCount > kNProotGrid && map.node ? map.node[kNProotGrid] : nullptr;
}

// Returns the field's address and stores its size in bytes. Taking the field by reference keeps a
// char array from decaying to a pointer, so the size is that of the whole buffer, which
// npMapSetValue later uses as its limit for text.
template <typename T>
void* npBind(T& field, int* size) {
  *size = static_cast<int>(sizeof field);
  return &field;
}

// Turns a target into the address and byte size an item keeps. This happens once per item while
// the lists are built, so an item stays tied to the object that was current then, until the next
// npInitMap.
void* npMapTarget(NPtarget target, NPdata* data, int* size) {
  NPio& io = data->io;
  NPgl& gl = io.gl;
  *size = 0;
  // There is no default case, so a compiler that warns about unhandled enum values can point out a
  // new target that has no binding here.
  switch (target) {
    case kTgtNone: return nullptr;
    case kTgtAlphaMode: return npBind(gl.alphaMode, size);
    case kTgtBackground: return npBind(io.backgroundRGBA, size);
    case kTgtBackgroundR: return npBind(io.backgroundRGBA.r, size);
    case kTgtBackgroundG: return npBind(io.backgroundRGBA.g, size);
    case kTgtBackgroundB: return npBind(io.backgroundRGBA.b, size);
    case kTgtBackgroundA: return npBind(io.backgroundRGBA.a, size);
    case kTgtFullscreen: return npBind(gl.fullscreen, size);
    case kTgtWindowSize: return npBind(gl.windowSize, size);
    case kTgtPosition: return npBind(gl.position, size);
    case kTgtHudLevel: return npBind(gl.hud.console.level, size);
    case kTgtSubsample: return npBind(gl.subsample, size);
    case kTgtCullMode: return npBind(gl.cullMode, size);
    case kTgtLodMode: return npBind(gl.lodMode, size);
    case kTgtLodPixels: return npBind(gl.lodPixels, size);
    case kTgtTool: return npBind(io.mouse.tool, size);
    case kTgtCamMode: return npBind(io.mouse.camMode, size);
    case kTgtPickMode: return npBind(io.mouse.pickMode, size);
    // The four database items dereference host[1], so that host must exist before the lists are
    // built.
    case kTgtDbHostIP: return npBind(npMapDbHost(data)->ip, size);
    case kTgtDbUser: return npBind(npMapDbHost(data)->user, size);
    case kTgtDbPassword: return npBind(npMapDbHost(data)->password, size);
    case kTgtDbType: return npBind(npMapDbHost(data)->type, size);
    case kTgtOscTxIP: return npBind(io.osc.txIP, size);
    case kTgtOscRxIP: return npBind(io.osc.rxIP, size);
    case kTgtOscTxPort: return npBind(io.osc.txPort, size);
    case kTgtOscRxPort: return npBind(io.osc.rxPort, size);
    case kTgtBrowserURL: return npBind(io.urlTemplate, size);
    case kTgtGitRepo: return npBind(io.gitvizRepo, size);
    // The address is taken while the count is still 0. npInitMap stores the real count afterwards,
    // and the item shows it because it holds a pointer, not a copy.
    case kTgtGlobalsCount: return npBind(data->map.mapItemCount[1], size);
    // The pointer leads to the array of root nodes, not to a single value. Size 0 marks that, and
    // npMapSetValue refuses such an item even though its pointer is set.
    case kTgtNodeList: *size = 0; return data->map.node;
    // The slot does not tell which command was meant; that is in the item's itemId, for example
    // 4262 for select_all.
    case kTgtCmdSlot: return npBind(data->ctrl.cmdSlot, size);
    case kTgtGridScaleZ: {
      NPnode* grid = npMapMainGrid(data);
      return grid ? npBind(grid->scale.z, size) : nullptr;
    }
    case kTgtOscCount: return npBind(data->map.mapItemCount[2], size);
  }
  // Reached only with a value outside the enum; the size is still the 0 set at the top.
  return nullptr;
}

// Null is copied as empty text. Text longer than the field is cut and still terminated, so size
// must be the full size of dst.
void npCopyText(char* dst, int size, const char* src) {
  std::snprintf(dst, static_cast<size_t>(size), "%s", src ? src : "");
}

// Fills the fields that both lists share. The OSC fields, name and desc are left empty here, and
// npInitMap adds them for the OSC list only.
void npFillItem(NPmapItem* item, NPtarget target, int type, int elementId, int permissions, const char* mapPath,
                int itemId, const char* element, const char* tag, const char* label, NPdata* data) {
  // Clearing comes first because the fields not set below must read as empty. npMapOscItem depends
  // on it: the globals have empty addresses only because of this.
  std::memset(item, 0, sizeof *item);
  item->valuePtr = npMapTarget(target, data, &item->valueSize);
  item->type = type;
  item->elementId = elementId;
  item->permissions = permissions;
  npCopyText(item->mapPath, sizeof item->mapPath, mapPath);
  item->itemId = itemId;
  npCopyText(item->element, sizeof item->element, element);
  npCopyText(item->typeTag, sizeof item->typeTag, tag);
  npCopyText(item->label, sizeof item->label, label);
}

// Counts the items ahead of the closing one. There is no other limit, so the list must contain an
// item with kNPelementItemCount, which the last row of both tables provides.
int npCountItems(const NPmapItem* list) {
  int n = 0;
  while (list[n].elementId != kNPelementItemCount) n++;
  return n;
}

// Lets callers pass null for the data; the reference from npGetDataRef is used then.
NPdata* npMapData(NPdata* dataRef) { return dataRef ? dataRef : npGetDataRef(); }

}  // namespace

//------------------------------------------------------------------------------
// Building

const NPvalueTypeRow* npValueTypeCatalogue(int* count) {
  // The count is optional. The rows are the constant table itself, so the caller must not free
  // them.
  if (count) *count = static_cast<int>(sizeof kNPvalueTypes / sizeof kNPvalueTypes[0]);
  return kNPvalueTypes;
}

// Builds the three lists from the constant tables and binds each item to its setting. It may be
// called again to bind anew, but that frees the old lists, so item pointers taken earlier become
// invalid. The database hosts must be set up before, and the root nodes too if the grid item is to
// be bound.
void npInitMap(NPdata* dataRef) {
  NPdata* data = npMapData(dataRef);
  NPmap& map = data->map;
  npFreeMapLists(data);

  auto* types = static_cast<NPmapTypeRow*>(npMalloc(kNPmallocMapItem, sizeof kNPmapTypeRows, data));
  if (types) {
    // Copies the rows but not their strings: the name pointers still lead to the constant table,
    // so freeing the list later means freeing just this one block.
    std::memcpy(types, kNPmapTypeRows, sizeof kNPmapTypeRows);
    int n = 0;
    while (types[n].code != kNPmapCount) n++;
    // The number of rows ahead of the count row, 11 with the present table. If the allocation
    // failed, the count stays at the 0 that npFreeMapLists left, and the other lists are still
    // built.
    map.mapItemCount[0] = n;
  }
  map.mapTypes = types;

  auto* globals = static_cast<NPmapItem*>(npMalloc(kNPmallocMapItem, sizeof(NPmapItem) * kNPglobalRowCount, data));
  if (globals) {
    for (int i = 0; i < kNPglobalRowCount; i++) {
      const NPglobalRow& r = kNPglobalRows[i];
      // Only the closing count row gets permissions 1, the same value its counterpart has in the
      // OSC table. The null row gets item id 0 and the rest 1.
      npFillItem(&globals[i], r.target, r.type, r.elementId, r.elementId == kNPelementItemCount ? 1 : 0, r.mapPath,
                 i == 0 ? 0 : 1, r.element, r.tag, r.label, data);
    }
    map.mapItemCount[1] = npCountItems(globals);
  }
  map.mapGlobals = globals;

  auto* osc = static_cast<NPmapItem*>(npMalloc(kNPmallocMapItem, sizeof(NPmapItem) * kNPoscRowCount, data));
  if (osc) {
    for (int i = 0; i < kNPoscRowCount; i++) {
      const NPoscRow& r = kNPoscRows[i];
      NPmapItem* item = &osc[i];
      // The label is "osc" for the whole list; a row's own wording goes into name and desc.
      npFillItem(item, r.target, r.type, r.elementId, r.permissions, r.mapPath, r.itemId, r.element, r.tag, "osc",
                 data);
      // These fields must be set after npFillItem, which clears the whole item.
      npCopyText(item->oscAddress, sizeof item->oscAddress, r.address);
      npCopyText(item->oscTypeTag, sizeof item->oscTypeTag, r.oscTag);
      npCopyText(item->name, sizeof item->name, r.name);
      npCopyText(item->desc, sizeof item->desc, r.desc);
    }
    map.mapItemCount[2] = npCountItems(osc);
  }
  map.mapOsc = osc;

  std::printf("\nGlobals Map itemCount: %d\n", globals ? map.mapItemCount[1] : 0);
  std::printf("OSC Map itemCount: %d\n", osc ? map.mapItemCount[2] : 0);
}

// Safe to repeat, since the pointers are null afterwards and freeing null does nothing. With the
// counts at 0 too, the list functions report empty lists until the next npInitMap.
void npFreeMapLists(NPdata* dataRef) {
  NPmap& map = npMapData(dataRef)->map;
  std::free(map.mapTypes);
  std::free(map.mapGlobals);
  std::free(map.mapOsc);
  map.mapTypes = nullptr;
  map.mapGlobals = nullptr;
  map.mapOsc = nullptr;
  for (int& c : map.mapItemCount) c = 0;
}

// The count leaves out the closing item_count entry, which is still there at index count. The list
// belongs to the map and lasts until it is freed or rebuilt.
const NPmapItem* npMapGlobals(int* count, NPdata* dataRef) {
  NPmap& map = npMapData(dataRef)->map;
  if (count) *count = map.mapGlobals ? map.mapItemCount[1] : 0;
  return map.mapGlobals;
}

// Same terms as npMapGlobals: list[count] is the closing entry, and a missing list gives null and
// 0.
const NPmapItem* npMapOscList(int* count, NPdata* dataRef) {
  NPmap& map = npMapData(dataRef)->map;
  if (count) *count = map.mapOsc ? map.mapItemCount[2] : 0;
  return map.mapOsc;
}

//------------------------------------------------------------------------------
// Lookups

const NPmapItem* npMapElementItem(const char* element, NPdata* dataRef) {
  // Searches the globals first, so a name found in both lists, such as alpha_mode, gives the
  // global item. The closing entries lie outside both loops, so item_count is not found by name.
  // Names that agree in their first kNPmapCompareMax characters count as equal.
  if (!element) return nullptr;
  int count = 0;
  const NPmapItem* globals = npMapGlobals(&count, dataRef);
  for (int i = 0; globals && i < count; i++)
    if (std::strncmp(element, globals[i].element, kNPmapCompareMax) == 0) return &globals[i];
  const NPmapItem* osc = npMapOscList(&count, dataRef);
  // Starts at 1 to skip the OSC null item; the name "null" is already answered by the first
  // global.
  for (int i = 1; osc && i < count; i++)
    if (std::strncmp(element, osc[i].element, kNPmapCompareMax) == 0) return &osc[i];
  return nullptr;
}

// Null can mean an unknown element or a known one without a target. Callers that must tell them
// apart, or need the type or size, should use npMapElementItem.
void* npMapElementPtr(const char* element, NPdata* dataRef) {
  const NPmapItem* item = npMapElementItem(element, dataRef);
  return item ? item->valuePtr : nullptr;
}

const NPmapItem* npMapOscItem(const char* address, NPdata* dataRef) {
  if (!address) return nullptr;
  int count = 0;
  // Globals have empty addresses: only an empty address could match them.
  const NPmapItem* globals = npMapGlobals(&count, dataRef);
  // An empty address stops at the null item, the first global, so the OSC rows with empty
  // addresses are not reached this way.
  for (int i = 0; globals && i <= count; i++)
    if (std::strncmp(address, globals[i].oscAddress, kNPmapCompareMax) == 0) return &globals[i];
  const NPmapItem* osc = npMapOscList(&count, dataRef);
  // Runs up to and including index count, unlike the element lookup, so that the closing entry
  // answers to /np/map/osc/item_count.
  for (int i = 0; osc && i <= count; i++)
    if (std::strncmp(address, osc[i].oscAddress, kNPmapCompareMax) == 0) return &osc[i];
  // An address without a match is reported before null is returned, so calling this merely to test
  // an address has a side effect.
  npMapOscUnknown(address);
  return nullptr;
}

const char* npMapTypeName(int mapType, NPdata* dataRef) {
  NPmap& map = npMapData(dataRef)->map;
  // Starts at 1, so the null type counts as unknown and posts the error. The upper bound is
  // inclusive, which lets the count row's own name be found.
  for (int i = 1; map.mapTypes && i <= map.mapItemCount[0]; i++)
    if (map.mapTypes[i].code == mapType) return map.mapTypes[i].name;
  npPostMsg(" err 4427 - unknown mapType", kNPmsgErr, dataRef);
  return nullptr;
}

int npMapTypeFromHeader(const char* headerText, NPdata* dataRef) {
  // Returns 0 silently for a header that is not native, and 0 with a message for one that starts
  // with np_ but has an unknown word.
  if (!headerText || std::strncmp(headerText, "np_", 3) != 0) return 0;
  const char* word = headerText + 3;
  struct Prefix { const char* text; int code; };
  static const Prefix kPrefixes[] = {
      {"_id", 1},
      {"globals_id", kNPmapGlobals},
      {"node_id", kNPmapNode},
      {"tag_id", kNPmapTag},
      {"map_id", kNPmapCSV},
      {"osc_id", kNPmapOSC},
      {"json_id", kNPmapJSON},
      {"snmp_id", kNPmapSNMP},
      {"kml_id", kNPmapKML},
      {"xml_id", kNPmapXML},
  };
  // Only the start of the word is compared, so the remaining columns may follow: "np_node_id,type"
  // leaves "node_id,type" and gives kNPmapNode. No entry is the beginning of another, so their
  // order does not matter.
  for (const Prefix& p : kPrefixes)
    if (std::strncmp(word, p.text, std::strlen(p.text)) == 0) return p.code;
  // The word runs on to the end of the header text, so only its first 20 characters go into the
  // message.
  npPostMsgf(kNPmsgErr, dataRef, "err 7822 - unknown native mapType: %.20s...", word);
  return 0;
}

//------------------------------------------------------------------------------
// Value text

int npMapScalarCount(const NPmapItem* item) {
  // How many values the item's storage holds, which sets the number of comma-separated fields read
  // and written. An unbound item has 0, and that keeps the loops of both conversions away from a
  // null pointer.
  if (!item || !item->valuePtr) return 0;
  switch (item->type) {
    case kNPcmdTrigger:
    case kNPfloat:
    case kNPint:
    case kNPcharArray: return 1;
    case kNPintXY:
    case kNPfloatXYtype: return 2;
    case kNPintXYZtype:
    case kNPfloatXYZtype: return 3;
    case kNPubyteRGBAtype:
    case kNPfloatRGBAtype: return 4;
    default: {
      // A code without storage of its own: the tag spells the storage.
      int n = static_cast<int>(strnlen(item->typeTag, sizeof item->typeTag));
      // A single letter other than i, f or s makes the storage unknown, and the item then has no
      // values at all.
      for (int k = 0; k < n; k++)
        if (item->typeTag[k] != 'i' && item->typeTag[k] != 'f' && item->typeTag[k] != 's') return 0;
      // Text is one value however long it is. The browser_url row, with type 167 and tag "s",
      // therefore comes out as one string.
      return item->typeTag[0] == 's' ? 1 : n;
    }
  }
}

// Tells how value k is stored: i int, f float, b byte, s text. Reading and writing both choose
// their pointer cast by it, so it must agree with the bound field's real type. An index outside
// the item's count gives 0.
char npMapScalarKind(const NPmapItem* item, int k) {
  if (k < 0 || k >= npMapScalarCount(item)) return 0;
  switch (item->type) {
    case kNPcmdTrigger:
    case kNPint:
    case kNPintXY:
    case kNPintXYZtype: return 'i';
    case kNPfloat:
    case kNPfloatXYtype:
    case kNPfloatXYZtype:
    case kNPfloatRGBAtype: return 'f';
    case kNPubyteRGBAtype: return 'b';
    case kNPcharArray: return 's';
    default: return item->typeTag[k];
  }
}

// The buffer must hold kNPmapValueTextMax characters. Two ints 800 and 600 give "800,600", and a
// float 0.5 gives "0.500000". A null item, or an unbound one of a type that gets past the switch,
// gives empty text.
char* npMapValueToText(char* buffer, const NPmapItem* item, NPdata*) {
  if (!buffer) return buffer;
  buffer[0] = '\0';
  if (!item) return buffer;
  switch (item->type) {
    case kNPcmdTrigger:
      std::snprintf(buffer, kNPmapValueTextMax, "1");
      return buffer;
    case kNPfloat: case kNPint: case kNPintXY: case kNPintXYZtype: case kNPfloatXYtype:
    case kNPfloatXYZtype: case kNPubyteRGBAtype: case kNPfloatRGBAtype: case kNPcharArray:
      break;
    // Types without a case above get a fixed text, even where the tag would tell npMapScalarCount
    // their storage.
    default:
      std::snprintf(buffer, kNPmapValueTextMax, "22");
      return buffer;
  }
  int count = npMapScalarCount(item);
  int used = 0;
  // snprintf returns the length it would have needed, so used can pass the limit when text is cut.
  // The loop condition then ends the loop before left turns zero or negative and is taken for a
  // huge size.
  for (int k = 0; k < count && used < kNPmapValueTextMax; k++) {
    const char* sep = k ? "," : "";
    int left = kNPmapValueTextMax - used;
    const void* v = item->valuePtr;
    switch (npMapScalarKind(item, k)) {
      case 'i': used += std::snprintf(buffer + used, left, "%s%d", sep, static_cast<const int*>(v)[k]); break;
      case 'f': used += std::snprintf(buffer + used, left, "%s%f", sep, static_cast<const float*>(v)[k]); break;
      case 'b': used += std::snprintf(buffer + used, left, "%s%d", sep, static_cast<const uint8_t*>(v)[k]); break;
      case 's':
        // The precision stops the read at the end of the field even if no terminator is found
        // there.
        used += std::snprintf(buffer + used, left, "%.*s", item->valueSize, static_cast<const char*>(v));
        break;
      default: break;
    }
  }
  return buffer;
}

namespace {

// One number of a value: optional blanks, then the whole field up to the
// comma or the end must be the number; with trailing, text after the number
// is allowed and *trailing tells whether there was any.
bool npParseScalar(const char* p, const char* end, char kind, double* out, bool* trailing = nullptr) {
  while (p < end && (*p == ' ' || *p == '\t')) p++;
  while (end > p && (end[-1] == ' ' || end[-1] == '\t')) end--;
  // An empty or blank field is an error, not a zero.
  if (p == end) return false;
  // std::from_chars does not accept a leading plus, so it is skipped here.
  if (*p == '+') p++;
  // Decides whether the number may end at stop. For "12px" the number ends before the p: without
  // trailing that is refused, with it 12 is accepted and *trailing becomes true.
  auto ends = [&](const char* stop) {
    if (trailing) *trailing = stop != end;
    return stop == end || trailing;
  };
  if (kind == 'f') {
    float f = 0;
    auto r = std::from_chars(p, end, f);
    // from_chars also reads "inf" and "nan", so the finite check is what keeps them out of the
    // settings.
    if (r.ec != std::errc() || !ends(r.ptr) || !std::isfinite(f)) return false;
    *out = f;
    return true;
  }
  // Parsed wider than an int so that the range check sees the true value: 256 for a byte is
  // refused instead of wrapping to 0. A double holds any 32-bit integer exactly, so passing the
  // result through *out loses nothing.
  long long v = 0;
  auto r = std::from_chars(p, end, v);
  if (r.ec != std::errc() || !ends(r.ptr)) return false;
  if (kind == 'b' ? (v < 0 || v > 255) : (v < INT32_MIN || v > INT32_MAX)) return false;
  *out = static_cast<double>(v);
  return true;
}

// ignored null: the whole value must be the item's; otherwise what follows
// the item's numbers is left out and *ignored tells whether anything was.
int npMapSetValue(const NPmapItem* item, const char* typeTag, const char* value, int valueLength, bool* ignored) {
  // Cleared before the first check and set again only once all values have parsed, so after a
  // refusal it reads false.
  if (ignored) *ignored = false;
  // Refuses unbound items, the closing count entries, which only npInitMap may change, and items
  // of size 0 such as the node list.
  if (!item || !item->valuePtr || item->elementId == kNPelementItemCount || item->valueSize <= 0)
    return kNPmapSetNoTarget;
  // The caller's tag must equal the item's value tag in full: "f" for an int item is refused, not
  // converted.
  if (!typeTag || std::strncmp(typeTag, item->typeTag, sizeof item->typeTag) != 0) return kNPmapSetTagMismatch;
  char first = typeTag[0];
  if (first != 'i' && first != 'f' && first != 's') return kNPmapSetBadTag;
  // A null value counts as empty text: it clears a string item and is a bad value for a number.
  if (!value) valueLength = 0;

  int count = npMapScalarCount(item);
  if (npMapScalarKind(item, 0) == 's') {
    // Leaves one byte for the terminator, so a field of 16 bytes takes 15 characters. Longer text
    // is cut and still reported as kNPmapSetOk, with *ignored left false. Commas are copied like
    // other characters.
    int n = valueLength < item->valueSize - 1 ? valueLength : item->valueSize - 1;
    char* dst = static_cast<char*>(item->valuePtr);
    if (n > 0) std::memcpy(dst, value, static_cast<size_t>(n));
    dst[n > 0 ? n : 0] = '\0';
    return kNPmapSetOk;
  }

  // Parse every scalar first, so a bad value leaves the setting untouched.
  double parsed[4] = {0, 0, 0, 0};
  // The array above has room for four values, the longest tag in the tables being "ffff". A longer
  // tag would need a larger array.
  const char* p = value;
  const char* end = value + valueLength;
  bool extra = false;
  // One pass per expected value, each taking the text up to the next comma. For a count of 4,
  // "1,2,3" fails in the third pass, where the comma is missing, and "1,2,3,4,5" shows its surplus
  // in the fourth, where one is still found.
  for (int k = 0; k < count; k++) {
    const char* comma = p;
    while (comma < end && *comma != ',') comma++;
    if (k == count - 1 && comma != end) {
      if (!ignored) return kNPmapSetBadValue;  // extra values
      extra = true;
    }
    if (k < count - 1 && comma == end) return kNPmapSetBadValue;   // missing values
    bool trailing = false;
    if (!npParseScalar(p, comma, npMapScalarKind(item, k), &parsed[k], ignored ? &trailing : nullptr))
      return kNPmapSetBadValue;
    // Text after any of the numbers counts, not just after the last one.
    extra = extra || trailing;
    p = comma + 1;
  }
  if (ignored) *ignored = extra;
  // Nothing can fail from here on, so a value of several parts is stored as a whole or not at all.
  // The casts to int and byte are exact because npParseScalar has checked the ranges.
  for (int k = 0; k < count; k++) {
    switch (npMapScalarKind(item, k)) {
      case 'i': static_cast<int*>(item->valuePtr)[k] = static_cast<int>(parsed[k]); break;
      case 'f': static_cast<float*>(item->valuePtr)[k] = static_cast<float>(parsed[k]); break;
      case 'b': static_cast<uint8_t*>(item->valuePtr)[k] = static_cast<uint8_t>(parsed[k]); break;
      default: break;
    }
  }
  return kNPmapSetOk;
}

}  // namespace

int npMapSetFromText(const NPmapItem* item, const char* typeTag, const char* value, int valueLength, NPdata*) {
  // The null selects the strict reading, where surplus values or text after a number refuse the
  // whole value.
  return npMapSetValue(item, typeTag, value, valueLength, nullptr);
}

int npMapSetFromFileText(const NPmapItem* item, const char* typeTag, const char* value, int valueLength,
                         bool* ignored, NPdata*) {
  // Stands in when the caller does not ask about ignored text, since passing null on would switch
  // to the strict reading.
  bool none = false;
  return npMapSetValue(item, typeTag, value, valueLength, ignored ? ignored : &none);
}
