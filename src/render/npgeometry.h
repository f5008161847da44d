// Topologies, geometries and the primitive display lists.
//
// A node's topo decides how its children are laid out on it; its geometry
// picks the primitive drawn for the node itself. Geometry code c is drawn by
// calling list base + c; codes 1000..1999 are models compiled at the same base.
#pragma once
#include "scene/npnode.h"

struct NPdata;

constexpr int kNPlistReserve = 4096;   // list names reserved at GL start-up
constexpr float kNPcubeHalf = 0.7071068f;  // cube faces sit at +-this
constexpr float kNPtorusDefaultRatio = 0.1f;

// One row of the topology table: what the topo command posts and assigns.
struct NPtopoInfo {
  int topo;
  const char* format;  // posted with the topo code, e.g. "topo: %d cube"
  int geometry;        // -1: geometry unchanged; for topo 0 see npTopoGeometry
};

extern const NPtopoInfo kNPtopoTable[kNPtopoCount];

// Message format the topo command posts for a topo ("topo: %d" for unknown codes).
const char* npTopoFormat(int topo);
// Geometry a node gets when its topo is set to topo; current when unchanged.
int npTopoGeometry(int topo, int branchLevel, int current);

// Reserves the list names and compiles the 20 primitives; needs a GL context.
void npInitGeometryLists(NPdata* dataRef);
// The shape step: texture, offsets, pick-pass solid twins, the list call.
void npDrawShape(NPnode* node, NPdata* dataRef);
// One geometry in its own push/pop; tori take the ratio.
void npDrawGeometry(int geometry, float ratio, NPdata* dataRef);
// Geometry 6 (wire) or 7 (solid): the list for ratio 0.1, else built now.
void npDrawTorus(int geometry, float ratio, NPdata* dataRef);
void npBindNodeTexture(NPnode* node, NPdata* dataRef);
