// Tree operations: creating, attaching, linking, detaching and deleting nodes.
#pragma once
#include "scene/npnode.h"

struct NPdata;

NPnode* npNodeNew(int type, NPnode* parent, NPdata* dataRef);
// A pin's record made ahead of its place in the tree, on any thread: the
// allocation and the defaults npNodeNew gives a pin. npNodeNewPrepared takes
// it into the tree as npNodeNew would make it (or frees it when a limit
// refuses it; a null record is made there); npNodeFreePrepared frees one
// that is not needed.
NPnode* npNodePreparePin();
NPnode* npNodeNewPrepared(NPnode* prepared, NPnode* parent, NPdata* dataRef);
void npNodeFreePrepared(NPnode* prepared);
// The same for a prepared pin whose fields from chInputID to recordID
// already hold its table row: the node is entered as npNodeNewPrepared would
// enter it and then have the row applied over it, except for its pin
// record's ID and its tag, which npNodeLabelFilled gives it once the row's
// last fields are set.
NPnode* npNodeNewFilled(NPnode* filled, NPnode* parent, NPdata* dataRef);
// Entering loaded nodes on several threads at once. Each node comes with the
// ID and root-list index it would get from npNodeNewFilled or npNodeNew in
// row order; its parent is a node entered before it on the same thread, with
// room reserved for it. The ID map and root list get distinct slots; no
// counter moves until npClaimEntered, called once they are all in.
void npNodeEnterFilledAt(NPnode* filled, NPnode* parent, int id, int rootIndex, NPdata* dataRef);
// A prepared pin (npNodePreparePin) entered as npNodeNewPrepared would
// enter and place it, at a given ID, root-list index (roots) or entry of its
// parent's list (slot, reserved; the parent's count is set by the caller once
// its children are in), with no label and no counter moved (npClaimEntered).
// Safe on several threads for distinct IDs, slots and root indices once the
// parents are entered.
void npNodeEnterPreparedAt(NPnode* prepared, NPnode* parent, int slot, int id, int rootIndex, NPdata* dataRef);
// A link record as npNodeNew gives it before its entry; null when out of memory.
NPnode* npNodeMakeLinkAhead();
void npNodeEnterLinkAt(NPnode* link, NPnode* parent, int id, NPdata* dataRef);
void npClaimEntered(int nodes, int roots, NPdata* dataRef);
void npNodeLabelFilled(NPnode* filled, NPdata* dataRef);
bool npNodeAttach(NPnode* node, NPnode* parent, NPdata* dataRef);
NPnode* npNodeNewLink(NPnode* nodeA, NPnode* nodeB, NPdata* dataRef);
void npNodeDelete(NPnode* node, NPdata* dataRef);
void npNodeRemove(bool free, NPnode* node, NPdata* dataRef);
// While on, removals post no progress line per node (refusals and errors
// still post): a bulk delete posts one summary instead.
void npNodeRemoveQuiet(bool quiet);
// Clears every map field and tool state that names the node, as a removal
// does before the record is freed.
void npNodeForget(NPnode* node, NPdata* dataRef);
// One of the four roots made at start-up (null root, camera, grid, HUD);
// they are never deleted or moved.
bool npIsFixedRoot(const NPnode* node, NPdata* dataRef);
// Whether the node belongs to the tree of one of the four fixed roots.
bool npInFixedTree(const NPnode* node, NPdata* dataRef);
// Deletes every selected node of the user's trees with its branch, posting
// no line per node; the fixed trees keep theirs. Sets *selected to the
// selected nodes found and returns the nodes deleted in all.
int npNodeDeleteSelected(int* selected, NPdata* dataRef);
NPfloatXY npSpiralPosition(int width, int height, float stepX, float stepY, int index);
int npNewNodeID();
// Last ID handed out; node tables use it to keep loaded IDs unique.
int npLastNodeID();
// Starts the ID counter again; only for a brand-new data context in tests.
void npResetNodeIDs();
// Places a camera at one of the start-up views (0 to 3; others get the default).
void npCameraPreset(NPnode* camera, int preset);
