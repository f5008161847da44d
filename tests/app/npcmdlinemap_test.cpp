// The -n, -p and -o flags: settings by element name and OSC connections.
#include <string>
#include <vector>

#include "app/npcmdline.h"
#include "osc/nposc.h"
#include "support/nptest.h"

namespace {

// The strings are taken by value because argv points into their own buffers, so they must outlive
// the call and may be written to. The closing null matches main's argv and is not counted in argc.
void npFlags(std::vector<std::string> args, NPdata* dataRef) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  testing::internal::CaptureStdout();
  npCmdLineFlags(static_cast<int>(args.size()), argv.data(), dataRef);
  testing::internal::GetCapturedStdout();
}

}  // namespace

class NPcmdLineMapTest : public NPdataTest {
 protected:
  // Runs after a failed ASSERT too, so connections a test activated do not stay open into the next
  // one.
  void TearDown() override { npOscCloseAll(data); }
};

TEST_F(NPcmdLineMapTest, MapItemFlagSetsByElementName) {
  NPmsgCapture capture;
  // Each -n takes a type with one letter per value: "ffff" goes with four comma-separated numbers,
  // and the second, 0.4, lands in g.
  npFlags({"kelp", "-n", "np_gl", "1", "fullscreen", "i", "0", "-n", "np_gl", "1", "background_rgba", "ffff",
           "0,0.4,0,1.0", "-n", "np_gl", "1", "subsample", "i", "-3"},
          data);
  EXPECT_EQ(data->io.gl.fullscreen, 0);
  EXPECT_FLOAT_EQ(data->io.backgroundRGBA.g, 0.4f);
  EXPECT_EQ(data->io.gl.subsample, -3);
  EXPECT_TRUE(capture.Has("np_gl fullscreen = 0"));

  struct Case { std::vector<std::string> args; std::string message; };
  const Case cases[] = {
      {{"kelp", "-n", "np_gl", "1", "clear_rgba", "ffff", "0,0.4,0,1.0"},
       "err 3232 - flag '-n' unknown element: clear_rgba"},
      {{"kelp", "-n", "np_gl", "1", "item_count", "i", "5"}, "err 3232 - flag '-n' unknown element: item_count"},
      {{"kelp", "-n", "np_gl", "1", "fullscreen", "f", "1"},
       "err 3233 - flag '-n' type 'f' does not fit fullscreen, its type is 'i'"},
      {{"kelp", "-n", "np_gl", "1", "window_size_xy", "ii", "1024"},
       "err 3234 - flag '-n' value '1024' does not fit type 'ii' of window_size_xy"},
  };
  for (const Case& c : cases) {
    // Without this, a message from an earlier case could satisfy the check.
    capture.Clear();
    npFlags(c.args, data);
    EXPECT_TRUE(capture.Has(c.message)) << c.message;
  }
  // Refused flags write nothing: fullscreen keeps the 0 set above although a case offered 1, and
  // the width stays 800, not 1024.
  EXPECT_EQ(data->io.gl.fullscreen, 0);
  EXPECT_EQ(data->io.gl.windowSize[0], 800);
}

TEST_F(NPcmdLineMapTest, PortFlagsActivateOneConnectionEach) {
  EXPECT_EQ(data->io.osc.activeCount, 0);
  NPmsgCapture capture;
  // The -p flag gives two ports, send then receive, while -o gives an address and port for each
  // direction. The last -p has a port that is no number, so it adds no connection and the count
  // stays at 2.
  npFlags({"kelp", "-p", "9001", "0", "-o", "127.0.0.1", "9003", "localhost", "0", "-p", "x", "0"}, data);
  NPosc& osc = data->io.osc;
  ASSERT_EQ(osc.activeCount, 2);
  EXPECT_EQ(osc.list[0].txPort, 9001);
  EXPECT_STREQ(osc.list[0].rxIP, "127.0.0.1");  // -p listens on the rx_ip setting
  EXPECT_GE(osc.list[0].listenerIndex, 0);
  EXPECT_STREQ(osc.list[1].txIP, "127.0.0.1");
  EXPECT_STREQ(osc.list[1].rxIP, "localhost");
  EXPECT_EQ(osc.list[1].txPort, 9003);
  EXPECT_GE(osc.list[1].listenerIndex, 0);
  EXPECT_TRUE(capture.HasPrefix("OSC listener port RX: "));
  EXPECT_TRUE(capture.Has("err 3236 - flag '-p' ports must be numbers from 0 to 65535: x 0"));
}
