/*
 * Loads an image file into a new GL texture with SOIL, after checking that GLUT is initialised and
 * a window exists, because the upload needs a GL context; a failure gives 0 and a reason in
 * *error.
 */
#include "media/npavatar.h"

#include <GL/freeglut.h>
#include <SOIL/SOIL.h>

#include "core/npdata.h"

bool npAvatarTexturesReady(NPdata* dataRef) {
  return glutGet(GLUT_INIT_STATE) && dataRef->io.gl.windowID != 0;
}

unsigned int npLoadAvatarTexture(const char* path, const char** error, NPdata* dataRef) {
  *error = "";
  if (!npAvatarTexturesReady(dataRef)) {
    *error = "no window to load textures into";
    return 0;
  }
  // Automatic channels, a new texture name, mipmaps and rows flipped for GL.
  unsigned int texture = SOIL_load_OGL_texture(path, SOIL_LOAD_AUTO, SOIL_CREATE_NEW_ID,
                                               SOIL_FLAG_MIPMAPS | SOIL_FLAG_INVERT_Y);
  if (!texture) *error = SOIL_last_result();
  return texture;
}
