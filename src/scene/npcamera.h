// The point the camera orbits and flies to.
#pragma once

struct NPdata;
struct NPnode;

// The node the camera orbits: the active grid in grid pick mode, else the active pin.
NPnode* npCamTargetNode(NPdata* dataRef);
void npUpdateCamTarget(NPdata* dataRef);
// After a scene load: orbit the point the loaded active camera looks at, from
// where it stands, so the saved view is the view shown.
void npHoldCameraView(NPdata* dataRef);
