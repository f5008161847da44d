#include "media/nppng.h"

#include <FreeImage.h>
#include <GL/gl.h>

#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/npos.h"

namespace {

bool npWriteDib(const char* temp, void* dib) {
  return FreeImage_Save(FIF_PNG, static_cast<FIBITMAP*>(dib), temp, PNG_DEFAULT) != 0;
}

// The picture as a bitmap for the image library; null with errno set.
FIBITMAP* npPixelsDib(const unsigned char* rgb, int width, int height) {
  if (!rgb || width <= 0 || height <= 0) {
    errno = EINVAL;
    return nullptr;
  }
  FIBITMAP* dib = FreeImage_Allocate(width, height, 24);
  if (!dib) {
    errno = ENOMEM;
    return nullptr;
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
  return dib;
}

// The frame's pixels as GL reads them, bottom row first.
std::vector<unsigned char> npReadFrame(int width, int height) {
  std::vector<unsigned char> pixels(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
  GLint alignment = 4;
  glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
  glPixelStorei(GL_PACK_ALIGNMENT, alignment);
  return pixels;
}

}  // namespace

bool npSavePixelsPng(const char* path, const unsigned char* rgb, int width, int height) {
  if (!path) {
    errno = EINVAL;
    return false;
  }
  FIBITMAP* dib = npPixelsDib(rgb, width, height);
  if (!dib) return false;
  // The image library writes the file by name, into the safe-save
  // helper's temporary file.
  bool saved = nposSafeWriteNamed(path, npWriteDib, dib);
  FreeImage_Unload(dib);
  return saved;
}

bool npWritePixelsPng(int fd, const unsigned char* rgb, int width, int height) {
  FIBITMAP* dib = npPixelsDib(rgb, width, height);
  if (!dib) return false;
  FIMEMORY* memory = FreeImage_OpenMemory();
  BYTE* bytes = nullptr;
  DWORD size = 0;
  bool ok = memory && FreeImage_SaveToMemory(FIF_PNG, dib, memory, PNG_DEFAULT) &&
            FreeImage_AcquireMemory(memory, &bytes, &size);
  int err = ok ? 0 : EIO;
  // A pipe takes the picture in pieces.
  for (DWORD done = 0; ok && done < size;) {
    ssize_t n = write(fd, bytes + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      err = n < 0 ? errno : EIO;
      ok = false;
      break;
    }
    done += static_cast<DWORD>(n);
  }
  if (memory) FreeImage_CloseMemory(memory);
  FreeImage_Unload(dib);
  if (!ok) errno = err;
  return ok;
}

bool npSaveFramePng(const char* path, int width, int height) {
  if (width <= 0 || height <= 0) {
    errno = EINVAL;
    return false;
  }
  std::vector<unsigned char> pixels = npReadFrame(width, height);
  return npSavePixelsPng(path, pixels.data(), width, height);
}

bool npWriteFramePng(int fd, int width, int height) {
  if (width <= 0 || height <= 0) {
    errno = EINVAL;
    return false;
  }
  std::vector<unsigned char> pixels = npReadFrame(width, height);
  return npWritePixelsPng(fd, pixels.data(), width, height);
}
