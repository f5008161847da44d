// Operations on the media record shared by textures and models.
#pragma once
#include "media/npmediastate.h"

struct NPdata;

struct NPnode;

// Forgets what the shape step set for texture name (it was made anew or
// given other wrapping), or everything when name is 0 (a new GL context).
void npTexBindForget(unsigned name, NPdata* dataRef);
// The node an opened image or model goes on: the current node when it is
// drawn (a pin, grid or link), else a new root pin made current, so that
// what the user opened shows (at start-up the current node is the camera).
NPnode* npMediaTargetNode(NPdata* dataRef);

// Releases the imported scenes (GL names die with the context).
void npFreeMedia(NPdata* dataRef);
