// The per-frame node update.
#pragma once

struct NPdata;
struct NPnode;
// Returns the nodes whose rates moved them: none means the scene stands
// still until something from outside changes it.
int npUpdateNodes(NPdata* dataRef);
void npUpdateNode(NPnode* node, NPdata* dataRef);
