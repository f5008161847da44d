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

// A sphere that holds every glyph of the chosen trees, in world units.
struct NPframeSphere {
  float center[3];
  float radius;
  int roots;  // trees inside it; 0 for none
};
// The sphere of every shown pin tree, or with selectionOnly of the trees
// that hold a selected node. Positions come from the node records, so it
// holds before any frame has been drawn.
NPframeSphere npFrameBounds(bool selectionOnly, NPdata* dataRef);
// Points the active camera, with its heading and tilt, at the sphere's
// centre from the distance where the sphere fills its field of view. With
// glide the orbit flies there; without, the camera is placed at once.
// Returns 0 with a message when there is nothing to frame.
int npFrameView(bool selectionOnly, bool glide, NPdata* dataRef);
