// The window and the frame loop: reshape, full screen, capture files,
// pacing, the per-pass GL state and the ways the loop ends.
#include <SOIL/SOIL.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/npmailbox.h"
#include "core/npwindowthread.h"
#include "render/npdraw.h"
#include "render/npglfixture.h"
#include "support/npdisplay.h"

// After the test headers: Xlib's macros clash with their names.
#include <GL/glx.h>
#include <X11/Xlib.h>

namespace fs = std::filesystem;

namespace {

// A scratch folder below the system temp folder, removed afterwards.
struct NPscratch {
  fs::path root;
  NPscratch() {
    root = fs::temp_directory_path() / ("kelp_window_" + std::to_string(getpid()));
    fs::remove_all(root);
  }
  ~NPscratch() { fs::remove_all(root); }
};

std::vector<fs::path> npFilesIn(const fs::path& dir, const std::string& ext) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec))
    if (e.path().extension() == ext) out.push_back(e.path());
  return out;
}

uint32_t npLE32(const std::vector<char>& b, size_t at) {
  return static_cast<uint32_t>(static_cast<unsigned char>(b[at])) |
         static_cast<uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
         static_cast<uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
         static_cast<uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}

}  // namespace

TEST(NPwindowNoDisplay, SaysSoInOneLineAndFails) {
  NPdata* data = npNewTestData();
  std::string saved = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
  unsetenv("DISPLAY");
  testing::internal::CaptureStdout();
  int rc = npWindowOpen(data);
  std::string out = testing::internal::GetCapturedStdout();
  int mainRc = npWindowMain(data);
  if (!saved.empty()) setenv("DISPLAY", saved.c_str(), 1);
  EXPECT_NE(rc, 0);
  EXPECT_EQ(out, "err 2380 - cannot open the window: no X display (DISPLAY is not set)\n");
  EXPECT_EQ(data->ctrl.startup, 1) << "messages still go to the text console";
  EXPECT_EQ(mainRc, 1);
}

TEST(NPwindowPacing, SleepsOnlyTheRestOfThePeriod) {
  struct Case {
    double now, previous, expect;
  };
  const double period = 1.0 / 60.0;
  for (const Case& c : {Case{10.0, 10.0, period}, Case{10.01, 10.0, period - 0.01}, Case{10.5, 10.0, 0.0},
                        Case{10.0 + period, 10.0, 0.0}})
    EXPECT_NEAR(npFrameSleepTime(c.now, c.previous, period), c.expect, 1e-12) << c.now - c.previous;
}

using NPwindowTest = NPglTest;

TEST_F(NPwindowTest, OpensTheKelpWindowAndQueuesFromThenOn) {
  EXPECT_EQ(data->ctrl.startup, 0);
  EXPECT_EQ(glutGet(GLUT_WINDOW_WIDTH), kWidth);
  EXPECT_EQ(glutGet(GLUT_WINDOW_HEIGHT), kHeight);
  EXPECT_EQ(data->io.gl.stereo, 0) << "no stereo visual under Xvfb";
  EXPECT_STREQ(data->io.gl.title, "Kelp");
  GLint depth = 0, doubleBuffer = 0;
  glGetIntegerv(GL_DEPTH_BITS, &depth);
  glGetIntegerv(GL_DOUBLEBUFFER, &doubleBuffer);
  EXPECT_GT(depth, 0);
  EXPECT_TRUE(doubleBuffer);
}

TEST_F(NPwindowTest, ReshapePostsFromTheFourthAndSetsTheProjection) {
  NPmsgCapture posts;
  NPgl& gl = data->io.gl;
  gl.resizeCount = 0;
  for (int i = 0; i < 3; i++) npGLResize(640 + i, 480);
  EXPECT_FALSE(posts.HasPrefix("Resize:"));
  npGLResize(1024, 768);
  ASSERT_TRUE(posts.Has("Resize: 1024x768"));
  EXPECT_EQ(posts.posts().back().kind, kNPmsgView);
  EXPECT_EQ(gl.windowSize[0], 1024);
  EXPECT_NEAR(Cam()->aspectRatio, 1024.0f / 768.0f, 1e-6f);
  GLint vp[4];
  glGetIntegerv(GL_VIEWPORT, vp);
  EXPECT_EQ(vp[2], 1024);
  EXPECT_EQ(vp[3], 768);

  // Height 0 keeps the aspect; a full-screen reshape keeps the windowed size.
  npGLResize(300, 0);
  EXPECT_NEAR(Cam()->aspectRatio, 1024.0f / 768.0f, 1e-6f);
  gl.fullscreen = 1;
  npGLResize(1280, 1024);
  EXPECT_EQ(gl.windowSize[0], 300);
  EXPECT_EQ(gl.windowSize[1], 0);
  EXPECT_EQ(gl.width, 1280);
  gl.fullscreen = 0;
}

// A framed scene may lie beyond the lens's far clip; the next frame draws
// with the lens the framing widened, with no reshape and no message.
TEST_F(NPwindowTest, AWidenedFarClipReachesTheNextFrame) {
  npGLResize(kWidth, kHeight);
  NPcameraData* lens = Cam();
  float farClip = 3.0f * lens->clipFar;
  lens->clipFar = farClip;
  NPmsgCapture posts;
  npGLDisplay();
  GLfloat p[16];
  glGetFloatv(GL_PROJECTION_MATRIX, p);
  // The perspective's depth terms give back its clip distances.
  EXPECT_NEAR(p[14] / (p[10] + 1.0f), farClip, farClip * 1e-3f);
  EXPECT_EQ(data->io.gl.projectedFar, farClip);
  EXPECT_FALSE(posts.HasPrefix("Resize:"));
}

TEST_F(NPwindowTest, FullScreenToggleRestoresSizeAndPosition) {
  NPgl& gl = data->io.gl;
  glutPositionWindow(100, 80);
  glutReshapeWindow(700, 400);
  ASSERT_TRUE(WaitFor([&] { return gl.width == 700 && glutGet(GLUT_WINDOW_X) == 100; }));

  npGLFullScreen(data);
  EXPECT_EQ(gl.fullscreen, 1);
  EXPECT_TRUE(WaitFor([&] { return gl.width == 1280; }));
  EXPECT_EQ(gl.height, 1024);
  EXPECT_EQ(gl.windowSize[0], 700) << "the windowed size survives full screen";

  NPmsgCapture posts;
  npGLFullScreen(data);
  EXPECT_EQ(gl.fullscreen, 0);
  EXPECT_TRUE(posts.Has("Exit FullScreen"));
  EXPECT_TRUE(WaitFor([&] { return gl.width == 700 && gl.height == 400 && glutGet(GLUT_WINDOW_X) == 100; }));
  EXPECT_EQ(glutGet(GLUT_WINDOW_Y), 80);
  int frames = data->io.clock.frameCount;
  EXPECT_TRUE(WaitFor([&] { return data->io.clock.frameCount > frames + 3; }));
  EXPECT_EQ(gl.position[0], 100);
  EXPECT_EQ(gl.position[1], 80);
}

TEST_F(NPwindowTest, ScreenshotSavesTheWindowAsBMP) {
  NPscratch scratch;
  fs::path images = scratch.root / "usr" / "images";
  std::snprintf(data->io.imagePath, sizeof data->io.imagePath, "%s/", images.c_str());
  data->io.backgroundRGBA = {1.0f, 0.0f, 0.0f, 1.0f};
  data->io.gl.screenGrab = kNPgrabScreenshot;
  NPmsgCapture posts;
  npGLDisplay();
  EXPECT_EQ(data->io.gl.screenGrab, kNPgrabNone);

  std::vector<fs::path> files = npFilesIn(images, ".bmp");
  ASSERT_EQ(files.size(), 1u) << "the images folder is created when missing";
  EXPECT_EQ(files[0].filename().string().rfind("kelp", 0), 0u);
  EXPECT_TRUE(posts.Has("Saved Screenshot: " + files[0].string()));
  EXPECT_EQ(fs::file_size(files[0]), 54u + kWidth * kHeight * 3u);
  int w = 0, h = 0, channels = 0;
  unsigned char* pixels = SOIL_load_image(files[0].c_str(), &w, &h, &channels, SOIL_LOAD_RGB);
  ASSERT_NE(pixels, nullptr);
  EXPECT_EQ(w, kWidth);
  EXPECT_EQ(h, kHeight);
  for (int corner : {0, (kWidth * kHeight - 1) * 3}) {
    EXPECT_EQ(pixels[corner], 255) << "background red";
    EXPECT_EQ(pixels[corner + 1], 0);
    EXPECT_EQ(pixels[corner + 2], 0);
  }
  SOIL_free_image_data(pixels);
}

TEST_F(NPwindowTest, ScreenshotThatCannotBeWrittenIsReportedAsAnError) {
  std::snprintf(data->io.imagePath, sizeof data->io.imagePath, "/proc/kelp-no-such-folder/");
  data->io.gl.screenGrab = kNPgrabScreenshot;
  NPmsgCapture posts;
  npGLDisplay();
  EXPECT_FALSE(posts.HasPrefix("Saved Screenshot"));
  EXPECT_TRUE(posts.HasPrefix("err 2391 - could not save screenshot: /proc/kelp-no-such-folder/kelp"));
  EXPECT_EQ(data->io.gl.screenGrab, kNPgrabNone);
}

// The image library's DDS writer does not check its open: with the images
// folder a file, every set save crashed in the frame after it.
TEST_F(NPwindowTest, ThumbnailIntoAFileInsteadOfAFolderIsReported) {
  NPscratch scratch;
  fs::path images = scratch.root / "images";
  fs::create_directories(scratch.root);
  std::ofstream(images) << "not a folder";
  std::snprintf(data->io.gl.thumbName, sizeof data->io.gl.thumbName, "%s/kelp0001", images.c_str());
  data->io.gl.screenGrab = kNPgrabThumbnail;
  NPmsgCapture posts;
  npGLDisplay();
  EXPECT_FALSE(posts.HasPrefix("Saved Thumbnail"));
  EXPECT_TRUE(posts.Has("err 2392 - could not save thumbnail: " + images.string() +
                        "/kelp0001.dds: Not a directory"));
  EXPECT_EQ(data->io.gl.screenGrab, kNPgrabNone);
}

TEST_F(NPwindowTest, ThumbnailIs480x270AndRestoresTheWindow) {
  NPscratch scratch;
  fs::path name = scratch.root / "usr" / "images" / "kelp0001";
  std::snprintf(data->io.gl.thumbName, sizeof data->io.gl.thumbName, "%s", name.c_str());
  NPgl& gl = data->io.gl;
  gl.hud.console.level = 2;
  gl.hud.drawItems = gl.hud.drawConsole = gl.hud.drawFPS = 1;
  data->io.backgroundRGBA = {1.0f, 1.0f, 1.0f, 1.0f};
  data->map.node[kNProotGrid]->hide = 1;  // grid lines out of the way
  gl.screenGrab = kNPgrabThumbnail;
  NPmsgCapture posts;
  npGLDisplay();

  fs::path file = name.string() + ".dds";
  ASSERT_TRUE(fs::exists(file));
  EXPECT_TRUE(posts.Has("Saved Thumbnail: " + file.string()));
  std::ifstream in(file, std::ios::binary);
  std::vector<char> header(128);
  in.read(header.data(), 128);
  ASSERT_EQ(std::string(header.data(), 4), "DDS ");
  EXPECT_EQ(npLE32(header, 12), 270u) << "height";
  EXPECT_EQ(npLE32(header, 16), 480u) << "width";
  // No item column, counter or console: the corners are background.
  int w = 0, h = 0, channels = 0;
  unsigned char* pixels = SOIL_load_image(file.c_str(), &w, &h, &channels, SOIL_LOAD_RGB);
  ASSERT_NE(pixels, nullptr);
  ASSERT_EQ(w, 480);
  int dark = 0;
  for (int y = 0; y < h; y += 4)
    for (int x = 0; x < w; x += 4) dark += pixels[(y * w + x) * 3] < 200;
  SOIL_free_image_data(pixels);
  EXPECT_EQ(dark, 0);

  EXPECT_EQ(gl.width, kWidth);
  EXPECT_EQ(gl.height, kHeight);
  EXPECT_EQ(gl.windowSize[0], kWidth);
  EXPECT_EQ(gl.windowSize[1], kHeight);
  EXPECT_EQ(gl.hud.console.level, 2);
  EXPECT_EQ(gl.screenGrab, kNPgrabNone);
  GLint vp[4];
  glGetIntegerv(GL_VIEWPORT, vp);
  EXPECT_EQ(vp[2], kWidth);
}

TEST_F(NPwindowTest, FramesArePacedBySleeping) {
  const int frames = 30;
  npGLDisplay();
  std::clock_t cpu0 = std::clock();
  auto wall0 = std::chrono::steady_clock::now();
  for (int i = 0; i < frames; i++) npGLDisplay();
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
  double cpu = static_cast<double>(std::clock() - cpu0) / CLOCKS_PER_SEC;
  EXPECT_GE(wall, frames / 60.0 * 0.98) << "at most 60 frames a second";
  EXPECT_LT(cpu, wall * 0.6) << "the wait is a sleep, not a spin";

  // A frame that started long after the previous one does not sleep at all:
  // it costs no more than drawing does (best of a few, as the machine may be busy).
  auto seconds = [](auto t0) { return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(); };
  double draw = 1.0, slow = 1.0;
  for (int i = 0; i < 5; i++) {
    auto t0 = std::chrono::steady_clock::now();
    npGLDrawScene(data);
    glutSwapBuffers();
    draw = std::min(draw, seconds(t0));
    data->io.clock.timePrevious = nposGetTime() - 1.0;
    t0 = std::chrono::steady_clock::now();
    npGLDisplay();
    slow = std::min(slow, seconds(t0));
  }
  EXPECT_LT(slow, draw + 0.008);
}

TEST_F(NPwindowTest, PassStateFollowsTheSettings) {
  NPgl& gl = data->io.gl;
  struct Case {
    int alphaMode;
    bool blend;
    GLint src, dst;
  };
  const Case cases[] = {{0, false, 0, 0},
                        {1, true, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA},
                        {2, true, GL_SRC_ALPHA, GL_DST_COLOR},
                        {3, true, GL_SRC_COLOR, GL_ONE_MINUS_SRC_ALPHA},
                        {7, true, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA}};
  for (const auto& c : cases) {
    gl.alphaMode = c.alphaMode;
    npGLDrawScene(data);
    EXPECT_EQ(glIsEnabled(GL_BLEND) == GL_TRUE, c.blend) << c.alphaMode;
    if (!c.blend) continue;
    GLint src = 0, dst = 0;
    glGetIntegerv(GL_BLEND_SRC, &src);
    glGetIntegerv(GL_BLEND_DST, &dst);
    EXPECT_EQ(src, c.src) << c.alphaMode;
    EXPECT_EQ(dst, c.dst) << c.alphaMode;
  }

  // The pick frame: unlit, unblended, on black whatever the background.
  gl.alphaMode = 1;
  data->io.backgroundRGBA = {0.2f, 0.4f, 0.6f, 0.5f};
  npGLDrawPickScene(data);
  EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
  EXPECT_FALSE(glIsEnabled(GL_BLEND));
  GLfloat clear[4];
  glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
  EXPECT_EQ(clear[0], 0.0f);
  EXPECT_EQ(clear[3], 1.0f);
  EXPECT_EQ(gl.pickPass, 0);
  npGLDrawScene(data);
  EXPECT_TRUE(glIsEnabled(GL_LIGHTING));
  glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
  EXPECT_NEAR(clear[1], 0.4f, 1e-6f);
  EXPECT_EQ(clear[3], 1.0f) << "the clear alpha is always 1";

  // Normalize mode 1 is off for one frame, then back to 2.
  gl.normalizeMode = 1;
  npGLDrawScene(data);
  EXPECT_FALSE(glIsEnabled(GL_NORMALIZE));
  EXPECT_EQ(gl.normalizeMode, 2);
  npGLDrawScene(data);
  EXPECT_TRUE(glIsEnabled(GL_NORMALIZE));
  gl.normalizeMode = 0;
  npGLDrawScene(data);
  EXPECT_FALSE(glIsEnabled(GL_NORMALIZE));

  gl.shadeModel = 2;
  npGLDrawScene(data);
  GLint shade = 0;
  glGetIntegerv(GL_SHADE_MODEL, &shade);
  EXPECT_EQ(shade, GL_FLAT);
}

TEST_F(NPwindowTest, GLErrorsArePrintedOncePerFrame) {
  glEnable(0x1234);  // not a capability
  testing::internal::CaptureStdout();
  npGLDrawScene(data);
  npGLDrawScene(data);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "err: 2388 - OpenGL error: 1280\n");

  // Line width 0 means lines off; drawing such nodes raises no error.
  NPnode* pin = npNodeNew(kNodePin, nullptr, data);
  pin->lineWidth = 0.0f;
  Child(pin, kNPtopoPin, kNPgeoPinWire, {0, 0, 0})->lineWidth = 0.0f;
  npNodeNewLink(pin, data->map.node[kNProotCamera], data)->lineWidth = 0.0f;
  data->map.node[kNProotGrid]->lineWidth = 0.0f;
  testing::internal::CaptureStdout();
  npGLDrawScene(data);
  npGLDrawScene(data);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

namespace {

// A key pressed on the window as the X server would deliver it.
void npSendKey(KeySym sym) {
  Display* display = glXGetCurrentDisplay();
  Window window = glXGetCurrentDrawable();
  XEvent event{};
  event.xkey.type = KeyPress;
  event.xkey.display = display;
  event.xkey.window = window;
  event.xkey.root = DefaultRootWindow(display);
  event.xkey.keycode = XKeysymToKeycode(display, sym);
  event.xkey.same_screen = True;
  XSendEvent(display, window, True, KeyPressMask, &event);
  event.xkey.type = KeyRelease;
  XSendEvent(display, window, True, KeyReleaseMask, &event);
  XFlush(display);
}

}  // namespace

// The loop as the program runs it: it sleeps while nothing moves. On a
// display of its own, where no other window exposes it.
class NPidleTest : public NPwindowTest {
 protected:
  static void SetUpTestSuite() { npStartPrivateDisplay(); }
  void SetUp() override {
    NPwindowTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    data->io.gl.hud.drawFPS = data->io.gl.hud.drawConsole = 1;
    npWindowSetIdleSleep(true);
    gNPinitialized = true;  // keys reach the command handlers
  }
  void TearDown() override {
    npWindowSetIdleSleep(false);
    gNPinitialized = false;
    NPwindowTest::TearDown();
  }
  bool Idle() { return data->io.gl.idle != 0; }
  // Runs toolkit events for a while; the frames drawn meanwhile.
  int FramesWithin(double seconds) {
    int before = data->io.clock.frameCount;
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
      npWindowFrame(data);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return data->io.clock.frameCount - before;
  }
};

TEST_F(NPidleTest, SleepsWhileNothingMovesAndWakesOnInput) {
  ASSERT_TRUE(WaitFor([&] { return Idle(); }, 5.0)) << "the default scene stands still";
  EXPECT_STREQ(data->io.gl.hud.fps.title, "FPS:  idle");
  EXPECT_EQ(FramesWithin(0.5), 0);

  // M raises the HUD level: one frame shows it, then the loop sleeps again.
  int level = data->io.gl.hud.console.level;
  npSendKey(XK_m);
  ASSERT_TRUE(WaitFor([&] { return data->io.gl.hud.console.level != level && Idle(); }, 5.0));
  FramesWithin(0.2);  // the key's release is input too
  EXPECT_TRUE(Idle());
  EXPECT_STREQ(data->io.gl.hud.fps.title, "FPS:  idle");
  EXPECT_EQ(FramesWithin(0.3), 0);

  // A held key moves the camera every frame until it is let go.
  NPnode* cam = data->map.currentCam;
  cam->translateRate.x = 0.5f;
  npSendKey(XK_b);  // any input wakes it; the rate keeps it awake
  EXPECT_GT(FramesWithin(0.5), 5);
  EXPECT_FALSE(Idle());
  EXPECT_STRNE(data->io.gl.hud.fps.title, "FPS:  idle");
  cam->translateRate.x = 0.0f;
  EXPECT_TRUE(WaitFor([&] { return Idle(); }, 5.0));
}

// Worker threads cannot ask the toolkit for a frame: the sleeping loop
// looks for what they left (here a message) and draws it.
TEST_F(NPidleTest, WakesForWhatAWorkerThreadPosted) {
  ASSERT_TRUE(WaitFor([&] { return Idle(); }, 5.0));
  int frames = data->io.clock.frameCount;
  std::thread worker([this] { npPostMsg("from a worker thread", kNPmsgStatus, data); });
  worker.join();
  ASSERT_TRUE(WaitFor([&] { return data->io.clock.frameCount > frames && Idle(); }, 2.0));
  NPconsole& console = data->io.gl.hud.console;
  EXPECT_STREQ(console.line[console.lineIndex], "from a worker thread");
  EXPECT_EQ(FramesWithin(0.3), 0);
}

// A worker's job runs on the window thread in the frame the post wakes, and
// what it posts shows in that frame.
TEST_F(NPidleTest, JobPostedByAWorkerRunsInTheFrameItWakes) {
  ASSERT_TRUE(WaitFor([&] { return Idle(); }, 5.0));
  int frames = data->io.clock.frameCount;
  std::atomic<int> ranIn{0}, onWindow{0};
  std::thread worker([&] {
    npMailboxPost([&](NPdata* d) {
      ranIn = d->io.clock.frameCount;
      onWindow = npOnWindowThread() ? 1 : 0;
      npPostMsg("from a worker's job", kNPmsgStatus, d);
    });
  });
  worker.join();
  ASSERT_TRUE(WaitFor([&] { return ranIn.load() != 0 && Idle(); }, 2.0));
  EXPECT_EQ(ranIn.load(), frames + 1);
  EXPECT_EQ(onWindow.load(), 1);
  NPconsole& console = data->io.gl.hud.console;
  EXPECT_STREQ(console.line[console.lineIndex], "from a worker's job");
  EXPECT_EQ(npMailboxPending(), 0);
  EXPECT_EQ(FramesWithin(0.3), 0);
}

// The wake itself draws a frame, with nothing else waiting that the idle
// timer would find.
TEST_F(NPidleTest, WakeFromAnotherThreadDrawsOneFrame) {
  ASSERT_TRUE(WaitFor([&] { return Idle(); }, 5.0));
  EXPECT_EQ(FramesWithin(0.2), 0);
  int frames = data->io.clock.frameCount;
  std::thread(npWindowWake).join();
  EXPECT_TRUE(WaitFor([&] { return data->io.clock.frameCount > frames; }, 2.0));
  EXPECT_TRUE(WaitFor([&] { return Idle(); }, 5.0));
}

// A node that turns by its rate keeps the frames coming; so does a camera
// gliding to its target.
TEST_F(NPidleTest, StaysAwakeWhileSomethingMoves) {
  NPnode* pin = npNodeNew(kNodePin, nullptr, data);
  pin->rotateRate.y = 1.0f;
  npSendKey(XK_b);
  EXPECT_GT(FramesWithin(0.5), 5);
  EXPECT_FALSE(Idle());
  pin->freeze = 1;  // a frozen node does not move
  EXPECT_TRUE(WaitFor([&] { return Idle(); }, 5.0));
}

namespace {

// What the window manager sends when the user closes the window.
void npSendClose(int) {
  Display* display = glXGetCurrentDisplay();
  Window window = glXGetCurrentDrawable();
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &event);
  XFlush(display);
}

void npQuitLoop(int) { npWindowQuit(npGetDataRef()); }

// Ends the loop once a few frames have been drawn or it sleeps with nothing
// to draw (or after 10 s).
void (*gEndLoop)(int) = nullptr;
void npEndAfterFrames(int tries) {
  auto* data = npGetDataRef();
  if (data->io.clock.frameCount >= 5 || data->io.gl.idle || tries > 1000) gEndLoop(0);
  else glutTimerFunc(10, npEndAfterFrames, tries + 1);
}

int npRunMainWith(void (*end)(int)) {
  gEndLoop = end;
  NPdata* data = npNewTestData();
  data->io.gl.fullscreen = 0;
  // The toolkit is up before the loop so the timer can be set.
  int argc = 1;
  char name[] = "kelp";
  char* argv[] = {name, nullptr};
  if (!glutGet(GLUT_INIT_STATE)) glutInit(&argc, argv);
  glutTimerFunc(10, npEndAfterFrames, 0);
  return npWindowMain(data);
}

}  // namespace

TEST(NPwindowLoop, ClosingTheWindowEndsTheLoopWithStatus0) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "needs an X display";
  EXPECT_EQ(npRunMainWith(npSendClose), 0);
  EXPECT_GE(npGetDataRef()->io.clock.frameCount, 1) << "frames ran until the close";
}

TEST(NPwindowLoop, TheExitCommandLeavesTheLoop) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "needs an X display";
  EXPECT_EQ(npRunMainWith(npQuitLoop), 0);
}
