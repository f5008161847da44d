// Internals shared by the control-command handlers.
#pragma once
#include "core/npdata.h"

inline bool npCtrlShift(const NPdata* data) { return data->io.key.modShift != 0; }
inline bool npCtrlAlt(const NPdata* data) { return data->io.key.modAlt != 0; }

// True when the node lies in one of the four fixed trees (null root,
// cameras, grids, HUD).
bool npCtrlInFixedTree(NPnode* node, NPdata* dataRef);

// Index of `node` in its parent's child list, or -1.
int npCtrlSiblingIndex(const NPnode* node);

// Makes a node active if its type can be active; false otherwise.
bool npCtrlSelectIfActive(NPnode* node, NPdata* dataRef);
