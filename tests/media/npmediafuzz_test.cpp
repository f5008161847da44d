// Bad image and model files: each is refused with its message, nothing
// crashes or hangs, and good files still load afterwards. A bounded fuzz run
// mutates small valid files of every kind the loaders read.
#include <chrono>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "media/npmediatest.h"
#include "media/npmodel.h"
#include "media/nptexture.h"
#include "render/npgeometry.h"

namespace {

uint32_t npCrc32(const unsigned char* p, size_t n, uint32_t crc = 0) {
  crc = ~crc;
  for (size_t i = 0; i < n; i++) {
    crc ^= p[i];
    for (int k = 0; k < 8; k++) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

void npPut32(std::string& s, uint32_t v, bool big) {
  for (int i = 0; i < 4; i++) s += static_cast<char>(big ? (v >> (24 - 8 * i)) & 255 : (v >> (8 * i)) & 255);
}

// A small valid PNG whose header is made to say w x h (checksum mended):
// decoding it would need w x h pixels.
std::string npPNGClaiming(std::string png, uint32_t w, uint32_t h) {
  std::string size;
  npPut32(size, w, true);
  npPut32(size, h, true);
  png.replace(16, 8, size);
  uint32_t crc = npCrc32(reinterpret_cast<const unsigned char*>(png.data()) + 12, 17);
  std::string c;
  npPut32(c, crc, true);
  png.replace(29, 4, c);
  return png;
}

// A 24-bit BMP header of w x h with no pixels behind it.
std::string npBMPHeaderOnly(uint32_t w, uint32_t h) {
  std::string bmp = "BM";
  npPut32(bmp, 54 + w * 3 * h, false);
  npPut32(bmp, 0, false);
  npPut32(bmp, 54, false);
  npPut32(bmp, 40, false);
  npPut32(bmp, w, false);
  npPut32(bmp, h, false);
  bmp += std::string("\x01\x00\x18\x00", 4);
  for (int i = 0; i < 6; i++) npPut32(bmp, 0, false);
  return bmp;
}

std::string npDDSHeader(uint32_t w, uint32_t h) {
  std::string dds = "DDS ";
  npPut32(dds, 124, false);
  npPut32(dds, 0x1007, false);
  npPut32(dds, h, false);
  npPut32(dds, w, false);
  while (dds.size() < 76) dds += '\0';
  npPut32(dds, 32, false);
  npPut32(dds, 0x40, false);  // uncompressed RGB
  npPut32(dds, 0, false);
  npPut32(dds, 24, false);
  while (dds.size() < 128) dds += '\0';
  return dds;
}

std::string npRandomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng() & 255);
  return s;
}

class MediaBadFileTest : public NPmediaGLTest {
 protected:
  int LoadImage(const std::string& name, const std::string& bytes) {
    std::string path = appDir.Write("bad/" + name, bytes);
    char buffer[kNPmaxPath];
    std::snprintf(buffer, sizeof buffer, "%s", path.c_str());
    return npLoadTexture(buffer, 0, data);
  }
  int LoadModel(const std::string& name, const std::string& bytes) {
    std::string path = appDir.Write("usr/model/" + name, bytes);
    return npOpenModelFile(path.c_str(), data);
  }
  std::string Valid(const std::string& name, FREE_IMAGE_FORMAT format, int bpp = 24) {
    std::string path = appDir / ("seed/" + name);
    EXPECT_TRUE(npWriteImage(path, format, 8, 8, bpp, 90, 120, 150));
    return npReadText(path);
  }
};

TEST_F(MediaBadFileTest, BadImagesAreRefusedWithTheirMessage) {
  std::string jpeg = Valid("a.jpg", FIF_JPEG), png = Valid("a.png", FIF_PNG);
  ASSERT_TRUE(npWriteDDS(appDir / "seed/a.dds", 8));
  std::string dds = npReadText(appDir / "seed/a.dds");
  struct Case {
    const char* name;
    std::string bytes;
    const char* message;
  } cases[] = {
      {"empty.png", "", "err 4301"},
      {"random.jpg", npRandomBytes(4096, 1), "err 4301"},
      {"random.dds", npRandomBytes(4096, 2), "err 4303"},
      {"cut.jpg", jpeg.substr(0, jpeg.size() / 3), "err 4301"},
      {"cut.png", png.substr(0, png.size() / 2), "err 4301"},
      {"cut.dds", dds.substr(0, 140), "err 4303"},
      // Headers of 60,000 x 60,000 pixels: refused before any pixel is decoded.
      {"huge.png", npPNGClaiming(png, 60000, 60000), "err 4302"},
      {"huge.bmp", npBMPHeaderOnly(60000, 60000), "err 4302"},
      {"huge.dds", npDDSHeader(60000, 60000), "err 4302"},
      {"zero.bmp", npBMPHeaderOnly(0, 0), "err 4301"},
  };
  for (const Case& c : cases) {
    NPmsgCapture posts;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(LoadImage(c.name, c.bytes), 0) << c.name;
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 2.0) << c.name;
    EXPECT_TRUE(posts.HasPrefix(c.message)) << c.name;
  }
  EXPECT_EQ(npTexFindById(1, 1, data), nullptr);  // the list is unchanged
  EXPECT_GT(LoadImage("good.jpg", jpeg), 0);
}

TEST_F(MediaBadFileTest, BadModelsAreRefusedAndGoodOnesStillLoad) {
  struct Case {
    const char* name;
    std::string text;
  } refused[] = {
      {"empty.obj", ""},
      {"random.stl", npRandomBytes(2048, 3)},
      {"random.ply", "ply\n" + npRandomBytes(2048, 4)},
      {"random.gltf", "{\"asset\":{\"version\":\"2.0\"}," + npRandomBytes(512, 5)},
      {"novertex.obj", "f 1 2 3\nf 4 5 6\n"},
      // 2026-12-21 fuzz: a face naming 33 corners of 3 vertices crashed the importer.
      {"corners.off", "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n33 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n"},
      // 2026-12-21 fuzz: a header line run into the next one kept the importer looping.
      {"loop.ply",
       "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\nproperty floatQz\n"
       "element face 1\nproperty list Ychar int vertex_indices\nend_headerl0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n"},
  };
  for (const Case& c : refused) {
    NPmsgCapture posts;
    EXPECT_EQ(LoadModel(c.name, c.text), 0) << c.name;
    EXPECT_TRUE(posts.HasPrefix("err 4313 - cannot import model: ")) << c.name;
  }
  for (int i = 1; i < kNPgeoListMax; i++) EXPECT_EQ(Media().geoList[i].geoId, 0) << i;

  // A file cut short may still import what it holds; then it draws that.
  int cut = LoadModel("cut.ply",
                      "ply\nformat ascii 1.0\nelement vertex 1000\nproperty float x\nproperty float y\n"
                      "property float z\nend_header\n1 2 3\n4 5");
  if (cut) {
    EXPECT_EQ(Geo(cut)->loaded, 1);
  }

  // Coordinates that are not numbers leave the box to the others.
  testing::internal::CaptureStdout();
  int id = LoadModel("nan.obj", "v nan nan nan\nv 0 0 0\nv 4 0 0\nv inf 1 0\nf 1 2 3\nf 2 3 4\n");
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_GT(id, 0);
  EXPECT_NE(out.find("normalized model scale: 0.500000"), std::string::npos);
  EXPECT_GT(LoadModel("good.obj", npObjText({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}})), 0);
}

//------------------------------------------------------------------------------
// Fuzz

std::string npMutate(std::string s, std::mt19937& rng) {
  if (s.empty()) return s;
  switch (rng() % 4) {
    case 0:  // flip a few bytes
      for (int k = 1 + static_cast<int>(rng() % 8); k > 0; k--) s[rng() % s.size()] = static_cast<char>(rng());
      break;
    case 1:  // cut
      s.resize(rng() % s.size());
      break;
    case 2: {  // repeat a piece
      size_t at = rng() % s.size(), n = rng() % (s.size() - at) + 1;
      s.insert(at, s.substr(at, n));
      break;
    }
    default:  // large numbers where digits were
      for (char& c : s)
        if (c >= '0' && c <= '9' && rng() % 16 == 0) c = '9';
      break;
  }
  return s;
}

TEST_F(MediaBadFileTest, FuzzedImagesAndModelsNeverCrashOrHang) {
  std::vector<std::pair<std::string, std::string>> images = {
      {"f.jpg", Valid("s.jpg", FIF_JPEG)}, {"f.png", Valid("s.png", FIF_PNG)},
      {"f.bmp", Valid("s.bmp", FIF_BMP)},  {"f.tga", Valid("s.tga", FIF_TARGA)},
      {"f.gif", Valid("s.gif", FIF_GIF, 8)}};
  ASSERT_TRUE(npWriteDDS(appDir / "seed/s.dds", 8));
  images.push_back({"f.dds", npReadText(appDir / "seed/s.dds")});
  std::vector<std::pair<std::string, std::string>> models = {
      {"f.obj", npObjText(npBoxCorners({0, 0, 0}, {1, 2, 3}))},
      {"f.ply",
       "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\nproperty float z\n"
       "element face 1\nproperty list uchar int vertex_indices\nend_header\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n"},
      {"f.stl", "solid t\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 2 0 0\nvertex 0 2 0\nendloop\n"
                "endfacet\nendsolid t\n"},
      {"f.off", "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n"},
  };
  // A mutated file that keeps the importer busy is given up on quickly.
  Media().importSeconds = 2.0;
  std::mt19937 rng(20261221);
  int rounds = 0;
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(6);
  while (std::chrono::steady_clock::now() < end) {
    auto& img = images[rng() % images.size()];
    LoadImage(img.first, npMutate(img.second, rng));
    auto& model = models[rng() % models.size()];
    LoadModel(model.first, npMutate(model.second, rng));
    if (++rounds % 100 == 0) {
      // Start the lists afresh now and then, as a new run would.
      npInitGeometryLists(data);
      npInitGeolist(data);
      npInitTextures(data);
      Media().geoIdCount = 0;
    }
  }
  EXPECT_GT(rounds, 50);
  EXPECT_GT(LoadImage("after.png", images[1].second), 0);
}

}  // namespace
