// The active node, selection, traversal and hiding branches.
#pragma once
#include "scene/npnode.h"

struct NPdata;

typedef void (*NPnodeOp)(NPnode* node, NPdata* dataRef);

void npSelectNode(NPnode* node, NPdata* dataRef);
int npGetRootIndex(NPnode* node, NPdata* dataRef);
void npTraverseTree(NPnodeOp op, NPnode* node, NPdata* dataRef);
void npTraverseAll(NPnodeOp op, NPdata* dataRef);
void npSelectAll(int nodeType, NPdata* dataRef);
void npHideBranches(bool hide, NPnode* node, NPdata* dataRef);
void npPostNodeInfo(NPnode* node, NPdata* dataRef);
// The Select tool's region box, or null.
NPnode* npRegionBox(NPdata* dataRef);
