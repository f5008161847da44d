#include "media/nppng.h"

#include <FreeImage.h>
#include <GL/gl.h>

#include <cerrno>
#include <vector>

#include "platform/npos.h"

namespace {

bool npWriteDib(const char* temp, void* dib) {
  return FreeImage_Save(FIF_PNG, static_cast<FIBITMAP*>(dib), temp, PNG_DEFAULT) != 0;
}

}  // namespace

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
  // The image library writes the file by name, into the safe-save
  // helper's temporary file.
  bool saved = nposSafeWriteNamed(path, npWriteDib, dib);
  FreeImage_Unload(dib);
  return saved;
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
