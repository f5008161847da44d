// The node record, its type data records, type initialisation and the
// element table that names node fields in files and the parameter map.
#pragma once
#include "platform/nptypes.h"

struct NPdata;

struct NPtag;

constexpr int kNPnodeMax = 2097152;
constexpr int kNPnodeRootMax = 2097152;
constexpr int kNPnodeChildMax = 512;
constexpr int kNPnodeIDMax = kNPnodeMax - 1;  // highest usable node ID

enum NPnodeType {
  kNodeDefault = 0,
  kNodeCamera = 1,
  kNodeVideo = 2,
  kNodeReserved3 = 3,
  kNodeReserved4 = 4,
  kNodePin = 5,
  kNodeGrid = 6,
  kNodeLink = 7,
  kNodeHUD = 8,
  kNodeTypeCount = 9
};

// The first entries of the root list hold the fixed roots of every scene;
// user trees start at kNProotFixedCount.
enum NProotSlot {
  kNProotNull = 0,    // nodes under it are orphans, in no child list
  kNProotCamera = 1,  // the main camera
  kNProotGrid = 2,    // the main grid
  kNProotHUD = 3,
  kNProotFixedCount = 4
};

// A node's topo decides how its children are laid out on it; its geometry
// picks the primitive drawn for the node itself.
enum NPtopo {
  kNPtopoDefault = 0,
  kNPtopoCube = 1,
  kNPtopoSphere = 2,
  kNPtopoTorus = 3,
  kNPtopoCylinder = 4,
  kNPtopoPin = 5,
  kNPtopoRod = 6,
  kNPtopoPoint = 7,
  kNPtopoGrid = 8,
  kNPtopoReserved9 = 9,
  kNPtopoCone = 10,
  kNPtopoPlot = 11,
  kNPtopoSurface = 12,
  kNPtopoMesh = 13,
  kNPtopoCount = 14
};

// Even codes are wire, odd codes solid, except the pin pair where 16 is solid.
enum NPgeometry {
  kNPgeoCubeWire = 0,
  kNPgeoCube = 1,
  kNPgeoSphereWire = 2,
  kNPgeoSphere = 3,
  kNPgeoConeWire = 4,
  kNPgeoCone = 5,
  kNPgeoTorusWire = 6,
  kNPgeoTorus = 7,
  kNPgeoDodecahedronWire = 8,
  kNPgeoDodecahedron = 9,
  kNPgeoOctahedronWire = 10,
  kNPgeoOctahedron = 11,
  kNPgeoTetrahedronWire = 12,
  kNPgeoTetrahedron = 13,
  kNPgeoIcosahedronWire = 14,
  kNPgeoIcosahedron = 15,
  kNPgeoPin = 16,
  kNPgeoPinWire = 17,
  kNPgeoCylinderWire = 18,
  kNPgeoCylinder = 19,
  kNPgeoPrimitiveCount = 20,
  kNPgeoNone = 20,  // the first code without a list: no shape
  kNPgeoModelFirst = 1000,
  kNPgeoModelLast = 1999
};

// A node's children live in a heap array that grows on demand up to
// kNPnodeChildMax, so a leaf carries no child storage at all. Read entries
// with npNodeChild() where the index may lie past childCount.
struct NPnode {
  int id;
  int type;
  void* data;
  int selected;
  NPnode* parent;
  int branchLevel;
  NPnode** child;
  int childIndex;
  int childCount;
  int chInputID;
  int chOutputID;
  int chLastUpdated;
  int average;
  int sample;
  NPfloatXYZ auxA;
  NPfloatXYZ auxB;
  float colorShift;
  NPfloatXYZS rotateVec;
  NPfloatXYZ scale;
  NPfloatXYZ translate;
  NPfloatXYZ tagOffset;
  NPfloatXYZ rotateRate;
  NPfloatXYZ rotate;
  NPfloatXYZ scaleRate;
  NPfloatXYZ translateRate;
  NPfloatXYZ translateVec;
  int shader;
  int geometry;
  float lineWidth;
  float pointSize;
  float ratio;
  int colorIndex;
  NPubyteRGBA color;
  int colorFade;
  int textureID;
  uint8_t hide;
  uint8_t freeze;
  int topo;
  int facet;
  NPintXYZ autoZoom;
  NPintXYZ triggerHi;
  NPintXYZ triggerLo;
  NPfloatXYZ setHi;
  NPfloatXYZ setLo;
  NPfloatXYZ proximity;
  NPintXYZ proximityMode;
  NPintXYZ segments;
  int tagMode;
  int formatID;
  int tableID;
  int recordID;
  int size;  // row check value, always 420

  // Run-time state, in no table and no file.
  NPtag* tag;
  NPfloatXYZ screen;
  NPfloatXYZ world;
  int hudType;
  uint8_t linkDrawn;
  int childCap;  // allocated entries of child
};

constexpr int kNPnodeRowCheck = 420;

struct NPcameraData {
  int id, type;
  int format, interlaced, stereo3d;
  float aspectRatio, fps;
  int colorSpace;
  int width, height;
  float fov, clipNear, clipFar, aperture, exposure;
  int sensorType;
  float matrix[16];
  float inverseMatrix[16];
  int size;  // 196
};

struct NPvideoData {
  int id, type;
  int format, interlaced, stereo3d;
  float aspectRatio, fps;
  int colorSpace;
  int width, height;
  float param[13];
  int size;  // 96
};

struct NPtype3Data { int id, type; int word[6]; int size; };  // size 36
struct NPtype4Data { int id, type; int word[4]; int size; };  // size 28

struct NPpinData {
  int id, type;
  float innerRadius, outerRadius;
  int radiusRatioIndex, screenSizeIndex, slices, stacks;
  NPfloatXYZ translateTex, scaleTex;
  NPfloatXYZS rotateTex;
  int size;  // 76
};

struct NPgridData {
  int id, type;
  NPintXYZ segments;
  uint8_t overlay;
  int size;  // 28
};

// One row of an element table: the name a field carries in files and the map.
struct NPelement {
  int code;
  const char* name;
  int valueType;
  const char* desc;
};

extern const NPubyteRGBA kNPpalette[20];
extern const NPelement kNPnodeElements[];
extern const int kNPnodeElementCount;
extern const NPelement kNPcameraElements[];
extern const int kNPcameraElementCount;
extern const NPelement kNPgridElements[];
extern const int kNPgridElementCount;
extern const NPelement kNPpinElements[];
extern const int kNPpinElementCount;

// Child entry i, or null when i lies outside the allocated list.
inline NPnode* npNodeChild(const NPnode* node, int i) {
  return (node && i >= 0 && i < node->childCap) ? node->child[i] : nullptr;
}
// Whether child entry i of owner is where that child counts, for walks that
// must reach every node once. Any node but a link counts where it is listed.
// A link counts only in its own parent's list, at its first entry there: a
// link from a node to itself is listed twice in that node's list.
inline bool npIsLinkOwnerEntry(const NPnode* owner, int childIndex) {
  const NPnode* entry = npNodeChild(owner, childIndex);
  if (!entry) return false;
  if (entry->type != kNodeLink) return true;
  if (entry->parent != owner) return false;
  if (npNodeChild(entry, 0) != owner) return true;
  for (int i = 0; i < childIndex; i++)
    if (owner->child[i] == entry) return false;
  return true;
}
// Pins and rods stack their children along their length.
inline bool npIsPinOrRod(const NPnode* node) {
  return node && (node->topo == kNPtopoPin || node->topo == kNPtopoRod);
}
// Makes room for at least n child entries (n <= kNPnodeChildMax); false when out of memory.
bool npNodeReserveChildren(NPnode* node, int n);
void npNodeFreeChildren(NPnode* node);

// Brings a palette index into 0..19.
int npPaletteIndex(int index);
// Sets colorIndex to the palette index of index and r, g, b to that palette
// colour; alpha stays.
void npSetPaletteColor(NPnode* node, int index);

void InitNode(NPnode* node);
void InitNodeCamera(NPnode* node);
void InitNodeVideo(NPnode* node);
void InitNodeType3(NPnode* node);
void InitNodeType4(NPnode* node);
int InitNodePin(NPnode* node);
void InitNodeGrid(NPnode* node);
void InitNodeLink(NPnode* node);
void InitNodeHUD(NPnode* node);
void npSetNodeTagOffset(NPnode* node);
// A pin saved with topo 0 gets one from where it sits: a root stands as a
// pin; a child sits as a torus on a default, pin or torus parent, else as a pin.
void npSetDefaultPinTopo(NPnode* node, bool root, int parentTopo);

NPnode* npGetActiveCam(NPdata* dataRef);
bool npSetNodeElement(int element, int value, NPdata* dataRef);
NPnode* npGetNodeByID(int id, NPdata* dataRef);

// 4x4 column-major matrix helpers used by the drawing code.
void npTransformVec(const float m[16], const float v[4], float out[3]);
bool npInvertMatrix(const float m[16], float out[16]);

// The camera record behind a camera node; null for any other node.
inline NPcameraData* npCameraDataOf(NPnode* camera) {
  if (!camera || camera->type != kNodeCamera) return nullptr;
  return static_cast<NPcameraData*>(camera->data);
}
