/*
 * Sets up scene node records, describes their fields in tables, and offers small helpers for
 * colour, child lists, lookup and 4 x 4 matrices. A node first gets its general defaults from
 * InitNode, then one typed initialiser overrides some of them and, for most types, attaches a data
 * record. That order matters, because InitNode resets the type and clears the data pointer. The
 * node's ID must be set before the typed step, since the data records copy it.
 */
#include "scene/npnode.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/npdata.h"
#include "core/npmsgcodes.h"

// npPaletteIndex wraps with a literal 20, so the size here and the number there must change
// together.
const NPubyteRGBA kNPpalette[20] = {
    {50, 101, 101, 255}, {0, 255, 0, 255},     {255, 0, 0, 255},     {0, 0, 255, 255},
    {255, 255, 0, 255},  {152, 0, 255, 255},   {255, 168, 0, 255},   {0, 255, 255, 255},
    {255, 0, 255, 255},  {0, 153, 0, 255},     {185, 153, 102, 255}, {255, 180, 255, 255},
    {0, 152, 255, 255},  {185, 255, 0, 255},   {152, 0, 0, 255},     {127, 127, 127, 255},
    {127, 127, 255, 255}, {197, 82, 0, 255},   {0, 0, 0, 255},       {255, 255, 255, 255}};

// Value-type codes of the parameter map.
enum { kVtNode = 3, kVtFloat = 29, kVtInt = 30, kVtBool = 32, kVtIntXYZ = 39,
       // Stored in the third column of the element tables below, so the numbers are part of the
       // data those tables publish and not free to renumber.
       kVtFloatXYZ = 42, kVtFloatXYZS = 44, kVtUbyteRGBA = 46 };

// Each row holds an element ID, a field name, a value-type code and a description. IDs are shared
// between the tables: 54, 55 and 186 mean id, type and size in all four, and 100 means segments
// both here and for grids. npSetNodeElement tests IDs 81 and 88 as literals, so those rows must
// keep their numbers.
const NPelement kNPnodeElements[] = {
    {54, "id", kVtInt, "node ID"},
    {55, "type", kVtInt, "node type"},
    {56, "data", kVtInt, "node type specific data"},
    {57, "selected", kVtInt, "node currently selected"},
    {58, "parent_id", kVtNode, "parent node in a data tree"},
    {59, "branch_level", kVtInt, "branch depth on tree, 0 is root node"},
    {60, "child_id", kVtNode, "list ID of attached child nodes"},
    {61, "child_index", kVtInt, "specifies the current child"},
    {62, "child_count", kVtInt, "current number of children"},
    {63, "ch_input_id", kVtInt, "channel input maps tracks to node"},
    {64, "ch_output_id", kVtInt, "channel output maps node to tracks"},
    {65, "ch_last_updated", kVtInt, "last cycle channel was updated"},
    {66, "average", kVtInt, "averaging type applied to data"},
    {67, "sample", kVtInt, "the interval to be averaged"},
    {68, "aux_a", kVtIntXYZ, "node type specific parameters"},
    {69, "aux_b", kVtIntXYZ, "reserved for future use"},
    {70, "color_shift", kVtFloat, "color shift is akin to hue"},
    {71, "rotate_vec", kVtFloatXYZS, "rotation unit vector"},
    {72, "scale", kVtFloatXYZ, "scale node XYZ"},
    {73, "translate", kVtFloatXYZ, "position relative to parent node"},
    {74, "tag_offset", kVtFloatXYZ, "text tag offset relative to node center"},
    {75, "rotate_rate", kVtFloatXYZ, "angular velocity"},
    {76, "rotate", kVtFloatXYZ, "orienation such as heading, tilt, roll"},
    {77, "scale_rate", kVtFloatXYZ, "scale rate"},
    {78, "translate_rate", kVtFloatXYZ, "velocity vector"},
    {79, "translate_vec", kVtFloatXYZ, "user defined vector"},
    {80, "shader", kVtInt, "wire, flat, gouraud, phong"},
    {81, "geometry", kVtInt, "cube, sphere, pin, FFT mesh, etc"},
    {82, "line_width", kVtFloat, "draws lines, zero for off"},
    {83, "point_size", kVtFloat, "draws dots, zero for off"},
    {84, "ratio", kVtFloat, "geometry ratio, ie torus inner radius"},
    {85, "color_index", kVtInt, "specifies the color from the palette"},
    {86, "color", kVtUbyteRGBA, "color assigned to new data"},
    {87, "color_fade", kVtInt, "fades alpha of older data points"},
    {88, "texture_id", kVtInt, "GL texture ID"},
    {89, "hide", kVtBool, "hide the node, data stays active"},
    {90, "freeze", kVtBool, "freezes data and physics updates"},
    {91, "topo", kVtInt, "topography, cube, sphere, torus, etc"},
    {92, "facet", kVtInt, "topo face number"},
    {93, "auto_zoom", kVtIntXYZ, "scales node to fit screen"},
    {94, "trigger_hi", kVtIntXYZ, "trigger if high setpoint hit"},
    {95, "trigger_lo", kVtIntXYZ, "trigger if low setpoint hit"},
    {96, "set_hi", kVtFloatXYZ, "trigger high setpoint"},
    {97, "set_lo", kVtFloatXYZ, "trigger low setpoint"},
    {98, "proximity", kVtFloatXYZ, "radius used for proximity detection"},
    {99, "proximity_mode", kVtIntXYZ, "physics engine collision mode"},
    {100, "segments", kVtIntXYZ, "segment count, such as the grid"},
    {101, "tag_mode", kVtInt, "text tag display mode"},
    {102, "format_id", kVtInt, "translates values, used for labels"},
    {103, "table_id", kVtInt, "location of the records source table"},
    {104, "record_id", kVtInt, "record ID in the source table"},
    {186, "size", kVtInt, "node size in bytes"},
};
// Derived from the array, so adding a row updates the count by itself.
const int kNPnodeElementCount = sizeof(kNPnodeElements) / sizeof(kNPnodeElements[0]);

// IDs jump from 112 to 114 here, so a row has to be found by its ID and not by an offset from the
// first one.
const NPelement kNPcameraElements[] = {
    {54, "id", kVtInt, "node ID"},
    {55, "type", kVtInt, "node type"},
    {105, "format", kVtInt, "320p, 480i, 720p, 4K full app"},
    {106, "interlaced", kVtInt, "interlaced field order"},
    {107, "stereo_3d", kVtInt, "stereoscopic 3D"},
    {108, "aspect_ratio", kVtFloat, "aspect ratio"},
    {109, "fps", kVtFloat, "frames per second"},
    {110, "color_space", kVtInt, "color space"},
    {111, "width", kVtInt, "width"},
    {112, "height", kVtInt, "height"},
    {114, "fov", kVtFloat, "field of view"},
    {115, "clip_near", kVtFloat, "camera near clipping plane"},
    {116, "clip_far", kVtFloat, "camera far clipping plane"},
    {117, "aperture", kVtFloat, "F stop"},
    {118, "exposure", kVtFloat, "in seconds"},
    {119, "sensor_type", kVtInt, "sensor type"},
    {186, "size", kVtInt, "data size in bytes"},
};
const int kNPcameraElementCount = sizeof(kNPcameraElements) / sizeof(kNPcameraElements[0]);

const NPelement kNPgridElements[] = {
    {54, "id", kVtInt, "node ID"},
    {55, "type", kVtInt, "node type"},
    {100, "segments", kVtIntXYZ, "number of grid segments"},
    {120, "overlay", kVtBool, "overlays relative to screen coord"},
    {186, "size", kVtInt, "data size in bytes"},
};
const int kNPgridElementCount = sizeof(kNPgridElements) / sizeof(kNPgridElements[0]);

const NPelement kNPpinElements[] = {
    {54, "id", kVtInt, "node ID"},
    {55, "type", kVtInt, "node type"},
    {121, "inner_radius", kVtFloat, "inner radius"},
    {122, "outer_radius", kVtFloat, "outer radius"},
    {123, "radius_ratio_index", kVtInt, "radius ratio index"},
    {124, "screen_size_index", kVtInt, "screen size index"},
    {125, "slices", kVtInt, "slices"},
    {126, "stacks", kVtInt, "stacks"},
    {127, "translate_tex", kVtFloatXYZ, "texture translate"},
    {128, "scale_tex", kVtFloatXYZ, "texture scale"},
    {129, "rotate_tex", kVtFloatXYZS, "texture rotate"},
    {186, "size", kVtInt, "data size in bytes"},
};
const int kNPpinElementCount = sizeof(kNPpinElements) / sizeof(kNPpinElements[0]);

// Wraps any index into 0 to 19, so stepping past either end goes round. The remainder in C++ takes
// the sign of the dividend, hence the correction: 23 gives 3, while -1 stays -1 after the
// remainder and becomes 19.
int npPaletteIndex(int index) {
  index %= 20;
  return index < 0 ? index + 20 : index;
}

// Alpha is left as it was, so a translucent node keeps its opacity when recoloured: a grid set up
// with alpha 150 still has 150 afterwards.
void npSetPaletteColor(NPnode* node, int index) {
  node->colorIndex = npPaletteIndex(index);
  const NPubyteRGBA& c = kNPpalette[node->colorIndex];
  node->color.r = c.r;
  node->color.g = c.g;
  node->color.b = c.b;
}

// Makes room for at least n child pointers and changes only the array and its capacity, never
// childCount. The capacity doubles from its present value, or from 2 when empty, so repeated adds
// seldom reallocate: with no array and n = 5 it goes 2, 4, 8. Returns false when n is over
// kNPnodeChildMax or memory runs out, and the node is then unchanged.
bool npNodeReserveChildren(NPnode* node, int n) {
  if (n <= node->childCap) return true;
  if (n > kNPnodeChildMax) return false;
  int cap = node->childCap ? node->childCap : 2;
  while (cap < n) cap *= 2;
  // Doubling may overshoot the limit. The clipped capacity still holds n, which was checked
  // against the same limit above.
  if (cap > kNPnodeChildMax) cap = kNPnodeChildMax;
  // The result goes into a separate pointer because a failed realloc leaves the old block
  // allocated; assigning it straight to node->child would lose that block.
  auto* grown = static_cast<NPnode**>(std::realloc(node->child, sizeof(NPnode*) * cap));
  if (!grown) return false;
  // realloc does not clear the added part, and code that walks the children tests slots for null.
  for (int i = node->childCap; i < cap; i++) grown[i] = nullptr;
  node->child = grown;
  node->childCap = cap;
  return true;
}

// Frees the pointer array only, not the child nodes. childCount keeps its value, so a caller that
// goes on using the node must reset it before anything walks the children.
void npNodeFreeChildren(NPnode* node) {
  std::free(node->child);
  node->child = nullptr;
  node->childCap = 0;
}

// Gives every node type its common starting values. The ID is not touched. The child and data
// pointers are overwritten without being freed, so this is for a new record or one whose array and
// data have already been released.
void InitNode(NPnode* node) {
  node->type = kNodeDefault;
  node->data = nullptr;
  node->selected = 0;
  node->parent = nullptr;
  node->branchLevel = 0;
  node->child = nullptr;
  node->childCap = 0;
  node->childIndex = 0;
  node->childCount = 0;
  node->chInputID = 0;
  node->chOutputID = 0;
  node->chLastUpdated = 0;
  node->average = 0;
  node->sample = 1;
  node->auxA = {0, 0, 0};
  node->auxB = {0, 0, 0};
  node->colorShift = 0;
  node->rotateVec = {0, 0, 1, 0};
  node->scale = {1, 1, 1};
  node->translate = {0, 0, 0};
  node->tagOffset = {0, 0, 0};
  node->rotateRate = {0, 0, 0};
  node->rotate = {0, 0, 0};
  node->scaleRate = {0, 0, 0};
  node->translateRate = {0, 0, 0};
  node->translateVec = {0, 0, 0};
  node->shader = 0;
  node->geometry = kNPgeoCubeWire;
  node->lineWidth = 1;
  node->pointSize = 0;
  node->ratio = 0.1f;
  node->colorIndex = 0;
  // The same colour as palette entry 0, in step with the colorIndex set above.
  node->color = {50, 101, 101, 255};
  node->colorFade = 0;
  node->textureID = 0;
  node->hide = 0;
  node->freeze = 0;
  node->topo = kNPtopoDefault;
  node->facet = 0;
  node->autoZoom = {0, 0, 0};
  node->triggerHi = {0, 0, 0};
  // The z part starts at 1, and the camera, grid and HUD initialisers set it back to 0. Pins,
  // links and the remaining types keep the 1.
  node->triggerLo = {0, 0, 1};
  node->setHi = {0, 0, 0};
  node->setLo = {0, 0, 0};
  node->proximity = {0, 0, 0};
  node->proximityMode = {0, 0, 0};
  node->segments = {16, 16, 0};
  node->tagMode = 0;
  node->formatID = 0;
  node->tableID = 0;
  node->recordID = 0;
  node->size = kNPnodeRowCheck;
  node->tag = nullptr;
  node->screen = {0, 0, 0};
  node->world = {0, 0, 0};
  node->hudType = 0;
  node->linkDrawn = 0;
}

// Resets a camera's lens data to defaults. An existing record is reused in place, so pointers to
// it stay valid; the data pointer must therefore be null or already point to an NPcameraData. If
// allocation fails the node keeps its former type and has no data.
void InitNodeCamera(NPnode* node) {
  auto* cam = static_cast<NPcameraData*>(node->data);
  if (!cam) {
    cam = static_cast<NPcameraData*>(npMalloc(0, sizeof(NPcameraData), nullptr));
    if (!cam) {
      npPrintItem<kNPerr4490OutOfMemory>();
      return;
    }
  }
  *cam = NPcameraData{};
  cam->id = node->id;
  cam->type = kNodeCamera;
  cam->format = 3;
  cam->aspectRatio = 1.7777778f;
  cam->fps = 59.94f;
  cam->colorSpace = 1;
  cam->width = 1280;
  cam->height = 720;
  cam->fov = 35;
  cam->clipNear = 0.2f;
  cam->clipFar = 2000;
  cam->aperture = 1;
  cam->exposure = 0.01f;
  // A fixed number and not sizeof, as in the other data records here, so changing the struct does
  // not change it.
  cam->size = 196;
  node->data = cam;
  node->type = kNodeCamera;
  node->triggerLo.z = 0;
  node->rotateVec = {0, 0, 1, 0};
}

// Allocates a new record each time without looking at the old data pointer, unlike the camera
// version, so it expects a node that has no data yet. On failure the node is left as it was.
void InitNodeVideo(NPnode* node) {
  auto* video = static_cast<NPvideoData*>(npMalloc(0, sizeof(NPvideoData), nullptr));
  if (!video) {
    std::printf("\n 4214 error malloc failed cannot write file \n");
    return;
  }
  static const float kParams[13] = {1, 1, 0, 1, 0, 0, 0, 0, 0, 1, 1, 1, 1};
  *video = NPvideoData{};
  video->id = node->id;
  video->type = kNodeVideo;
  video->format = 3;
  video->aspectRatio = 1.77778f;
  video->fps = 59.97f;
  video->colorSpace = 1;
  video->width = 1280;
  video->height = 720;
  // The length follows kParams, 13 floats, so param must have room for at least that many.
  std::memcpy(video->param, kParams, sizeof kParams);
  video->size = 96;
  node->data = video;
  node->type = kNodeVideo;
}

// Same pattern as InitNodeVideo: the type changes only once the record exists, so a failed
// allocation leaves a plain default node.
void InitNodeType3(NPnode* node) {
  auto* rec = static_cast<NPtype3Data*>(npMalloc(0, sizeof(NPtype3Data), nullptr));
  if (!rec) {
    std::printf("\n 4215 error malloc failed cannot write file \n");
    return;
  }
  *rec = NPtype3Data{};
  rec->id = node->id;
  rec->type = kNodeReserved3;
  rec->size = 36;
  node->data = rec;
  node->type = kNodeReserved3;
}

// Works like InitNodeType3 with its own record, and likewise leaves the node untouched on failure.
void InitNodeType4(NPnode* node) {
  auto* rec = static_cast<NPtype4Data*>(npMalloc(0, sizeof(NPtype4Data), nullptr));
  if (!rec) {
    std::printf("\n 4317 error malloc failed cannot write file \n");
    return;
  }
  *rec = NPtype4Data{};
  rec->id = node->id;
  rec->type = kNodeReserved4;
  rec->size = 28;
  node->data = rec;
  node->type = kNodeReserved4;
}

// The one initialiser here that reports its outcome: 0 on success, 4217 for a null node, 4218 when
// allocation fails. Success also replaces the default topo and geometry with the pin's, so
// npSetDefaultPinTopo has something to choose only after the topo has been put back to
// kNPtopoDefault.
int InitNodePin(NPnode* node) {
  if (!node) {
    npPrintItem<kNPerr4217NullPin>();
    return 4217;
  }
  auto* pin = static_cast<NPpinData*>(npMalloc(0, sizeof(NPpinData), nullptr));
  if (!pin) {
    std::printf("err 4218 - malloc failed InitNodePin \n");
    return 4218;
  }
  pin->id = node->id;
  pin->type = kNodePin;
  pin->innerRadius = 0.1f;
  pin->outerRadius = 1;
  pin->radiusRatioIndex = 40;
  pin->screenSizeIndex = 8;
  pin->slices = 7;
  pin->stacks = 16;
  pin->translateTex = {0, 0, 0};
  pin->scaleTex = {1, 1, 1};
  pin->rotateTex = {0, 0, 0, 0};
  pin->size = 76;
  node->data = pin;
  node->type = kNodePin;
  node->topo = kNPtopoPin;
  node->geometry = kNPgeoPin;
  return 0;
}

// Here the type and the grid defaults are set even when allocation fails, so code that reads a
// grid's data must be ready for a null pointer.
void InitNodeGrid(NPnode* node) {
  auto* grid = static_cast<NPgridData*>(npMalloc(0, sizeof(NPgridData), nullptr));
  if (!grid) {
    std::printf("\n 4219 error malloc failed cannot write file \n");
  } else {
    *grid = NPgridData{};
    grid->id = node->id;
    grid->type = kNodeGrid;
    grid->size = 28;
    node->data = grid;
  }
  node->type = kNodeGrid;
  node->triggerLo.z = 0;
  node->colorIndex = 3;
  // Palette entry 3 with its alpha lowered from 255 to 150, so colour and index agree.
  node->color = {0, 0, 255, 150};
  node->segments = {12, 6, 0};
  node->auxA = {30, 30, 30};
}

// A link has no data record, so this cannot fail and leaves the data pointer as InitNode set it.
void InitNodeLink(NPnode* node) {
  node->type = kNodeLink;
  node->topo = kNPtopoDefault;
  node->geometry = kNPgeoCylinder;
}

void InitNodeHUD(NPnode* node) {
  node->type = kNodeHUD;
  node->triggerLo.z = 0;
  // Entry 15 is the grey 127, 127, 127 written out below with half opacity.
  node->colorIndex = 15;
  node->color = {127, 127, 127, 127};
  node->tagMode = 1;
}

// Chooses where the text tag sits from the node's geometry. Nodes that are not pins get a zero
// offset. A geometry that no test names falls back on the branch level: a root gets 5.5 along z,
// like the pin shape, and a child gets 1.5 along y, like a torus.
void npSetNodeTagOffset(NPnode* node) {
  node->tagOffset = {0, 0, 0};
  if (node->type != kNodePin) return;
  int g = node->geometry;
  // Both ranges are inclusive and depend on the numeric order of the geometry constants, so
  // inserting or moving a constant changes which shapes get this offset.
  if ((g >= kNPgeoCubeWire && g <= kNPgeoCone) ||
      (g >= kNPgeoDodecahedronWire && g <= kNPgeoIcosahedron))
    node->tagOffset.z = 1;
  else if (g == kNPgeoTorusWire || g == kNPgeoTorus)
    node->tagOffset.y = 1.5f;
  else if (g == kNPgeoPin || g == kNPgeoPinWire)
    node->tagOffset.z = 5.5f;
  else if (node->branchLevel == 0)
    node->tagOffset.z = 5.5f;
  else
    node->tagOffset.y = 1.5f;
}

// Fills in a topo only for pins that still have the default one; an explicit choice is kept. A
// child whose parent is a pin, torus or default topo becomes a torus, while roots and children on
// other shapes become pins.
void npSetDefaultPinTopo(NPnode* node, bool root, int parentTopo) {
  if (node->type != kNodePin || node->topo != kNPtopoDefault) return;
  bool onTorus = parentTopo == kNPtopoPin || parentTopo == kNPtopoDefault || parentTopo == kNPtopoTorus;
  node->topo = !root && onTorus ? kNPtopoTorus : kNPtopoPin;
}

// Repairs a missing active camera by storing the root camera in the map, then posts an error. The
// result can still be null if the root slot itself is empty.
NPnode* npGetActiveCam(NPdata* dataRef) {
  NPdata* data = dataRef;
  if (!data->map.currentCam) {
    data->map.currentCam = data->map.node[kNProotCamera];
    npPostMsg("err 2354 - currentCam is NULL", kNPmsgErr, dataRef);
  }
  return data->map.currentCam;
}

// Writes one field of the current node, chosen by its ID in kNPnodeElements: 81 is geometry and 88
// is texture_id. Any other ID, and also the lack of a current node, ends in the error message and
// false.
bool npSetNodeElement(int element, int value, NPdata* dataRef) {
  NPdata* data = dataRef;
  NPnode* node = data->map.currentNode;
  if (node && element == 81) {
    node->geometry = value;
    return true;
  }
  if (node && element == 88) {
    node->textureID = value;
    return true;
  }
  npPostMsg("err 4486 - unknown node element", kNPmsgErr, dataRef);
  return false;
}

// An ID inside the range can still give null when its slot holds no node, so the result needs a
// test in either case.
NPnode* npGetNodeByID(int id, NPdata* dataRef) {
  if (id < 0 || id >= kNPnodeMax) return nullptr;
  return dataRef->map.nodeID[id];
}

// Multiplies a column-major matrix, as OpenGL lays it out, by v and keeps x, y and z without
// dividing by w. With v = (0, 0, 0, 1) the result is the translation m[12], m[13], m[14]; with
// v[3] = 0 the translation has no effect. out must not overlap v, because out[0] is written before
// v[0] is read for the next component.
void npTransformVec(const float m[16], const float v[4], float out[3]) {
  for (int i = 0; i < 3; i++)
    out[i] = m[i] * v[0] + m[4 + i] * v[1] + m[8 + i] * v[2] + m[12 + i] * v[3];
}

// Inverts by cofactors: inv is filled with the transposed cofactor matrix, then divided by the
// determinant. For a diagonal of 2, 2, 2, 1, inv[0] is 4 and the determinant 8, so out[0] becomes
// 0.5. Results are built in a local array, so out may be the same array as m. Returns false for a
// zero determinant and leaves out untouched.
bool npInvertMatrix(const float m[16], float out[16]) {
  float inv[16];
  inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] +
           m[9] * m[7] * m[14] + m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
  inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] -
           m[8] * m[7] * m[14] - m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
  inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] +
           m[8] * m[7] * m[13] + m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
  inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] -
            m[8] * m[6] * m[13] - m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
  inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] -
           m[9] * m[3] * m[14] - m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
  inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] +
           m[8] * m[3] * m[14] + m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
  inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] -
           m[8] * m[3] * m[13] - m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
  inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] +
            m[8] * m[2] * m[13] + m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
  inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] +
           m[5] * m[3] * m[14] + m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
  inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] -
           m[4] * m[3] * m[14] - m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
  inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] +
            m[4] * m[3] * m[13] + m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
  inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] -
            m[4] * m[2] * m[13] - m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
  inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] -
           m[5] * m[3] * m[10] - m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
  inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] +
           m[4] * m[3] * m[10] + m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
  inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] -
            m[4] * m[3] * m[9] - m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
  inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] +
            m[4] * m[2] * m[9] + m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
  // Reuses four cofactors already computed, so they must be filled in before this line.
  float det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
  // Only an exact zero is refused. A nearly singular matrix passes and gives very large entries.
  if (det == 0) return false;
  float invDet = 1.0f / det;
  for (int i = 0; i < 16; i++) out[i] = inv[i] * invDet;
  return true;
}
