// A real Kelp window for tests that draw: opened through npWindowOpen on the
// display in DISPLAY (the test command runs them under Xvfb).
#pragma once
#include <GL/freeglut.h>
#include <GL/glu.h>

#include <array>
#include <chrono>
#include <thread>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "app/npwindow.h"
#include "core/npdata.h"
#include "render/npdraw.h"
#include "render/npgeometry.h"
#include "scene/nptree.h"
#include "support/nptempdir.h"
#include "support/nptest.h"

// A fresh test scene in an open window (not full screen); the test is
// skipped without an X display. A subclass that sets up more calls this
// SetUp first and stops when IsSkipped() or HasFatalFailure().
class NPwindowFixture : public testing::Test {
 protected:
  void SetUp() override {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "needs an X display (run under xvfb-run)";
    data = npNewTestData();
    data->io.gl.fullscreen = 0;
    // The window scans the image folders of the application folder: give it
    // an empty one of its own, so only what a test puts there loads.
    UseAppFolder(appDir.path() + "/");
    BeforeOpen();
    ASSERT_EQ(npWindowOpen(data), 0);
    open = true;
  }
  void TearDown() override {
    if (open) npWindowClose(data);
  }
  // Settings the window is opened with.
  virtual void BeforeOpen() {}

  void UseAppFolder(const std::string& app) {
    NPio& io = data->io;
    std::snprintf(io.appPath, sizeof io.appPath, "%s", app.c_str());
    std::snprintf(io.csvPath, sizeof io.csvPath, "%susr/csv/", app.c_str());
    std::snprintf(io.modelPath, sizeof io.modelPath, "%susr/model/", app.c_str());
    std::snprintf(io.imagePath, sizeof io.imagePath, "%susr/images/", app.c_str());
  }

  // Runs toolkit events until done() holds or the time is up; the X server
  // may be slow when many tests share the machine.
  template <typename Done>
  bool WaitFor(Done done, double seconds = 10.0) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      npWindowFrame(data);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

  NPtempDir appDir;
  NPdata* data = nullptr;
  bool open = false;
};

class NPglTest : public NPwindowFixture {
 protected:
  static constexpr int kWidth = 800;
  static constexpr int kHeight = 510;

  void SetUp() override {
    NPwindowFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // Let the window map and report its first reshape.
    ASSERT_TRUE(WaitFor([&] { return data->io.gl.resizeCount > 0; }));
    ASSERT_EQ(data->io.gl.width, kWidth);
    ASSERT_EQ(data->io.gl.height, kHeight);
    NoHUD();
  }

  // Keeps the HUD out of the pixels a test reads.
  void NoHUD() {
    NPhud& hud = data->io.gl.hud;
    hud.drawTags = hud.drawItems = hud.drawConsole = hud.drawFPS = 0;
  }

  NPcameraData* Cam() { return static_cast<NPcameraData*>(data->map.currentCam->data); }

  // Looks straight down from height z; +x right and +y up on screen.
  void TopView(float z = 600.0f) {
    NPnode* cam = data->map.currentCam;
    cam->translate = {0.0f, 0.0f, z};
    cam->rotateVec = {0.0f, 0.0f, -1.0f, 0.0f};
  }

  // Looks along +y from (0, -distance, height).
  void FrontView(float distance, float height) {
    NPnode* cam = data->map.currentCam;
    cam->translate = {0.0f, -distance, height};
    cam->rotateVec = {0.0f, 1.0f, 0.0f, 0.0f};
  }

  // Window position of a world point through the camera of the last pass.
  std::array<int, 2> Project(float x, float y, float z) {
    double m[16], p[16];
    for (int i = 0; i < 16; i++) m[i] = Cam()->matrix[i];
    glGetDoublev(GL_PROJECTION_MATRIX, p);
    GLint vp[4];
    glGetIntegerv(GL_VIEWPORT, vp);
    double wx, wy, wz;
    gluProject(x, y, z, m, p, vp, &wx, &wy, &wz);
    return {static_cast<int>(wx), static_cast<int>(wy)};
  }

  std::array<int, 3> Pixel(int x, int y) {
    unsigned char rgba[4] = {0, 0, 0, 0};
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    return {rgba[0], rgba[1], rgba[2]};
  }

  // The whole window of the last draw, RGBA rows from the bottom.
  std::vector<unsigned char> WindowPixels() {
    std::vector<unsigned char> rgba(static_cast<size_t>(kWidth) * kHeight * 4);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    return rgba;
  }

  // Pixels whose colour differs between two WindowPixels() reads.
  static int Differing(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b) {
    int n = 0;
    for (size_t i = 0; i < a.size(); i += 4)
      if (a[i] != b[i] || a[i + 1] != b[i + 1] || a[i + 2] != b[i + 2]) n++;
    return n;
  }

  // The id under a window position in a fresh pick frame.
  int PickAt(int x, int y) {
    npGLDrawPickScene(data);
    std::array<int, 3> c = Pixel(x, y);
    return c[0] * 65536 + c[1] * 256 + c[2];
  }

  int PickAtWorld(float x, float y, float z) {
    npGLDrawScene(data);  // refreshes the camera matrices
    std::array<int, 2> s = Project(x, y, z);
    return PickAt(s[0], s[1]);
  }

  NPnode* Root(int type, float x, float y, float z) {
    NPnode* node = npNodeNew(type, nullptr, data);
    node->translate = {x, y, z};
    return node;
  }

  NPnode* Child(NPnode* parent, int topo, int geometry, NPfloatXYZ translate) {
    NPnode* node = npNodeNew(kNodePin, parent, data);
    node->topo = topo;
    node->geometry = geometry;
    node->translate = translate;
    node->rotate = {0.0f, 0.0f, 0.0f};
    node->scale = {1.0f, 1.0f, 1.0f};
    return node;
  }

  void Look(NPfloatXYZ from, NPfloatXYZ dir) {
    NPnode* cam = data->map.currentCam;
    cam->translate = from;
    float len = std::sqrt(dir.x * dir.x + dir.y * dir.y + dir.z * dir.z);
    cam->rotateVec = {dir.x / len, dir.y / len, dir.z / len, 0.0f};
  }

  // Trees of every layout kind, with wide lines, hidden nodes and links
  // between random nodes, spread over a 600-unit square.
  std::vector<NPnode*> RandomScene(std::mt19937& random) {
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    auto range = [&](float lo, float hi) { return lo + (hi - lo) * u(random); };
    const int topos[] = {kNPtopoDefault, kNPtopoCube,  kNPtopoSphere, kNPtopoTorus, kNPtopoCylinder,
                         kNPtopoPin,     kNPtopoRod,   kNPtopoPoint,  kNPtopoGrid};
    std::vector<NPnode*> nodes;
    for (int t = 0; t < 60; t++) {
      NPnode* root = Root(kNodePin, range(-300, 300), range(-300, 300), range(0, 80));
      root->topo = topos[random() % 9];
      root->geometry = static_cast<int>(random() % kNPgeoPrimitiveCount);
      float s = range(1.0f, 8.0f);
      root->scale = {s, s, s};
      root->rotate = {range(-90, 90), range(-180, 180), range(-30, 30)};
      root->ratio = range(0.05f, 0.4f);
      if (random() % 4 == 0) root->lineWidth = 4.0f;
      nodes.push_back(root);
      NPnode* parent = root;
      int children = static_cast<int>(random() % 4);
      for (int c = 0; c < children; c++) {
        NPnode* child = Child(parent, topos[random() % 9], static_cast<int>(random() % kNPgeoPrimitiveCount),
                              {range(-180, 180), range(-180, 180), range(0, 40)});
        child->rotate = {range(-45, 45), range(-180, 180), 0.0f};
        if (random() % 6 == 0) child->hide = 1;
        nodes.push_back(child);
        if (random() % 2 == 0) parent = child;
      }
    }
    for (int l = 0; l < 12; l++) {
      NPnode* a = nodes[random() % nodes.size()];
      NPnode* b = nodes[random() % nodes.size()];
      if (a == b) continue;
      if (NPnode* link = npNodeNewLink(a, b, data)) link->ratio = 2.0f;
    }
    return nodes;
  }
};

// The pixels a draw covers, drawn white on black with an orthographic view
// of +-range: from above (x right, y up) or from the side (x right, z up).
struct NPsilhouette {
  float xMin = 1e9f, xMax = -1e9f, yMin = 1e9f, yMax = -1e9f;
  int pixels = 0;
  float unit = 0;  // object units per pixel
};

template <typename Draw>
NPsilhouette npSilhouette(Draw draw, float range, bool side = false) {
  const int kSize = 400;
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glLoadIdentity();
  glOrtho(-range, range, -range, range, -100.0, 100.0);
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
  if (side) glRotatef(-90.0f, 1.0f, 0.0f, 0.0f);
  glPushAttrib(GL_VIEWPORT_BIT | GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT);
  glViewport(0, 0, kSize, kSize);
  glDisable(GL_CULL_FACE);
  glDisable(GL_LIGHTING);
  glDisable(GL_BLEND);
  glDisable(GL_DEPTH_TEST);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glColor4ub(255, 255, 255, 255);
  draw();
  std::vector<unsigned char> rgb(kSize * kSize * 3);
  glReadBuffer(GL_BACK);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, kSize, kSize, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
  glPopAttrib();
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
  glPopMatrix();

  NPsilhouette out;
  out.unit = 2.0f * range / kSize;
  for (int y = 0; y < kSize; y++) {
    for (int x = 0; x < kSize; x++) {
      if (rgb[(y * kSize + x) * 3] < 128) continue;
      out.pixels++;
      float ux = (x + 0.5f) * out.unit - range, uy = (y + 0.5f) * out.unit - range;
      out.xMin = std::fmin(out.xMin, ux);
      out.xMax = std::fmax(out.xMax, ux);
      out.yMin = std::fmin(out.yMin, uy);
      out.yMax = std::fmax(out.yMax, uy);
    }
  }
  return out;
}

// Vertices that GL feedback reports for whatever draw() issues, in object
// units: an orthographic box of +-range, looked at along -z. Only for
// immediate-mode drawing: Mesa crashes replaying freeglut's wire shapes from
// a display list in feedback mode.
struct NPfeedback {
  std::vector<std::array<float, 3>> points;
  int lines = 0;
  int polygons = 0;
};

template <typename Draw>
NPfeedback npFeedback(Draw draw, float range = 10.0f) {
  const int kSize = 400;
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glLoadIdentity();
  glOrtho(-range, range, -range, range, -range, range);
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
  glPushAttrib(GL_VIEWPORT_BIT | GL_ENABLE_BIT);
  glViewport(0, 0, kSize, kSize);
  glDisable(GL_CULL_FACE);
  std::vector<GLfloat> buffer(1 << 22);
  glFeedbackBuffer(static_cast<GLsizei>(buffer.size()), GL_3D, buffer.data());
  glRenderMode(GL_FEEDBACK);
  draw();
  int n = glRenderMode(GL_RENDER);
  glPopAttrib();
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
  glPopMatrix();

  NPfeedback out;
  float unit = kSize / (2.0f * range);
  auto vertex = [&](int& i) {
    float x = buffer[i] / unit - range, y = buffer[i + 1] / unit - range;
    float z = range - 2.0f * range * buffer[i + 2];
    out.points.push_back({x, y, z});
    i += 3;
  };
  for (int i = 0; i < n;) {
    int token = static_cast<int>(buffer[i++]);
    if (token == GL_POLYGON_TOKEN) {
      int count = static_cast<int>(buffer[i++]);
      out.polygons++;
      for (int k = 0; k < count; k++) vertex(i);
    } else if (token == GL_LINE_TOKEN || token == GL_LINE_RESET_TOKEN) {
      out.lines++;
      vertex(i);
      vertex(i);
    } else if (token == GL_POINT_TOKEN || token == GL_BITMAP_TOKEN || token == GL_DRAW_PIXEL_TOKEN ||
               token == GL_COPY_PIXEL_TOKEN) {
      vertex(i);
    } else if (token == GL_PASS_THROUGH_TOKEN) {
      i++;
    } else {
      break;
    }
  }
  return out;
}
