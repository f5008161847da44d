// Load-time sort and relink: the nodes of a table are created row by row
// under file IDs, and orphans and links are joined to their parents and far
// ends once the whole table is read.
//
// map.sortID maps a file ID to the node made for it; map.loadedID and
// map.parentID hold the (file ID, parent file ID) pairs still to relink,
// map.orphanCount of them; map.sortCount counts the rows that made a node.
#pragma once

struct NPdata;

struct NPnode;

void npMapSortClear(NPdata* dataRef);
// Finds or creates the node of one row and records it; null for an unknown root type.
NPnode* npMapNodeAdd(int id, int type, int branchLevel, int parentID, NPdata* dataRef);
// The same, taking over a pin made ahead with npNodePreparePin (freed when
// the row makes no new pin); filled when the pin already holds its row
// (npNodeNewFilled).
NPnode* npMapNodeAddPrepared(int id, int type, int branchLevel, int parentID, NPnode* prepared, NPdata* dataRef,
                             bool filled = false);
void npMapSortAdd(int id, int parentID, NPnode* node, NPdata* dataRef);
// The same for a node entered ahead, whose record is not to be read again
// here: its ID, whether it is a link, and whether it hangs at the null root.
// id must be in range and node not null.
void npMapSortAddEntered(int id, int parentID, NPnode* node, int nodeID, bool link, bool orphan, NPdata* dataRef);
// The node of a file ID, or the null root when the ID is unknown.
NPnode* npMapSortFind(int id, NPdata* dataRef);
// Moves a node and its subtree to the end of parent's child list; false when
// either is null or the parent's child list is full.
bool npNodeMove(NPnode* node, NPnode* parent, NPdata* dataRef);
// Attaches the orphans and links of the table loaded since the last clear,
// looking their ends up on up to threads threads.
void npMapRelink(NPdata* dataRef, int threads = 1);
