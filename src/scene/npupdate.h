// The per-frame node update.
#pragma once
struct NPnode;
// Returns the nodes whose rates moved them: none means the scene stands
// still until something from outside changes it.
int npUpdateNodes(void* dataRef);
void npUpdateNode(NPnode* node, void* dataRef);
