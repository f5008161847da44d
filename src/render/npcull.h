// Culling and level of detail for the scene pass.
//
// Every root tree keeps a bounding sphere in world units, the stand-in
// vertices of its nodes (one point each, in the node's colour and id colour)
// and the link entries met in its child lists. All of it is refreshed from
// the tree whenever a cheap signature of the tree's drawing fields changes,
// so a frame that changes nothing re-uses it. A tree wholly outside the view
// is not drawn; a tree smaller on screen than the level-of-detail threshold
// draws its stand-ins from one vertex buffer, in one draw per frame; inside a
// tree drawn in full, each node below the threshold does the same.
#pragma once
#include "render/npdrawint.h"

// What the scene pass does with one root tree.
enum NProotDraw {
  kNProotFull = 0,     // the traversal draws it (small nodes still become stand-ins)
  kNProotCulled = 1,   // outside the view: nothing drawn
  kNProotStandIn = 2,  // smaller than the threshold: its stand-ins only
  kNProotHidden = 3,   // a hidden root: nothing drawn, no links visited
};

// Reads the pass's view, the settings, and refreshes the tree tables when the
// scene's shape changed (roots or nodes added or removed, a new GL context).
void npCullPassBegin(const NPpass& pass);
// Decides for the root at root-list index; for culled and stand-in trees it
// also replays the tree's link visits and stores its nodes' screen positions,
// as the traversal would.
int npCullRoot(const NPpass& pass, long long index, NPnode* root, bool active);
// Inside a tree drawn in full: when the node's shape, drawn in frame shape
// (the drawing frame of the shape step), is below the threshold, queues its
// stand-in and returns true; the caller then skips the shape.
bool npLodStandIn(const NPpass& pass, const NPnode* node, const NPmat& shape);
// Draws the queued stand-ins (id colours in the pick pass) and empties the queue.
void npLodDrawStandIns(const NPpass& pass);

// The pick frame reads one pixel: trees whose screen disc misses it are
// skipped. Window pixels, origin bottom-left; cleared by npCullPickPixelClear.
void npCullPickPixel(int x, int y);
void npCullPickPixelClear();

// Stand-ins queued by the last pass and trees it culled (for tests and benchmarks).
long long npLodStandInCount();
long long npCullCulledCount();

// Shared by the tree tables and the stand-in drawing.
struct NPlodVertex {
  float position[3];
  uint8_t color[4];  // the node's colour
  uint8_t id[4];     // its id colour, for the pick frame
};

// The stand-in vertex buffer: vertices [lo, hi) changed since the last upload.
void npLodVertices(const NPlodVertex* vertices, int count, int lo, int hi);
// Queues slots [first, first + count) for this pass's stand-in draw.
void npLodQueue(int first, int count);
// The pick frame draws stand-ins as wide as the threshold.
void npLodThreshold(float threshold);
// Hands the table's changed vertices to the buffer (called before a draw).
void npLodFlushVertices();
// Forgets the buffer without deleting it (its GL context is gone).
void npLodForget();

// Local bounding sphere of a node's shape as the shape step draws it in its
// frame: centre z on the node axis and radius; false when the node draws no
// shape with a known extent (no list, or a model).
bool npShapeSphere(const NPnode* node, float* centreZ, float* radius);
