// Track files, the loader thread, the live source and playback.
#include <cfloat>
#include <charconv>
#include <random>
#include <cmath>
#include <cstring>

#include "app/npwindow.h"
#include "channels/npchtest.h"
#include "console/npfileset.h"
#include "io/csv/npfile.h"
#include "io/csv/npnodewrite.h"
#include "osc/nposc.h"
#include "osc/nposcline.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <oscpack/osc/OscOutboundPacketStream.h>

namespace {

std::string npSamples(int count, int from = 0) {
  std::string text;
  for (int i = from; i < from + count; i++) text += std::to_string(i) + "," + std::to_string(i * 10) + "\n";
  return text;
}

}  // namespace

class NPtrackTest : public NPchTest {
 protected:
  // A pin on channel 1 with translate_x from track 0 and color_r from track 1.
  NPnode* BoundPin() {
    WriteMap("kelpchmap0001.csv", {"1,0,translate_x", "1,1,color_r"});
    npLoadChMap((dir / "kelpchmap0001.csv").c_str(), data);
    NPnode* node = Pin(1);
    npChSubscribeNode(node, data);
    return node;
  }
  void Open(const std::string& name, const std::string& text) {
    npChOpenTracks(dir.Write(name, text).c_str(), data);
  }
};

TEST_F(NPtrackTest, TenSamplesPlayOnePerPeriodAndLoop) {
  NPnode* node = BoundPin();
  Open("kelpch0001.csv", "x,r\n" + npSamples(10));
  ASSERT_TRUE(WaitLoaderDone());
  EXPECT_EQ(ch().trackCount, 2);
  EXPECT_STREQ(ch().trackNames[1], "r");
  EXPECT_EQ(ch().channelDataSize, 10);

  std::vector<int> seen;
  for (int f = 0; f < 25; f++) {
    Frame(61);
    seen.push_back(static_cast<int>(node->translate.x));
    EXPECT_EQ(node->color.r, static_cast<uint8_t>(seen.back() * 10));
  }
  std::vector<int> expected;
  for (int f = 0; f < 25; f++) expected.push_back(f % 10);
  EXPECT_EQ(seen, expected);

  // A long stall takes one sample per frame until playback has caught up.
  float x = node->translate.x;
  Frame(10 * 60);
  EXPECT_EQ(node->translate.x, std::fmod(x + 1, 10.0f));
  Frame(0);
  EXPECT_EQ(node->translate.x, std::fmod(x + 2, 10.0f));
}

// At 60 frames a second a sample lasts about four frames.
TEST_F(NPtrackTest, FastFramesTakeOneSamplePerPeriod) {
  NPnode* node = BoundPin();
  Open("kelpch0001.csv", "x,r\n" + npSamples(20));
  ASSERT_TRUE(WaitLoaderDone());
  int changes = 0;
  float last = -1;
  for (int f = 0; f < 37; f++) {  // 592 ms
    Frame(16);
    if (node->translate.x != last) changes++;
    last = node->translate.x;
  }
  EXPECT_EQ(changes, 10);
  EXPECT_EQ(last, 9.0f);
}

TEST_F(NPtrackTest, PauseHoldsTheSampleAndResumesAfterIt) {
  NPnode* node = BoundPin();
  Open("kelpch0001.csv", "x,r\n" + npSamples(10));
  ASSERT_TRUE(WaitLoaderDone());
  for (int f = 0; f < 4; f++) Frame();
  ASSERT_EQ(node->translate.x, 3.0f);
  npChPause(data);
  for (int f = 0; f < 20; f++) Frame();
  EXPECT_EQ(node->translate.x, 3.0f);
  EXPECT_EQ(ch().readIndex, 3);
  npChPause(data);
  Frame();
  EXPECT_EQ(node->translate.x, 4.0f);
}

TEST_F(NPtrackTest, NothingPlaysBeforeASubscription) {
  Open("kelpch0001.csv", "x,r\n" + npSamples(10));
  ASSERT_TRUE(WaitLoaderDone());
  for (int f = 0; f < 5; f++) Frame();
  EXPECT_EQ(ch().readIndex, kNPchFirstRead);
}

// More samples than the ring holds, through the frame's update: every sample
// plays once, in order, while the loader streams behind the player, then the
// file starts again. (The loader may trail a frame loop that runs without
// pacing; such frames wait and are counted, never skipped.)
TEST_F(NPtrackTest, LongFileStreamsThroughTheRingAndLoops) {
  constexpr int kCount = 200000;
  NPnode* node = BoundPin();
  testing::internal::CaptureStdout();
  Open("kelpch0001.csv", "x,r\n" + npSamples(kCount));
  int expect = 0, played = 0, waits = 0;
  while (played < kCount + 10 && waits < 1000000) {
    int before = ch().readIndex;
    gNPfakeNow += 61;
    npUpdate(data);
    if (ch().readIndex == before) {
      waits++;
      std::this_thread::yield();
      continue;
    }
    ASSERT_EQ(static_cast<int>(node->translate.x), expect) << "after " << played << " samples";
    expect = expect + 1 == kCount ? 0 : expect + 1;
    played++;
  }
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(played, kCount + 10);
  EXPECT_NE(out.find("LOOPING AT END OF TRACK\n"), std::string::npos);
  EXPECT_EQ(ch().channelDataSize, kNPtrackSamples);
  EXPECT_TRUE(npChLoad(ch().loaderRunning));
  npChStopLoader(data);
  EXPECT_FALSE(npChLoad(ch().loaderRunning));
}

// Each field is read as a float, an integer and the integer's low byte.
TEST_F(NPtrackTest, FieldsReadThreeWays) {
  struct Case {
    const char* text;
    float f;
    int32_t i;
    uint8_t b;
  } cases[] = {
      {"3.7", 3.7f, 3, 3},
      {"300", 300.0f, 300, 44},
      {"-1", -1.0f, -1, 255},
      {"-2.5", -2.5f, -2, 254},
      {" 12", 12.0f, 12, 12},
      {"+5", 5.0f, 5, 5},
      {"1.5e3", 1500.0f, 1, 1},
      {"0.1234567", 0.1234567f, 0, 0},
      {"123456.789012", 123456.789012f, 123456, 64},
      {"2e40", FLT_MAX, 2, 2},
      {"1e-50", 0.0f, 1, 1},
      {"99999999999", 99999999999.0f, INT32_MAX, 255},
      {"12abc", 12.0f, 12, 12},
      {"abc", 0.0f, 0, 0},
      {"", 0.0f, 0, 0},
      {".", 0.0f, 0, 0},
      {"-", 0.0f, 0, 0},
      {"nan", 0.0f, 0, 0},
      {"\x01\x7f\xff", 0.0f, 0, 0},
  };
  const int n = static_cast<int>(sizeof cases / sizeof cases[0]);
  std::string header, row;
  for (int k = 0; k < n; k++) {
    header += (k ? "," : "") + std::string("t") + std::to_string(k);
    row += (k ? "," : "") + std::string(cases[k].text);
  }
  Open("t.csv", header + "\n" + row + "\n");
  ASSERT_TRUE(WaitLoaderDone());
  ASSERT_EQ(ch().trackCount, n);
  for (int k = 0; k < n; k++) {
    SCOPED_TRACE(cases[k].text);
    EXPECT_EQ(ch().floatTracks[k][0], cases[k].f);
    EXPECT_EQ(ch().intTracks[k][0], cases[k].i);
    EXPECT_EQ(ch().byteTracks[k][0], cases[k].b);
  }
}

// The quick paths of the float reader round exactly as std::from_chars does.
TEST_F(NPtrackTest, DecimalsReadToTheNearestFloat) {
  constexpr int kTracks = 500, kRows = 200;
  std::mt19937 rng(2026);
  std::string text;
  for (int k = 0; k < kTracks; k++) text += (k ? ",t" : "t") + std::to_string(k);
  text += "\n";
  std::vector<std::string> fields;
  for (int r = 0; r < kRows; r++) {
    for (int k = 0; k < kTracks; k++) {
      int digits = 1 + static_cast<int>(rng() % 8);  // significant digits, below 2^24 mostly
      int fraction = static_cast<int>(rng() % 11);
      std::string d;
      for (int i = 0; i < digits + fraction; i++) d += static_cast<char>('0' + rng() % 10);
      std::string field = (rng() % 2 ? "-" : "") + d.substr(0, digits) + (fraction ? "." + d.substr(digits) : "");
      fields.push_back(field);
      text += (k ? "," : "") + field;
    }
    text += "\n";
  }
  Open("decimals.csv", text);
  ASSERT_TRUE(WaitLoaderDone());
  for (int r = 0; r < kRows; r++) {
    for (int k = 0; k < kTracks; k++) {
      const std::string& field = fields[static_cast<size_t>(r) * kTracks + k];
      float expected = 0;
      std::from_chars(field.data(), field.data() + field.size(), expected);
      ASSERT_EQ(ch().floatTracks[k][r], expected) << field;
    }
  }
}

// Bad lines are skipped or read as the format says, with one clear line per
// kind of fault; no sample is made from a piece of a line.
TEST_F(NPtrackTest, BadLinesAreSkippedOrKeepTheirTracksSample) {
  std::string longLine(kNPtrackLineMax + 5, '7');
  static const char kTail[] = "\n"
                              "4,5\n"
                              "6,7,8,9,10\n"
                              "'1'1,\"2\"2,3\0" "3\r\n"
                              "99,99,99";  // no line end: not read
  std::string text = "\"a\",'b',c\n1,2,3\n" + longLine + "\n" + std::string(kTail, sizeof kTail - 1);
  NPmsgCapture posts;
  Open("bad.csv", text);
  ASSERT_TRUE(WaitLoaderDone());
  EXPECT_STREQ(ch().trackNames[0], "a");
  EXPECT_STREQ(ch().trackNames[1], "b");
  ASSERT_EQ(ch().channelDataSize, 4);
  // Track c has no field in slot 1: it reads as 0.
  EXPECT_EQ(ch().floatTracks[0][1], 4.0f);
  EXPECT_EQ(ch().floatTracks[2][1], 0.0f);
  EXPECT_EQ(ch().floatTracks[2][2], 8.0f);
  EXPECT_EQ(ch().floatTracks[0][3], 11.0f);
  EXPECT_EQ(ch().floatTracks[1][3], 22.0f);
  EXPECT_EQ(ch().floatTracks[2][3], 3.0f);
  EXPECT_TRUE(posts.HasPrefix("warn 2950 - 1 track lines over 10000 characters skipped"));
  EXPECT_TRUE(posts.HasPrefix("warn 2951 - 2 track lines of"));
  EXPECT_TRUE(posts.HasPrefix("warn 2953 - the last line of"));
}

TEST_F(NPtrackTest, UnusableFilesStartNoLoader) {
  std::string wideHeader;
  for (int i = 0; i < kNPtrackMax + 5; i++) wideHeader += "t" + std::to_string(i) + ",";
  struct Case {
    const char* name;
    std::string text;
    const char* message;
    int tracks;
  } cases[] = {
      {"empty", "", "err 2948 - track file", 0},
      {"blank", "\n\r\n\"\"\n", "err 2948 - track file", 0},
      {"longHeader", std::string(kNPtrackLineMax + 1, 'x') + "\n1\n", "err 2949 - the header of track file", 0},
      {"wide", wideHeader + "\n1,2\n", "warn 2952 - track file", kNPtrackMax},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NPmsgCapture posts;
    Open(c.name, c.text);
    WaitLoaderDone();
    EXPECT_TRUE(posts.HasPrefix(c.message));
    EXPECT_EQ(ch().trackCount, c.tracks);
    EXPECT_EQ(ch().source.kind, c.tracks ? kNPtrackSourceFile : kNPtrackSourceNone);
  }
}

// A missing track file makes the OSC line queue the source: lines play as
// they arrive and the player waits for the next one instead of looping.
TEST_F(NPtrackTest, MissingFilePlaysLiveLinesAsTheyArrive) {
  npOscLineClear(data);
  NPnode* node = BoundPin();
  NPmsgCapture posts;
  npChOpenTracks((dir / "kelpch0009.csv").c_str(), data);
  EXPECT_EQ(ch().source.kind, kNPtrackSourceLive);
  EXPECT_EQ(ch().trackCount, 2);
  EXPECT_TRUE(npChLoad(ch().loaderRunning));
  auto feed = [&](const char* line) {
    int before = npChLoad(ch().channelWriteIndex);
    npOscLineWrite(line, static_cast<int>(std::strlen(line)), data);
    for (int i = 0; i < 5000 && npChLoad(ch().channelWriteIndex) == before; i++)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  };
  feed("5,50");
  Frame();
  EXPECT_EQ(node->translate.x, 5.0f);
  EXPECT_EQ(node->color.r, 50);
  for (int f = 0; f < 5; f++) Frame();
  EXPECT_EQ(node->translate.x, 5.0f);
  feed("'6',60\r\n");
  feed("7");
  Frame();
  EXPECT_EQ(node->translate.x, 6.0f);
  Frame();
  EXPECT_EQ(node->translate.x, 7.0f);
  EXPECT_EQ(node->color.r, 0);  // the short line's missing field
  npChStopLoader(data);
  EXPECT_FALSE(npChLoad(ch().loaderRunning));
}

// The same through a real OSC listener: a string message to /np/ch/line.
TEST_F(NPtrackTest, LiveLinesArriveAsOscStringMessages) {
  npOscLineClear(data);
  NPnode* node = BoundPin();
  npChOpenTracks((dir / "kelpch0009.csv").c_str(), data);
  int conn = npOscActivate("127.0.0.1", 9, "127.0.0.1", 0, data);
  ASSERT_GE(conn, 0);
  int port = npOscListenerPort(data->io.osc.list[conn].listenerIndex);
  ASSERT_GT(port, 0);
  char buffer[256];
  osc::OutboundPacketStream packet(buffer, sizeof buffer);
  packet << osc::BeginMessage("/np/ch/line") << "8.5,80" << osc::EndMessage;
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
  sendto(fd, packet.Data(), packet.Size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  close(fd);
  for (int i = 0; i < 5000 && npChLoad(ch().channelWriteIndex) == 0; i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  Frame();
  EXPECT_EQ(node->translate.x, 8.5f);
  EXPECT_EQ(node->color.r, 80);
  npOscCloseAll(data);
}

// Opening a new track file while a long one streams replaces it.
TEST_F(NPtrackTest, ReopeningReplacesTheRunningLoader) {
  NPnode* node = BoundPin();
  Open("long.csv", "x,r\n" + npSamples(kNPtrackSamples + 10));
  for (int i = 0; i < 5000 && npChLoad(ch().channelWriteIndex) < 1000; i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  Frame();
  EXPECT_EQ(node->translate.x, 0.0f);
  Open("short.csv", "x,r\n" + npSamples(3, 100));
  ASSERT_TRUE(WaitLoaderDone());
  Frame();
  EXPECT_EQ(node->translate.x, 100.0f);
  EXPECT_EQ(ch().channelDataSize, 3);
}

// The channel set of a scene set loads with it, and the CSV loader hands
// channel maps and tracks to the channel layer.
TEST_F(NPtrackTest, SetsAndTheFileLoaderBringTheChannelFiles) {
  Pin(1);
  ASSERT_GT(npSaveNodeFile((dir / "kelp0001node.csv").c_str(), data), 0);
  WriteMap("kelpchmap0001.csv", {"1,0,translate_x", "1,1,color_r"});
  dir.Write("kelpch0001.csv", "x,r\n" + npSamples(10, 20));
  // Scene set 1 brings its nodes and channel set 1.
  npLoadFileSetNumber(1, data);
  EXPECT_EQ(ch().chMapCount, 2);
  EXPECT_EQ(Bindings(), 2);
  ASSERT_TRUE(WaitLoaderDone());
  Frame();
  NPnode* node = nullptr;
  for (int id = 1; id <= npLastNodeID() && !node; id++)
    if (data->map.nodeID[id] && data->map.nodeID[id]->chInputID == 1) node = data->map.nodeID[id];
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->translate.x, 20.0f);

  // Loading the set again replaces its channel map.
  npLoadFileSetNumber(1, data);
  EXPECT_EQ(ch().chMapCount, 2);
  EXPECT_EQ(Bindings(), 2);

  data = npNewTestData();
  data->io.ch.clockMs = &npFakeClock;
  node = Pin(1);
  npLoadAnyFile((dir / "kelpchmap0001.csv").c_str(), data);
  EXPECT_EQ(ch().chMapCount, 2);
  EXPECT_EQ(Bindings(), 2);
  // A table whose header starts "track_id," is a track file.
  npLoadAnyFile(dir.Write("tracks.csv", "track_id,level\n1,30\n2,40\n3,50\n4,60\n5,70\n6,80\n7,90\n").c_str(), data);
  ASSERT_TRUE(WaitLoaderDone());
  EXPECT_EQ(ch().trackCount, 2);
  EXPECT_EQ(ch().channelDataSize, 7);
  Frame();
  EXPECT_EQ(node->color.r, 30);
}
