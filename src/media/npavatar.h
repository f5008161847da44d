// Avatar images as GL textures, loaded with SOIL on the window thread.
#pragma once

// The texture name of the image at path, or 0 with SOIL's reason in *error;
// 0 as well without a window (no GL context to load into).
unsigned int npLoadAvatarTexture(const char* path, const char** error, void* dataRef);
// Whether there is a window whose GL context can take textures.
bool npAvatarTexturesReady(void* dataRef);
