#include "media/nppng.h"

#include <FreeImage.h>
#include <GL/gl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/npos.h"

bool npSavePixelsPng(const char* path, const unsigned char* rgb, int width, int height) {
  if (!path || !rgb || width <= 0 || height <= 0) {
    errno = EINVAL;
    return false;
  }
  FIBITMAP* dib = FreeImage_Allocate(width, height, 24);
  if (!dib) {
    errno = ENOMEM;
    return false;
  }
  // FreeImage's scan line 0 is the bottom row, as in GL; only the byte order
  // within a pixel differs.
  for (int y = 0; y < height; y++) {
    BYTE* line = FreeImage_GetScanLine(dib, y);
    const unsigned char* src = rgb + static_cast<size_t>(y) * static_cast<size_t>(width) * 3;
    for (int x = 0; x < width; x++) {
      line[x * 3 + FI_RGBA_RED] = src[x * 3 + 0];
      line[x * 3 + FI_RGBA_GREEN] = src[x * 3 + 1];
      line[x * 3 + FI_RGBA_BLUE] = src[x * 3 + 2];
    }
  }
  NPosSafeFile safe;
  if (!nposSafeWriteBegin(&safe, path)) {
    FreeImage_Unload(dib);
    errno = safe.err ? safe.err : EIO;
    return false;
  }
  // The image library writes the file by name; the safe-save helper's
  // temporary file is the name, and only a complete picture replaces the old.
  bool saved = FreeImage_Save(FIF_PNG, dib, safe.temp, PNG_DEFAULT) != 0;
  FreeImage_Unload(dib);
  struct stat written {};
  if (!saved || stat(safe.temp, &written) != 0 || written.st_size == 0) {
    nposSafeWriteAbort(&safe);
    errno = EIO;
    return false;
  }
  if (!nposSafeWriteCommit(&safe)) {
    errno = safe.err ? safe.err : EIO;
    return false;
  }
  return true;
}

bool npSaveFramePng(const char* path, int width, int height) {
  if (width <= 0 || height <= 0) {
    errno = EINVAL;
    return false;
  }
  std::vector<unsigned char> pixels(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
  GLint alignment = 4;
  glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
  glPixelStorei(GL_PACK_ALIGNMENT, alignment);
  return npSavePixelsPng(path, pixels.data(), width, height);
}
