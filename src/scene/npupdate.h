// The per-frame node update.
#pragma once
struct NPnode;
void npUpdateNodes(void* dataRef);
void npUpdateNode(NPnode* node, void* dataRef);
