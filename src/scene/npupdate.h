// The per-frame node update.
#pragma once

struct NPdata;
struct NPnode;
// Returns the nodes whose rates moved them: none means the scene stands
// still until something from outside changes it.
int npUpdateNodes(NPdata* dataRef);
// The same on up to threads threads, with the same result for any count.
int npUpdateNodesOn(int threads, NPdata* dataRef);
// Prints a line for standard output from within the node update; on a
// helper of a parallel pass it waits for the pass's end, keeping its place.
void npUpdatePrint(const char* line);
void npUpdateNode(NPnode* node, NPdata* dataRef);
