// Tree operations: creating, attaching, linking, detaching and deleting nodes.
#pragma once
#include "scene/npnode.h"

NPnode* npNodeNew(int type, NPnode* parent, void* dataRef);
bool npNodeAttach(NPnode* node, NPnode* parent, void* dataRef);
NPnode* npNodeNewLink(NPnode* nodeA, NPnode* nodeB, void* dataRef);
void npNodeDelete(NPnode* node, void* dataRef);
void npNodeRemove(bool free, NPnode* node, void* dataRef);
// One of the four roots made at start-up (null root, camera, grid, HUD);
// they are never deleted or moved.
bool npIsFixedRoot(const NPnode* node, void* dataRef);
NPfloatXY npSpiralPosition(int width, int height, float stepX, float stepY, int index);
int npNewNodeID();
// Last ID handed out; node tables use it to keep loaded IDs unique.
int npLastNodeID();
// Starts the ID counter again; only for a brand-new data context in tests.
void npResetNodeIDs();
