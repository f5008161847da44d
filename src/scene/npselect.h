// The active node, selection, traversal and hiding branches.
#pragma once
#include "scene/npnode.h"

// Run on each node after its children; dataRef is the NPdata pointer, passed through the traversal
// unchanged.
typedef void (*NPnodeOp)(NPnode* node, void* dataRef);

void npSelectNode(NPnode* node, void* dataRef);
int npGetRootIndex(NPnode* node, void* dataRef);
void npTraverseTree(NPnodeOp op, NPnode* node, void* dataRef);
void npTraverseAll(NPnodeOp op, void* dataRef);
void npSelectAll(int nodeType, void* dataRef);
// Unhiding shows the node and its whole subtree in one call.
void npHideBranches(bool hide, NPnode* node, void* dataRef);
void npPostNodeInfo(NPnode* node, void* dataRef);
