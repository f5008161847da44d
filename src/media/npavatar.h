// Avatar images as GL textures, loaded with SOIL on the window thread.
#pragma once

struct NPdata;

// The texture name of the image at path, or 0 with SOIL's reason in *error;
// 0 as well without a window (no GL context to load into).
unsigned int npLoadAvatarTexture(const char* path, const char** error, NPdata* dataRef);
// Whether there is a window whose GL context can take textures.
bool npAvatarTexturesReady(NPdata* dataRef);
