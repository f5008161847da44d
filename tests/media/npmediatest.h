// Images and models the media tests make for themselves, and a window whose
// application folder is a scratch folder.
#pragma once
#include <FreeImage.h>
#include <SOIL/SOIL.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/npdata.h"
#include "io/csv/npfile.h"
#include "media/npmodel.h"
#include "media/nptexture.h"
#include "render/npglfixture.h"
#include "scene/npselect.h"

inline void npMakeParent(const std::string& path) {
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
}

// A solid image of one colour written by FreeImage; bpp 8 writes a grey
// image of the red value.
inline bool npWriteImage(const std::string& path, FREE_IMAGE_FORMAT format, int w, int h, int bpp, uint8_t r,
                         uint8_t g, uint8_t b) {
  npMakeParent(path);
  FIBITMAP* dib = FreeImage_Allocate(w, h, bpp);
  if (!dib) return false;
  if (bpp == 8) {
    RGBQUAD* palette = FreeImage_GetPalette(dib);
    for (int i = 0; i < 256; i++) palette[i] = {static_cast<BYTE>(i), static_cast<BYTE>(i), static_cast<BYTE>(i), 0};
  }
  for (int y = 0; y < h; y++) {
    BYTE* row = FreeImage_GetScanLine(dib, y);
    for (int x = 0; x < w; x++) {
      if (bpp == 8) {
        row[x] = r;
        continue;
      }
      BYTE* px = row + x * (bpp / 8);
      px[FI_RGBA_RED] = r;
      px[FI_RGBA_GREEN] = g;
      px[FI_RGBA_BLUE] = b;
      if (bpp == 32) px[FI_RGBA_ALPHA] = 255;
    }
  }
  bool ok = FreeImage_Save(format, dib, path.c_str(), format == FIF_JPEG ? JPEG_QUALITYSUPERB : 0);
  FreeImage_Unload(dib);
  return ok;
}

inline bool npWriteJPEG(const std::string& path, uint8_t r = 200, uint8_t g = 40, uint8_t b = 40, int size = 16) {
  return npWriteImage(path, FIF_JPEG, size, size, 24, r, g, b);
}
inline bool npWritePNG(const std::string& path, uint8_t r = 40, uint8_t g = 200, uint8_t b = 40, int size = 16) {
  return npWriteImage(path, FIF_PNG, size, size, 32, r, g, b);
}

// A DDS through SOIL: the top half of the rows (as stored) red, the rest blue.
inline bool npWriteDDS(const std::string& path, int size = 16) {
  npMakeParent(path);
  std::vector<unsigned char> px(static_cast<size_t>(size) * size * 3);
  for (int y = 0; y < size; y++)
    for (int x = 0; x < size; x++) {
      unsigned char* p = &px[(static_cast<size_t>(y) * size + x) * 3];
      bool top = y < size / 2;
      p[0] = top ? 255 : 0;
      p[1] = 0;
      p[2] = top ? 0 : 255;
    }
  return SOIL_save_image(path.c_str(), SOIL_SAVE_TYPE_DDS, size, size, 3, px.data()) != 0;
}

// An OBJ of the given vertices, one point each; with a texture a material
// file beside it names it.
inline std::string npObjText(const std::vector<std::array<float, 3>>& vertices, const std::string& mtl = "") {
  std::string text = mtl.empty() ? "" : "mtllib " + mtl + "\nusemtl skin\n";
  char line[128];
  for (const auto& v : vertices) {
    std::snprintf(line, sizeof line, "v %g %g %g\n", v[0], v[1], v[2]);
    text += line;
  }
  text += "vt 0 0\nvt 1 0\nvt 1 1\n";
  for (size_t i = 0; i + 2 < vertices.size(); i += 3) {
    std::snprintf(line, sizeof line, "f %zu/1 %zu/2 %zu/3\n", i + 1, i + 2, i + 3);
    text += line;
  }
  return text;
}

// The eight corners of a box from lo to hi, as two triangles' worth more.
inline std::vector<std::array<float, 3>> npBoxCorners(std::array<float, 3> lo, std::array<float, 3> hi) {
  std::vector<std::array<float, 3>> v;
  for (int i = 0; i < 8; i++) v.push_back({i & 1 ? hi[0] : lo[0], i & 2 ? hi[1] : lo[1], i & 4 ? hi[2] : lo[2]});
  v.push_back(v[0]);
  return v;  // nine: three whole faces
}

// A window whose application folder (and its usr/ folders) is appDir.
class NPmediaGLTest : public NPglTest {
 protected:
  std::string App(const std::string& rel) const { return appDir.path() + "/" + rel; }
  std::string Images() const { return App("usr/images"); }
  std::string Models() const { return App("usr/model"); }
  NPmedia& Media() { return data->io.media; }
  void Frame() { npWindowFrame(data); }
  // The frame steps of the pending loads until no import runs.
  void Pending() {
    WaitFor([&] {
      npLoadPendingModels(data);
      npLoadPendingTextures(data);
      return !Media().geoPending;
    });
  }
  const NPtexMap* ByExt(int ext) { return npTexFindById(1, ext, data); }
  const NPtexMap* ByName(int name) { return npTexFindById(2, name, data); }
  NPgeolist* Geo(int id) {
    for (int i = 1; i < kNPgeoListMax; i++)
      if (Media().geoList[i].geoId == id) return &Media().geoList[i];
    return nullptr;
  }
  // A fresh start of Kelp in the same application folder.
  void Restart() {
    npWindowClose(data);
    open = false;
    data = npNewTestData();
    data->io.gl.fullscreen = 0;
    UseAppFolder(appDir.path() + "/");
    ASSERT_EQ(npWindowOpen(data), 0);
    open = true;
    ASSERT_TRUE(WaitFor([&] { return data->io.gl.resizeCount > 0; }));
    NoHUD();
  }
  // Loads a path the way a user's open would, on the current node.
  void Open(const std::string& path) { npLoadAnyFile(path.c_str(), data); }
};
