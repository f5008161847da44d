// kelp --render: the picture drawn without an X server equals a screenshot
// of the same scene in a window of the same size, and every mistake ends
// with a message and a non-zero status.
#include <FreeImage.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <filesystem>
#include <string>
#include <vector>

#include "app/npcmdline.h"
#include "console/npfileset.h"
#include "input/npctrl.h"
#include "io/csv/npnodewrite.h"
#include "media/nppng.h"
#include "render/npdraw.h"
#include "render/npglfixture.h"
#include "support/npproc.h"

namespace {

struct NPimage {
  int width = 0, height = 0;
  std::vector<unsigned char> rgb;  // bottom row first
};

NPimage npReadPng(const std::string& path) {
  NPimage img;
  FIBITMAP* dib = FreeImage_Load(FIF_PNG, path.c_str(), 0);
  if (!dib) return img;
  img.width = static_cast<int>(FreeImage_GetWidth(dib));
  img.height = static_cast<int>(FreeImage_GetHeight(dib));
  for (int y = 0; y < img.height; y++)
    for (int x = 0; x < img.width; x++) {
      RGBQUAD c{};
      FreeImage_GetPixelColor(dib, static_cast<unsigned>(x), static_cast<unsigned>(y), &c);
      img.rgb.insert(img.rgb.end(), {c.rgbRed, c.rgbGreen, c.rgbBlue});
    }
  FreeImage_Unload(dib);
  return img;
}

// Differing pixels and the first of them, for a readable failure.
std::string npCompare(const NPimage& a, const NPimage& b, int* differ) {
  *differ = 0;
  std::string first;
  if (a.width != b.width || a.height != b.height) {
    *differ = -1;
    return "sizes " + std::to_string(a.width) + "x" + std::to_string(a.height) + " and " + std::to_string(b.width) +
           "x" + std::to_string(b.height);
  }
  for (size_t i = 0; i + 2 < a.rgb.size(); i += 3) {
    if (a.rgb[i] == b.rgb[i] && a.rgb[i + 1] == b.rgb[i + 1] && a.rgb[i + 2] == b.rgb[i + 2]) continue;
    if (!(*differ)++) {
      int p = static_cast<int>(i / 3);
      first = "first at " + std::to_string(p % a.width) + "," + std::to_string(p / a.width);
    }
  }
  return first;
}

// Pixels off the black background.
size_t npLitPixels(const NPimage& img) {
  size_t lit = 0;
  for (size_t i = 0; i + 2 < img.rgb.size(); i += 3) lit += (img.rgb[i] | img.rgb[i + 1] | img.rgb[i + 2]) != 0;
  return lit;
}

class NPrenderTest : public NPglTest {
 public:
  // Every primitive in two rows of ten, turned so three faces show, a torus
  // of another ratio, seen from the front.
  void EveryShape() {
    for (int g = 0; g < 20; g++) {
      NPnode* n = Root(kNodePin, -18.0f + 4.0f * (g % 10), 0.0f, g < 10 ? 4.0f : -4.0f);
      n->topo = g == 16 || g == 17 ? kNPtopoPin : kNPtopoCube;
      n->geometry = g;
      n->rotate = {20.0f, 30.0f, 10.0f};
      n->colorIndex = g % 20;
      n->color = {static_cast<unsigned char>(60 + 9 * g), static_cast<unsigned char>(250 - 9 * g), 140, 255};
    }
    NPnode* thick = Root(kNodePin, 0.0f, -6.0f, 0.0f);
    thick->topo = kNPtopoTorus;
    thick->geometry = kNPgeoTorus;
    thick->ratio = 0.3f;
    FrontView(40.0f, 0.0f);
    // The rotation the update turns the camera to: the same front view.
    data->map.currentCam->rotate = {90.0f, 0.0f, 0.0f};
  }

  // The test scene of the key command, seen from the main camera's start.
  void TestScene() {
    NPnode* cam = data->map.currentCam;
    cam->translate = startCam.translate;
    cam->rotate = startCam.rotate;
    cam->rotateVec = startCam.rotateVec;
    npCtrlTestScene(kNPcmdTestGrid, data);
  }

 protected:

  // Saves what build() made, lets edit() change the file as a hand-written
  // one would differ, loads it back as the program's -f does and keeps the
  // window's picture of it after its next frames, HUD left out.
  std::string WindowShot(const std::string& table, void (*edit)(const std::string&)) {
    EXPECT_EQ(npSaveNodeFile(table.c_str(), data), 1);
    if (edit) edit(table);
    npClearUserScene(data);
    npLoadFileArg(table.c_str(), data);
    data->io.gl.hudHidden = 1;
    long frame = data->io.clock.frameCount;
    // The test scene's frames are slow in sanitizer builds on a busy machine.
    EXPECT_TRUE(WaitFor(
        [&] {
          glutPostRedisplay();
          return data->io.clock.frameCount >= frame + 3;
        },
        120.0));
    npGLResize(kWidth, kHeight);
    npGLDrawScene(data);
    glFinish();
    std::string shot = appDir / "window.png";
    EXPECT_TRUE(npSaveFramePng(shot.c_str(), kWidth, kHeight));
    return shot;
  }

  // The program's picture of the table, with the environment given.
  int Render(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
             std::string* out = nullptr) {
    std::map<std::string, std::string> e = env;
    e["KELP_HOME"] = home.path();
    NPproc kelp(args, e);
    int status = kelp.Wait(120);
    if (out) *out = kelp.Out() + kelp.Err();
    return status;
  }

  void ExpectSame(const std::string& shot, const std::string& render, const char* what) {
    NPimage a = npReadPng(shot), b = npReadPng(render);
    ASSERT_EQ(a.width, kWidth) << what;
    int differ = 0;
    std::string first = npCompare(a, b, &differ);
    EXPECT_EQ(differ, 0) << what << ": " << first;
    EXPECT_GT(npLitPixels(a), 10000u) << what << ": the scene is not in view";
  }

  void SetUp() override {
    NPglTest::SetUp();
    if (!IsSkipped() && !HasFatalFailure()) startCam = *data->map.currentCam;
  }

  NPtempDir home;
  NPnode startCam{};
};

// The main camera's row as a user writes it by hand: no current child and
// the direction of a plain node (straight up), which the camera's rotation
// contradicts.
void npHandWrittenCamera(const std::string& table) {
  std::ifstream in(table);
  std::string text, line;
  bool done = false;
  while (std::getline(in, line)) {
    std::vector<std::string> f;
    std::stringstream row(line);
    for (std::string v; std::getline(row, v, ',');) f.push_back(v);
    // Columns: type 1, branch_level 5, child_index 7, rotate_vec 21..24.
    if (!done && f.size() > 24 && f[1] == "1" && f[5] == "0") {
      f[7] = "0";
      f[21] = "0", f[22] = "0", f[23] = "1", f[24] = "0";
      line.clear();
      for (size_t i = 0; i < f.size(); i++) line += (i ? "," : "") + f[i];
      done = true;
    }
    text += line + "\n";
  }
  EXPECT_TRUE(done) << "no main camera row in " << table;
  std::ofstream(table, std::ios::trunc) << text;
}

TEST_F(NPrenderTest, WithoutDisplayEqualsTheWindowPixelForPixel) {
  struct Scene {
    const char* name;
    void (NPrenderTest::*build)();
    void (*edit)(const std::string&);
  } scenes[] = {{"every shape", &NPrenderTest::EveryShape, nullptr},
                {"test scene", &NPrenderTest::TestScene, nullptr},
                // 2027-01-02: the picture looked up from below while the window drew the scene.
                {"hand-written camera", &NPrenderTest::EveryShape, npHandWrittenCamera}};
  for (const Scene& s : scenes) {
    SCOPED_TRACE(s.name);
    npClearUserScene(data);
    // The mouse as the program starts, whatever an earlier scene left.
    data->io.mouse.pickMode = kNPmodePin;
    data->io.mouse.tool = kNPtoolCombo;
    (this->*s.build)();
    std::string table = appDir / (std::string(s.name) == "test scene" ? "grid.csv" : "shapes.csv");
    std::string shot = WindowShot(table, s.edit);
    std::string egl = appDir / "egl.png", hidden = appDir / "hidden.png";
    std::string log;
    ASSERT_EQ(Render({"--render", egl, "--size", "800x510", "-f", table}, {{"DISPLAY", ""}}, &log), 0) << log;
    EXPECT_NE(log.find("through EGL"), std::string::npos) << log;
    ExpectSame(shot, egl, s.name);
    // The fallback for a GL with GLX alone: the toolkit's window, never shown.
    ASSERT_EQ(Render({"--render", hidden, "-f", table}, {{"KELP_GL", "window"}}, &log), 0) << log;
    EXPECT_NE(log.find("through X window"), std::string::npos) << log;
    ExpectSame(shot, hidden, s.name);
  }
}

// The picture without a display draws its shapes in batches too; with them
// off (a GL without them) it is the lists' picture, lit within two levels.
TEST_F(NPrenderTest, HeadlessBatchesDrawThePictureOfTheLists) {
  EveryShape();
  std::string table = appDir / "shapes.csv";
  ASSERT_EQ(npSaveNodeFile(table.c_str(), data), 1);
  std::string lists = appDir / "lists.png", batches = appDir / "batches.png";
  std::string log;
  ASSERT_EQ(Render({"--render", lists, "--size", "800x510", "-f", table}, {{"DISPLAY", ""}, {"KELP_INSTANCE", "0"}},
                   &log),
            0)
      << log;
  ASSERT_EQ(Render({"--render", batches, "--size", "800x510", "-f", table}, {{"DISPLAY", ""}}, &log), 0) << log;
  EXPECT_NE(log.find("through EGL"), std::string::npos) << log;
  NPimage a = npReadPng(lists), b = npReadPng(batches);
  ASSERT_EQ(a.rgb.size(), b.rgb.size());
  int beyond = 0, exact = 0;
  for (size_t i = 0; i < a.rgb.size(); i++) {
    int d = std::abs(a.rgb[i] - b.rgb[i]);
    beyond += d > 2;
    exact += d == 0;
  }
  EXPECT_EQ(beyond, 0);
  // The shader's rounding shows: the batches did draw.
  EXPECT_LT(exact, static_cast<int>(a.rgb.size())) << "same bytes";
  EXPECT_GT(npLitPixels(a), 10000u);
}

TEST_F(NPrenderTest, HudIsDrawnOnlyWhenAsked) {
  std::string plain = appDir / "plain.png", hud = appDir / "hud.png";
  ASSERT_EQ(Render({"--render", plain, "--size", "640x400"}, {{"DISPLAY", ""}}), 0);
  ASSERT_EQ(Render({"--render", hud, "--size", "640x400", "--hud"}, {{"DISPLAY", ""}}), 0);
  NPimage a = npReadPng(plain), b = npReadPng(hud);
  ASSERT_EQ(a.width, 640);
  ASSERT_EQ(a.height, 400);
  int differ = 0;
  npCompare(a, b, &differ);
  // The console's text and the item column, in the toolkit's font.
  EXPECT_GT(differ, 500);
}

TEST_F(NPrenderTest, MistakesEndWithAMessageAndAStatus) {
  std::string png = appDir / "x.png";
  // Run as root, a picture replaced a device node or a pipe it was pointed at.
  std::string fifo = appDir / "pipe.png", link = appDir / "link.png";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  ASSERT_EQ(symlink(fifo.c_str(), link.c_str()), 0);
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* message;
  } cases[] = {
      {{"--render"}, 2, "err 2393"},
      {{"--render", png, "--size", "800"}, 2, "err 2394"},
      {{"--render", png, "--size", "0x10"}, 2, "err 2394"},
      {{"--render", png, "-f", appDir / "missing.csv"}, 1, "err 2395"},
      {{"--render", png, "-f", appDir.path()}, 1, "err 2395"},
      {{"--render", appDir / "no/such/folder/x.png"}, 1, "err 2396"},
      {{"--render", appDir.path()}, 1, "err 2396"},
      {{"--render", fifo}, 1, "err 2396"},
      {{"--render", link}, 1, "err 2396"},
  };
  for (const Case& c : cases) {
    std::string log;
    EXPECT_EQ(Render(c.args, {{"DISPLAY", ""}}, &log), c.status) << c.args.back();
    EXPECT_NE(log.find(c.message), std::string::npos) << c.args.back() << "\n" << log;
  }
  EXPECT_FALSE(std::filesystem::exists(png));
  // The pipe was not replaced by a picture.
  EXPECT_TRUE(std::filesystem::is_fifo(fifo));
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  // No GL at all: neither EGL nor an X display.
  std::string log;
  EXPECT_EQ(Render({"--render", png}, {{"DISPLAY", ""}, {"KELP_GL", "window"}}, &log), 1);
  EXPECT_NE(log.find("err 2397"), std::string::npos) << log;
}

// "--render -" sends the picture down a pipe: standard output holds the PNG
// alone, the same bytes a file would get, and the log goes to standard error.
TEST_F(NPrenderTest, DashWritesThePictureToStandardOutput) {
  std::string file = appDir / "file.png";
  ASSERT_EQ(Render({"--render", file, "--size", "320x200"}, {{"DISPLAY", ""}}), 0);
  NPproc kelp({"--render", "-", "--size", "320x200"}, {{"DISPLAY", ""}, {"KELP_HOME", home.path()}});
  ASSERT_EQ(kelp.Wait(120), 0) << kelp.Err();
  EXPECT_EQ(kelp.Out(), npReadText(file));
  EXPECT_EQ(kelp.Out().compare(0, 8, "\x89PNG\r\n\x1a\n"), 0);
  EXPECT_NE(kelp.Err().find("Render: 320x200"), std::string::npos) << kelp.Err();
  EXPECT_FALSE(std::filesystem::exists("-"));
}

// Inputs that open but fail later (a load, a flag, a setting) end the run
// with a status and no picture, and a clean start says nothing false.
TEST_F(NPrenderTest, FailedInputsEndNonZeroAndACleanStartPostsNoFalseError) {
  std::string png = appDir / "x.png";
  std::string junk = appDir / "junk.png", notes = appDir / "notes.txt";
  {
    std::ofstream(junk) << "not an image at all, not at all";
    std::ofstream(notes) << "a page of prose that no loader takes for a table\n";
  }
  const std::vector<std::vector<std::string>> cases = {
      {"--render", png, "-f", junk},
      {"--render", png, "-f", notes},
      {"--render", png, "-f"},
      {"--render", png, "-zz"},
      {"--render", png, "-n", "np_gl", "1", "no_such_element", "i", "0"},
      {"--render", png, "-n", "np_gl", "1", "alpha_mode", "i", "x"},
      {"--render", png, "--import-map"},
  };
  for (const auto& args : cases) {
    std::string log;
    EXPECT_EQ(Render(args, {{"DISPLAY", ""}}, &log), 1) << args.back() << "\n" << log;
    EXPECT_NE(log.find("err 2399 - --render: "), std::string::npos) << args.back() << "\n" << log;
    EXPECT_FALSE(std::filesystem::exists(png)) << args.back();
  }
  std::string log;
  ASSERT_EQ(Render({"--render", png}, {{"DISPLAY", ""}}, &log), 0) << log;
  EXPECT_EQ(log.find("err 7357"), std::string::npos) << log;
  EXPECT_EQ(log.find("err 2399"), std::string::npos) << log;
}

}  // namespace

namespace {

// Separate lit areas of the picture, four-connected.
int npLitBlobs(const NPimage& img) {
  std::vector<uint8_t> seen(static_cast<size_t>(img.width) * static_cast<size_t>(img.height), 0);
  auto lit = [&](int x, int y) {
    size_t i = 3 * (static_cast<size_t>(y) * static_cast<size_t>(img.width) + static_cast<size_t>(x));
    return (img.rgb[i] | img.rgb[i + 1] | img.rgb[i + 2]) != 0;
  };
  int blobs = 0;
  std::vector<std::pair<int, int>> stack;
  for (int y = 0; y < img.height; y++)
    for (int x = 0; x < img.width; x++) {
      size_t k = static_cast<size_t>(y) * static_cast<size_t>(img.width) + static_cast<size_t>(x);
      if (seen[k] || !lit(x, y)) continue;
      blobs++;
      seen[k] = 1;
      stack.push_back({x, y});
      while (!stack.empty()) {
        auto [px, py] = stack.back();
        stack.pop_back();
        const int step[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
        for (const auto& s : step) {
          int nx = px + s[0], ny = py + s[1];
          if (nx < 0 || ny < 0 || nx >= img.width || ny >= img.height) continue;
          size_t nk = static_cast<size_t>(ny) * static_cast<size_t>(img.width) + static_cast<size_t>(nx);
          if (seen[nk] || !lit(nx, ny)) continue;
          seen[nk] = 1;
          stack.push_back({nx, ny});
        }
      }
    }
  return blobs;
}

}  // namespace

// A cloud of small far pins, as a picture shows them apart or not.
void npExpectCloudInView(const NPimage& img, int blobs, size_t minLit) {
  ASSERT_EQ(img.width, 800);
  size_t lit = npLitPixels(img);
  EXPECT_GT(lit, minLit) << "the data is in view";
  EXPECT_LT(lit, 800u * 500u / 3) << "no glyph fills the picture";
  // The glyphs (not the blue floor grid) reach every quarter of the picture.
  int quarters[4] = {0, 0, 0, 0};
  for (int y = 0; y < img.height; y++)
    for (int x = 0; x < img.width; x++) {
      size_t i = 3 * (static_cast<size_t>(y) * 800u + static_cast<size_t>(x));
      if (img.rgb[i] > 40 || img.rgb[i + 1] > 40) quarters[(x >= 400) + 2 * (y >= 250)]++;
    }
  for (int q = 0; q < 4; q++) EXPECT_GT(quarters[q], 20) << "quarter " << q;
  EXPECT_GT(npLitBlobs(img), blobs) << "most of the pins show apart";
}

// An imported cloud is pictured whole from outside it: many small glyphs
// spread over the picture, not a few huge ones from a camera inside it.
TEST_F(NPrenderTest, AnImportedCloudIsFramedWhole) {
  std::string csv = appDir / "cloud.csv";
  {
    std::ofstream out(csv);
    out << "x,y,z\n";
    unsigned state = 12345;
    auto next = [&] {
      state = state * 1103515245u + 12345u;
      return static_cast<float>((state >> 8) % 10000) / 10000.0f;
    };
    for (int i = 0; i < 150; i++) out << -150 + 300 * next() << "," << -150 + 300 * next() << "," << 40 * next() << "\n";
  }
  std::string png = appDir / "cloud.png", log;
  ASSERT_EQ(Render({"--render", png, "--size", "800x500", "-f", csv}, {{"DISPLAY", ""}}, &log), 0) << log;
  npExpectCloudInView(npReadPng(png), 60, 2000u);
}

// A node table without camera rows has no view of its own: its picture
// frames it the way an import is framed.
TEST_F(NPrenderTest, ATableWithoutACameraIsFramedWhole) {
  npClearUserScene(data);
  // Far off the origin, where no camera of the program's start looks.
  for (int i = 0; i < 120; i++)
    Root(kNodePin, 650.0f + 2.5f * static_cast<float>(i), static_cast<float>((i * 37) % 300 + 650), 0.0f);
  std::string table = appDir / "nocamera.csv";
  ASSERT_EQ(npSaveNodeFile(table.c_str(), data), 1);
  std::ifstream in(table);
  std::string text, line;
  int dropped = 0;
  while (std::getline(in, line)) {
    // Column 1 is the node type; 1 is a camera.
    size_t a = line.find(','), b = a == std::string::npos ? a : line.find(',', a + 1);
    if (b != std::string::npos && line.substr(a + 1, b - a - 1) == "1") {
      dropped++;
      continue;
    }
    text += line + "\n";
  }
  in.close();
  ASSERT_GT(dropped, 0);
  std::ofstream(table, std::ios::trunc) << text;
  std::string png = appDir / "nocamera.png", log;
  ASSERT_EQ(Render({"--render", png, "--size", "800x500", "-f", table}, {{"DISPLAY", ""}}, &log), 0) << log;
  npExpectCloudInView(npReadPng(png), 50, 300u);
}
