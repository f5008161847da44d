// Frame capture: numbered PNG files one per sample of the tracks playing,
// and raw frames piped to ffmpeg.
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/npcapture.h"
#include "channels/npchtest.h"
#include "render/npglfixture.h"

namespace fs = std::filesystem;

namespace {

class NPcaptureTest : public NPglTest {
 protected:
  void TearDown() override {
    if (data) {
      npCaptureStop(data);
      npChFree(data);
    }
    NPglTest::TearDown();
  }
  // The main grid, in view from the start, with translate_x playing the
  // track "x", loaded whole.
  NPnode* PlayingGrid(const std::string& samples) {
    std::snprintf(data->io.csvPath, sizeof data->io.csvPath, "%s/", dir.path().c_str());
    dir.Write("map.csv",
              "id,channel_id,track,attribute,track_table_id,ch_map_table_id,record_id\n1,1,0,translate_x,0,0,1\n");
    npLoadChMap((dir / "map.csv").c_str(), data);
    NPnode* grid = data->map.node[kNProotGrid];
    grid->chInputID = 1;
    // The channel clock stands still: only the capture moves the player.
    gNPfakeNow = 1000;
    data->io.ch.clockMs = &npFakeClock;
    npChSubscribeNode(grid, data);
    npChOpenTracks(dir.Write("kelpch0001.csv", "x\n" + samples).c_str(), data);
    for (int i = 0; i < 10000 && npChLoad(data->io.ch.loaderRunning); i++)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return grid;
  }
  NPtempDir dir;
};

std::string npFrameName(const fs::path& folder, int n) {
  char name[32];
  std::snprintf(name, sizeof name, "kelp-%06d.png", n);
  return (folder / name).string();
}

// The PNG's size from its header.
std::pair<int, int> npPngSize(const std::string& path) {
  std::string b = npReadText(path);
  if (b.size() < 24 || b.compare(1, 3, "PNG") != 0) return {0, 0};
  auto be32 = [&](size_t at) {
    return (static_cast<unsigned char>(b[at]) << 24) | (static_cast<unsigned char>(b[at + 1]) << 16) |
           (static_cast<unsigned char>(b[at + 2]) << 8) | static_cast<unsigned char>(b[at + 3]);
  };
  return {be32(16), be32(20)};
}

// PATH with a folder of fake programs in front, restored afterwards.
struct NPpathFront {
  std::string saved;
  explicit NPpathFront(const std::string& folder, bool only = false) {
    const char* path = std::getenv("PATH");
    saved = path ? path : "";
    std::string next = only ? folder : folder + ":" + saved;
    setenv("PATH", next.c_str(), 1);
  }
  ~NPpathFront() { setenv("PATH", saved.c_str(), 1); }
};

}  // namespace

// The clock stands still, yet every frame written shows the next sample:
// capture time is frame time, and no sample is skipped or shown twice.
TEST_F(NPcaptureTest, NumbersItsFramesWithoutGapsOneSamplePerFrame) {
  NPnode* grid = PlayingGrid("0\n3\n7\n12\n");
  ASSERT_EQ(data->io.ch.channelDataSize, 4);
  fs::path folder = dir / "frames";
  NPmsgCapture posts;
  ASSERT_TRUE(npCaptureStart(folder.c_str(), 6, false, data));
  EXPECT_TRUE(posts.Has("Capturing frames to: " + folder.string() + "/kelp-000001.png ..."));

  std::vector<int> shown;
  for (int f = 0; f < 10; f++) {
    bool recording = npCaptureActive();
    npGLDisplay();
    if (recording) shown.push_back(static_cast<int>(grid->translate.x));
  }
  EXPECT_EQ(shown, (std::vector<int>{0, 3, 7, 12, 0, 3}));
  EXPECT_FALSE(npCaptureActive());
  EXPECT_EQ(npCaptureFrames(), 6);
  EXPECT_TRUE(posts.Has("Capture done: 6 frames in " + folder.string() + "/"));
  EXPECT_EQ(static_cast<int>(grid->translate.x), 3) << "after the capture the clock rules again";

  for (int n = 1; n <= 6; n++) EXPECT_EQ(npPngSize(npFrameName(folder, n)), std::make_pair(kWidth, kHeight)) << n;
  EXPECT_FALSE(fs::exists(npFrameName(folder, 7)));
  // The same sample gives the same picture; the next one another.
  EXPECT_EQ(npReadText(npFrameName(folder, 1)), npReadText(npFrameName(folder, 5)));
  EXPECT_EQ(npReadText(npFrameName(folder, 2)), npReadText(npFrameName(folder, 6)));
  EXPECT_NE(npReadText(npFrameName(folder, 1)), npReadText(npFrameName(folder, 2)));
}

// Without a folder the frames go to a new one in the images folder.
TEST_F(NPcaptureTest, TheKeyCapturesIntoTheImagesFolderUntilPressedAgain) {
  NPmsgCapture posts;
  npCaptureToggle(data);
  ASSERT_TRUE(npCaptureActive());
  for (int f = 0; f < 3; f++) npGLDisplay();
  npCaptureToggle(data);
  EXPECT_FALSE(npCaptureActive());
  std::vector<fs::path> folders;
  for (const auto& e : fs::directory_iterator(std::string(data->io.imagePath))) folders.push_back(e.path());
  ASSERT_EQ(folders.size(), 1u);
  std::string name = folders[0].filename().string();
  EXPECT_EQ(name.substr(name.size() - 7), "-frames");
  EXPECT_TRUE(fs::exists(npFrameName(folders[0], 3)));
  EXPECT_FALSE(fs::exists(npFrameName(folders[0], 4)));
  EXPECT_TRUE(posts.Has("Capture done: 3 frames in " + folders[0].string() + "/"));
}

// ffmpeg gets its arguments without a shell and every byte of every frame.
TEST_F(NPcaptureTest, VideoFramesArePipedToFfmpeg) {
  std::string bin = dir.Mkdir("bin");
  dir.Script("bin/ffmpeg", "printf '%s\\n' \"$@\" > '" + (dir / "args") + "'\nwc -c > '" + (dir / "bytes") + "'\n");
  NPpathFront path(bin);
  std::string out = dir / "a movie; rm -rf x.mp4";
  ASSERT_TRUE(npCaptureStart(out.c_str(), 3, false, data));
  for (int f = 0; f < 5; f++) npGLDisplay();
  EXPECT_FALSE(npCaptureActive());

  std::string args = npReadText(dir / "args");
  EXPECT_NE(args.find("rawvideo\n-pixel_format\nrgb24\n-video_size\n800x510\n-framerate\n60\n-i\n-\n"),
            std::string::npos)
      << args;
  EXPECT_EQ(args.substr(args.size() - out.size() - 1), out + "\n") << "the file name is one argument";
  EXPECT_EQ(std::atoll(npReadText(dir / "bytes").c_str()), 3LL * kWidth * kHeight * 3);
}

TEST_F(NPcaptureTest, VideoWithoutFfmpegSaysSoAndCapturesNothing) {
  NPpathFront path(dir.Mkdir("empty"), true);
  NPmsgCapture posts;
  std::string out = dir / "movie.mp4";
  EXPECT_FALSE(npCaptureStart(out.c_str(), 3, false, data));
  EXPECT_FALSE(npCaptureActive());
  EXPECT_TRUE(posts.Has("err 2402 - capture to " + out + " needs ffmpeg on the PATH; none was found"));
}

// An ffmpeg that dies stops the capture with its reasons; the program lives on.
TEST_F(NPcaptureTest, FfmpegThatEndsEarlyStopsTheCapture) {
  std::string bin = dir.Mkdir("bin");
  dir.Script("bin/ffmpeg", "exec 0<&-\nexit 3\n");
  NPpathFront path(bin);
  NPmsgCapture posts;
  ASSERT_TRUE(npCaptureStart((dir / "movie.mp4").c_str(), 0, false, data));
  for (int f = 0; f < 200 && npCaptureActive(); f++) npGLDisplay();
  EXPECT_FALSE(npCaptureActive());
  EXPECT_TRUE(posts.HasPrefix("err 2404 - ffmpeg stopped taking frames: Broken pipe"));
  EXPECT_TRUE(posts.Has("err 2407 - ffmpeg ended with status 3"));
  EXPECT_FALSE(posts.HasPrefix("Capture done"));
}
