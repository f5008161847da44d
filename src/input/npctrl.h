// Control commands: the one entry point that keys, mouse, console and OSC use.
#pragma once
#include "core/npcmd.h"

struct NPdata;

struct NPnode;


// Test scene of command 4270: 32 x 32 x 24 roots with eight pins below each.
constexpr int kNPtestGridX = 32;
constexpr int kNPtestGridY = 32;
constexpr int kNPtestGridZ = 24;

// Runs one command to completion. Shift and alt come from the key state.
int npCtrlCommand(int command, NPdata* dataRef);

// The handler groups behind npCtrlCommand. Node commands act on `node`;
// the dispatcher passes the current node or each node of the selection.
// Application and global codes go to the hooks that app/ installs.
void npCtrlSelect(int command, NPnode* node, NPdata* dataRef);
void npCtrlNode(int command, NPnode* node, NPdata* dataRef);
void npCtrlMotion(int command, NPnode* node, NPdata* dataRef);
void npCtrlTestScene(int command, NPdata* dataRef);
// Applies a node command to the selection in every user tree, children first.
void npCtrlApplySelected(int command, NPdata* dataRef);
