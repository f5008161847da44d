// The scene pass: main grid, root trees with their placement rules, links
// between the trees, then the child grids. The same traversal draws the pick
// frame when gl.pickPass is set (id colours, solid twins of wire shapes).
#pragma once
#include <cstdint>

struct NPdata;

struct NPnode;

constexpr int kNPlinkQueMax = 2097152;

// One frame into the back buffer: camera, scene, HUD, error check.
void npGLDrawScene(NPdata* dataRef);
// The pick frame: npGLDrawScene with gl.pickPass raised, left in the back
// buffer for a read-back (glReadPixels before the next swap).
void npGLDrawPickScene(NPdata* dataRef);
// The GL's current error code (clearing it), 0 while there is no window;
// for diagnostics printed outside the frame.
int npGLErrorCode(NPdata* dataRef);

// Scene pass from the current modelview (the camera view) and GL state.
void npDrawScene(NPdata* dataRef);
// A root tree; active is set for the root at selectedPinIndex.
void npDrawRootNode(bool active, NPnode* node, NPdata* dataRef);
// A non-root node and its subtree, in the current modelview as its parent's frame.
void npDrawChildNode(NPnode* node, NPdata* dataRef);

// Appends the orientation to the current GL matrix.
void npOrientNode(NPnode* node);
// Projects tagOffset through the current GL matrices into node->screen and
// lists the node's tag when it lies on screen.
void npProjectTag(NPnode* node, NPdata* dataRef);

void npIdToColor(int id, uint8_t* red, uint8_t* green, uint8_t* blue);

// Link visit, queue drain and one link (nplink.cpp).
void npQueueLink(NPnode* link, NPdata* dataRef);
void npDrawLinkQueue(NPdata* dataRef);
void npDrawLink(NPnode* link, NPdata* dataRef);
// A grid in the current modelview; grids other than the main grid also draw
// their child grids inside their own frame (npgrid.cpp).
void npDrawGrid(NPnode* grid, NPdata* dataRef);
