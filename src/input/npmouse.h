// Mouse state, the eighteen tools, HUD buttons and the per-frame motion
// rules that turn averaged pointer motion into camera and node changes.
#pragma once
#include "input/npinputstate.h"
#include <cstdint>
#include "platform/nptypes.h"

struct NPdata;

struct NPnode;


void npInitMouse(NPmouse* mouse);


// Toolkit callbacks.
void npMouseButton(int button, int state, int x, int y);
void npMouseDrag(int x, int y);
void npMouseMove(int x, int y);
void npMouseWheel(int wheel, int direction, int x, int y);

void npMouseAverage(NPdata* dataRef);
void npShowAxes(NPdata* dataRef);
void npSetPickMode(int mode, NPdata* dataRef);
void npTagEdit(bool on, NPdata* dataRef);
void npToolClick(NPnode* node, NPdata* dataRef);
// x, y in window pixels, origin at the bottom-left. Returns the picked node
// (HUD items included) or null; the id is kept in the mouse record.
NPnode* npPick(int x, int y, NPdata* dataRef);
void npHUDButton(NPnode* hudItem, NPdata* dataRef);

// Per-frame motion rules, run by the node update.
void npMouseCamera(NPnode* camera, NPdata* dataRef);
void npCameraOrbit(NPnode* camera, NPdata* dataRef);
void npMouseDragNode(NPnode* node, NPdata* dataRef);
void npRegionSelect(NPnode* node, NPdata* dataRef);


