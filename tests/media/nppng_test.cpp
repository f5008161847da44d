// PNG pictures of frames: pixel order, orientation and the keep-the-old rule.
#include <FreeImage.h>
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "media/nppng.h"
#include "support/nptempdir.h"

namespace {

// Pixel (x, y) of a PNG as RGB, y = 0 the bottom row.
std::array<int, 3> npPngPixel(const std::string& path, int x, int y) {
  FIBITMAP* dib = FreeImage_Load(FIF_PNG, path.c_str(), 0);
  if (!dib) return {-1, -1, -1};
  RGBQUAD c{};
  FreeImage_GetPixelColor(dib, static_cast<unsigned>(x), static_cast<unsigned>(y), &c);
  FreeImage_Unload(dib);
  return {c.rgbRed, c.rgbGreen, c.rgbBlue};
}

TEST(NPpng, KeepsRowsBottomUpAndChannelsInOrder) {
  NPtempDir dir;
  // Three pixels wide, so rows are not 4-byte aligned.
  std::vector<unsigned char> rgb = {10, 20, 30, 40, 50, 60, 70, 80, 90,       // bottom row
                                    11, 21, 31, 41, 51, 61, 71, 81, 91};      // top row
  std::string path = dir / "frame.png";
  ASSERT_TRUE(npSavePixelsPng(path.c_str(), rgb.data(), 3, 2));
  EXPECT_EQ(npPngPixel(path, 0, 0), (std::array<int, 3>{10, 20, 30}));
  EXPECT_EQ(npPngPixel(path, 2, 0), (std::array<int, 3>{70, 80, 90}));
  EXPECT_EQ(npPngPixel(path, 1, 1), (std::array<int, 3>{41, 51, 61}));
}

TEST(NPpng, AFailedWriteKeepsTheOldPicture) {
  NPtempDir dir;
  std::string path = dir.Write("old.png", "old");
  std::vector<unsigned char> rgb(12, 7);
  EXPECT_FALSE(npSavePixelsPng(path.c_str(), rgb.data(), 0, 2));
  std::string missing = dir / "no/such/folder/x.png";
  EXPECT_FALSE(npSavePixelsPng(missing.c_str(), rgb.data(), 2, 2));
  EXPECT_EQ(npReadText(path), "old");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

}  // namespace
