// OSC: the dispatch rules, and real packets over loopback UDP.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <oscpack/osc/OscOutboundPacketStream.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "app/npwindow.h"
#include "core/npmailbox.h"
#include "input/npctrl.h"
#include "map/npmap.h"
#include "osc/nposc.h"
#include "osc/nposcline.h"
#include "scene/nptree.h"
#include "support/nptest.h"

namespace {

// Tests OSC input from two sides. Some tests hand an address, type tags and argument pointers
// straight to npOscDispatch and see the effect at once. The others send real datagrams to a
// listener, whose messages wait in a queue until npOscApplyQueued, a mailbox drain or a frame
// applies them on the test's own thread. Such tests therefore poll with a time limit, and they
// compare npOscGetStats with a reading taken beforehand, since its counters run on. An NParg
// carries one argument, and its tag says which of the three value fields counts.
struct NParg {
  char tag;
  float f;
  int32_t i;
  std::string s;
};

NParg F(float f) { return {'f', f, 0, {}}; }
NParg I(int32_t i) { return {'i', 0, i, {}}; }
NParg S(const std::string& s) { return {'s', 0, 0, s}; }

// Two floats become the tags "ff" and two pointers into args, so the pointers hold only as long as
// the caller's vector lives. There is room for 16 arguments.
void npSend(const char* address, const std::vector<NParg>& args, NPdata* dataRef) {
  std::string tags;
  const void* ptrs[16];
  for (size_t k = 0; k < args.size(); k++) {
    tags += args[k].tag;
    // The casts give all three branches the same type, which the conditional operator needs.
    ptrs[k] = args[k].tag == 'f' ? static_cast<const void*>(&args[k].f)
              : args[k].tag == 'i' ? static_cast<const void*>(&args[k].i)
                                   : static_cast<const void*>(args[k].s.c_str());
  }
  npOscDispatch(0, address, tags.c_str(), ptrs, dataRef);
}

// One OSC message as bytes.
std::string npPacket(const char* address, const std::vector<NParg>& args) {
  // The message has to fit into this buffer, as oscpack throws when it runs out of room.
  char buffer[1024];
  osc::OutboundPacketStream p(buffer, sizeof buffer);
  p << osc::BeginMessage(address);
  for (const NParg& a : args) {
    // oscpack picks the type tag from the C++ type, so the integer is cast to its own 32-bit type
    // to be sent as 'i'.
    if (a.tag == 'f') p << a.f;
    else if (a.tag == 'i') p << static_cast<osc::int32>(a.i);
    else p << a.s.c_str();
  }
  p << osc::EndMessage;
  // The length is passed along because OSC pads with zero bytes, at which a plain C string would
  // end.
  return std::string(p.Data(), p.Size());
}

// UDP gives no answer, so a caller has to wait for the effect of the packet. An empty string still
// goes out, as a datagram of length zero.
void npSendUdp(const std::string& bytes, int port, const char* ip = "127.0.0.1") {
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, ip, &to.sin_addr);
  sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  close(fd);
}

// Applies queued messages until the condition holds or the time is up.
bool npApplyUntil(NPdata* data, const std::function<bool()>& done, int ms = 2000) {
  // The steady clock keeps the time limit right even when the system time is changed.
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    // Applying here makes the calling thread act as the window thread. The condition is tested
    // after each round, and false means that the whole time has passed.
    npOscApplyQueued(data);
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

// Ids start at 1, and the slot of a deleted node can be null, so each one is checked before use.
int npSelectedPins(NPdata* data) {
  int n = 0;
  for (int id = 1; id <= npLastNodeID(); id++) {
    NPnode* node = data->map.nodeID[id];
    if (node && node->type == kNodePin && node->selected) n++;
  }
  return n;
}

}  // namespace

// The program counts as initialised for the length of one test. Closing all connections afterwards
// keeps a listener from reaching into the next test.
class NPoscTest : public NPdataTest {
 protected:
  void SetUp() override {
    NPdataTest::SetUp();
    gNPinitialized = true;
  }
  void TearDown() override {
    npOscCloseAll(data);
    gNPinitialized = false;
  }
  // A listener on a free loopback port; returns the port.
  int Listen(const char* rxIP = "127.0.0.1", int port = 0) {
    int conn = npOscActivate("127.0.0.1", 9, rxIP, port, data);
    // Port 0 lets the system choose, so the real number is read back from the listener. A result
    // of 0 means that no listener could be started.
    if (conn < 0 || data->io.osc.list[conn].listenerIndex < 0) return 0;
    return npOscListenerPort(data->io.osc.list[conn].listenerIndex);
  }
};

TEST_F(NPoscTest, ValueItemsWriteTheirTargets) {
  NPfloatRGBA& bg = data->io.backgroundRGBA;
  // Red is reached by three addresses in turn, each with a value of its own, so that a message
  // without effect would show.
  npSend("/1/fader1", {F(0.5f)}, data);
  EXPECT_FLOAT_EQ(bg.r, 0.5f);
  npSend("/AFF/Meditation", {F(0.75f)}, data);
  EXPECT_FLOAT_EQ(bg.r, 0.75f);
  npSend("/np/gl/1/color_rgba", {F(0.1f), F(0.2f), F(0.3f), F(0.4f)}, data);
  EXPECT_FLOAT_EQ(bg.r, 0.1f);
  EXPECT_FLOAT_EQ(bg.a, 0.4f);
  // Float to integer truncates; an integer argument to a float converts.
  npSend("/np/gl/1/alpha_mode", {F(2.9f)}, data);
  EXPECT_EQ(data->io.gl.alphaMode, 2);
  npSend("/1/fader2", {I(1)}, data);
  EXPECT_FLOAT_EQ(bg.g, 1.0f);
  npSend("/1/fader4", {F(3.0f)}, data);
  EXPECT_FLOAT_EQ(data->map.node[kNProotGrid]->scale.z, 3.0f);
  npSend("/mrmr/textinput/7", {S("http://a/b?id=")}, data);
  EXPECT_STREQ(data->io.urlTemplate, "http://a/b?id=");
  npSend("/np/io/browser_url", {S("http://c/?id=")}, data);
  EXPECT_STREQ(data->io.urlTemplate, "http://c/?id=");
  // Extra arguments beyond the target's scalars are ignored.
  npSend("/1/fader3", {F(0.25f), F(9.0f), F(9.0f)}, data);
  EXPECT_FLOAT_EQ(bg.b, 0.25f);

  // Items without a usable target, and unknown addresses, change nothing.
  NPfloatRGBA before = bg;
  // The colour and the command slot are noted here to prove below that the next four messages
  // leave both alone.
  int slot = data->ctrl.cmdSlot;
  testing::internal::CaptureStdout();
  npSend("/np/null", {I(5)}, data);
  npSend("/np/node/42/record_id", {I(5)}, data);
  npSend("/np/map/osc/item_count", {I(5)}, data);
  npSend("/no/such/address", {F(1.0f)}, data);
  std::string out = testing::internal::GetCapturedStdout();
  // The first three addresses are known items and stay silent, so only the unknown one is printed.
  EXPECT_EQ(out, "OSC Address: /no/such/address\n");
  EXPECT_EQ(std::memcmp(&before, &bg, sizeof bg), 0);
  EXPECT_EQ(data->ctrl.cmdSlot, slot);
  // The message asked for a count of 5, but the item cannot be written and the count stays at 63.
  EXPECT_EQ(data->map.mapItemCount[2], 63);
}

TEST_F(NPoscTest, CommandItemsActLikeTheirKeys) {
  npNodeNew(kNodePin, nullptr, data);
  npNodeNew(kNodePin, nullptr, data);
  // The argument sets the state instead of flipping it: 1 selects both pins, 0 clears the
  // selection.
  npSend("/1/toggle4", {F(1.0f)}, data);
  EXPECT_EQ(npSelectedPins(data), 2);
  npSend("/1/toggle4", {F(0.0f)}, data);
  EXPECT_EQ(npSelectedPins(data), 0);

  int nodes = data->map.nodeCount;
  npSend("/2/push13", {F(1.0f)}, data);
  EXPECT_EQ(data->map.nodeCount, nodes + 1);
  EXPECT_EQ(data->ctrl.cmdSlot, 1);  // the slot records the argument
  npSend("/2/push13", {F(0.0f)}, data);  // a release creates nothing
  EXPECT_EQ(data->map.nodeCount, nodes + 1);
  EXPECT_EQ(data->ctrl.cmdSlot, 0);

  // The first of the two /2/push16 items deletes the new pin.
  npSend("/2/push16", {F(1.0f)}, data);
  // The count is back where it was before /2/push13 made its pin.
  EXPECT_EQ(data->map.nodeCount, nodes);

  // The setting is compared with its own start value, so the test holds whether the window begins
  // in full screen or not. Only the press flips it; the release must not flip it back.
  int fullscreen = data->io.gl.fullscreen;
  npSend("/2/push7", {F(1.0f)}, data);
  EXPECT_EQ(data->io.gl.fullscreen, !fullscreen);
  npSend("/2/push7", {F(0.0f)}, data);
  EXPECT_EQ(data->io.gl.fullscreen, !fullscreen);
}

TEST_F(NPoscTest, XYPadSetsTheBackgroundHueAndMovesTheMouse) {
  // The pad sends fractions, which are scaled to the window, so a fixed size makes the mouse
  // positions predictable. The expected values fit a factor of 1.5: 0.5 * 600 * 1.5 = 450, and
  // 0.05 * 800 * 1.5 = 60.
  data->io.gl.windowSize[0] = 800;
  data->io.gl.windowSize[1] = 600;
  data->io.mouse.camMode = 0;
  NPmsgCapture capture;
  npSend("/3/xy", {F(0.0f), F(0.5f)}, data);
  const NPfloatRGBA& bg = data->io.backgroundRGBA;
  // The x value 0 gives hue 0, which is pure red.
  EXPECT_NEAR(bg.r, 1.0f, 1e-6);
  EXPECT_NEAR(bg.g, 0.0f, 1e-6);
  EXPECT_NEAR(bg.b, 0.0f, 1e-6);
  EXPECT_FLOAT_EQ(bg.a, 1.0f);
  EXPECT_EQ(data->io.mouse.camMode, 7);
  // A jump from the centre: the mouse lands there without a drag.
  EXPECT_EQ(data->io.mouse.x, 0);
  EXPECT_EQ(data->io.mouse.y, 450);
  EXPECT_FLOAT_EQ(data->io.mouse.frameDx, 0.0f);
  EXPECT_TRUE(capture.Has("back_color_rgba: 1"));

  // A small step is a drag: the motion accumulates.
  npSend("/3/xy", {F(0.05f), F(0.5f)}, data);
  EXPECT_EQ(data->io.mouse.x, 60);
  // The mouse went from x = 0 to x = 60, and this time the difference counts as motion.
  EXPECT_FLOAT_EQ(data->io.mouse.frameDx, 60.0f);
  // Green rises from 0 to 1 over the first 60 degrees of hue. 0.05 of the circle is 18 degrees,
  // and 18 / 60 = 0.3.
  EXPECT_NEAR(bg.g, 0.3f, 1e-5);  // hue 18 degrees
}

TEST_F(NPoscTest, LogKindPostsEachDispatchedAddress) {
  NPmsgCapture capture;
  // The same message is sent with logging off and then on, so only logKind can account for the
  // post.
  npSend("/1/fader1", {F(0.25f)}, data);
  EXPECT_FALSE(capture.HasPrefix("RX OSC"));
  data->io.osc.logKind = kNPmsgStatus;
  npSend("/1/fader1", {F(0.25f)}, data);
  ASSERT_TRUE(capture.Has("RX OSC : /1/fader1"));
  EXPECT_EQ(capture.posts().back().kind, kNPmsgStatus);
}

TEST_F(NPoscTest, MessagesOverUdpAreAppliedBetweenFramesInOrder) {
  NPmsgCapture capture;
  int port = Listen();
  ASSERT_GT(port, 0);
  EXPECT_TRUE(capture.Has("OSC listener port RX: " + std::to_string(port) + "  TX: 9"));

  npSendUdp(npPacket("/1/fader1", {F(0.25f)}), port);
  // Nothing changes until the window thread applies the queue.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // The pause gave the packet time to arrive, so an unchanged colour means that the message is
  // waiting in the queue.
  EXPECT_FLOAT_EQ(data->io.backgroundRGBA.r, 0.0f);
  // Comparing for equality works because a float crosses the network as its exact 32 bits.
  ASSERT_TRUE(npApplyUntil(data, [&] { return data->io.backgroundRGBA.r == 0.25f; }));

  // A bundle arrives whole and in order: the last write wins.
  char buffer[512];
  osc::OutboundPacketStream b(buffer, sizeof buffer);
  // Both messages set green, so in the wrong order 0.1 would be left and the wait below would run
  // out.
  b << osc::BeginBundleImmediate << osc::BeginMessage("/1/fader2") << 0.1f << osc::EndMessage
    << osc::BeginMessage("/1/fader2") << 0.9f << osc::EndMessage << osc::EndBundle;
  npSendUdp(std::string(b.Data(), b.Size()), port);
  ASSERT_TRUE(npApplyUntil(data, [&] { return data->io.backgroundRGBA.g == 0.9f; }));

  // A line of samples goes to the line queue, not to the map.
  npOscLineClear(nullptr);
  npSendUdp(npPacket("/np/ch/line", {S("1.5,2.5,3.5")}), port);
  char line[64] = "";
  // The read gives a negative result while the line queue is empty. The queue was cleared
  // beforehand, so the first line read is the one just sent.
  ASSERT_TRUE(npApplyUntil(data, [&] { return npOscLineRead(line, sizeof line, nullptr) >= 0; }));
  EXPECT_STREQ(line, "1.5,2.5,3.5");
}

TEST_F(NPoscTest, MalformedPacketsAreDroppedAndTheListenerGoesOn) {
  int port = Listen();
  ASSERT_GT(port, 0);
  std::string good = npPacket("/1/fader1", {F(0.5f)});
  std::string bundle = "#bundle";
  // The bundle is a header, an all-zero time tag and an element size of 0x7ffffff0, far more than
  // the bytes that follow. The zero bytes are added with explicit lengths because a plain literal
  // would end at the first one.
  bundle += std::string(1, '\0') + std::string(8, '\0') + std::string("\x7f\xff\xff\xf0", 4) + good;
  std::string random;
  // The bytes look random but are the same in each run, starting with 11, 84, 157.
  for (int i = 0; i < 200; i++) random += static_cast<char>((i * 73 + 11) & 0xff);
  const std::vector<std::string> bad = {
      "",                                                    // zero length
      good.substr(0, good.size() - 3),                       // truncated
      std::string("/1/fader1\0\0\0,f\0\0", 16),              // a missing argument
      std::string("/1/fader1\0\0\0,fq\0\0\0\0\0\0\0", 20),   // an unknown type tag
      bundle,                                                // an element larger than the packet
      random,
  };
  long long before = npOscGetStats().parseErrors;
  testing::internal::CaptureStdout();
  for (const std::string& packet : bad) npSendUdp(packet, port);
  // The good packet goes last and to another fader. Once blue has changed, the listener has got
  // past all the bad ones before it.
  npSendUdp(npPacket("/1/fader3", {F(0.75f)}), port);
  bool applied = npApplyUntil(data, [&] { return data->io.backgroundRGBA.b == 0.75f; });
  std::string out = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(applied);
  // Each bad packet, the empty one included, counts as exactly one error.
  EXPECT_EQ(npOscGetStats().parseErrors - before, static_cast<long long>(bad.size()));
  EXPECT_NE(out.find("error while parsing message: /1/fader1: "), std::string::npos) << out;
  EXPECT_FLOAT_EQ(data->io.backgroundRGBA.r, 0.0f);
}

// A bundle of one element whose size field is the given one.
std::string npBundleOf(int32_t size, const std::string& element) {
  // OSC numbers are big-endian. The size is written as given, whatever the element's real length,
  // so that a test can make the two disagree.
  uint32_t raw = htonl(static_cast<uint32_t>(size));
  // The header takes its length explicitly to keep the closing zero byte. Seven zero bytes and a
  // one form the time tag that OSC defines as "immediately".
  return std::string("#bundle\0", 8) + std::string(7, '\0') + '\1' +
         std::string(reinterpret_cast<const char*>(&raw), 4) + element;
}

// Each hostile packet is refused with the parse-error line and the listener
// still applies the next good one.
TEST_F(NPoscTest, HostileBundlesAndTypeTagsAreRefusedAndTheListenerLives) {
  int port = Listen();
  ASSERT_GT(port, 0);
  std::string inner = npPacket("/1/fader1", {F(0.5f)});
  struct Case {
    std::string name;
    std::string packet;
    std::string line;
  };
  // In the nested case the outer size is right: 16 bytes of header and time tag, 4 of size and 20
  // of message make 40. Only a check that goes into the inner bundle finds the -4. The tags T, F
  // and N carry no argument bytes and d and h carry eight; a message with one of them is refused
  // whole, even when a float stands beside it.
  std::vector<Case> cases = {
      {"size zero", npBundleOf(0, inner), "error while parsing message: #bundle: "},
      {"size -8", npBundleOf(-8, inner), "error while parsing message: #bundle: "},
      {"size not a multiple of 4", npBundleOf(6, inner), "error while parsing message: #bundle: "},
      {"nested size -4", npBundleOf(static_cast<int32_t>(npBundleOf(-4, inner).size()), npBundleOf(-4, inner)),
       "error while parsing message: #bundle: "},
      {"true then a float", std::string("/1/fader1\0\0\0,Tf\0\0\0\0\0", 20), "error while parsing message: /1/fader1: "},
      {"false", std::string("/1/fader1\0\0\0,F\0\0", 16), "error while parsing message: /1/fader1: "},
      {"nil", std::string("/1/fader1\0\0\0,N\0\0", 16), "error while parsing message: /1/fader1: "},
      {"double", std::string("/1/fader1\0\0\0,d\0\0\x3f\xe0\0\0\0\0\0\0", 24), "error while parsing message: /1/fader1: "},
      {"int64", std::string("/1/fader1\0\0\0,h\0\0\0\0\0\0\0\0\0\x05", 24), "error while parsing message: /1/fader1: "},
      {"float then true", std::string("/1/fader1\0\0\0,fT\0\x3f\0\0\0", 20), "error while parsing message: /1/fader1: "},
  };
  // Inputs kept by hand for faults they once showed.
  const char* source = std::getenv("KELP_TEST_SOURCE");
  // The assertion has to come before the path is built, which needs a real string.
  ASSERT_TRUE(source) << "KELP_TEST_SOURCE names the source tree";
  // A file added to this folder becomes a case without a change here, but it must be one that is
  // refused with the #bundle line.
  for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(source) / "tests/osc/regressions")) {
    std::ifstream in(entry.path(), std::ios::binary);
    cases.push_back({entry.path().filename().string(),
                     std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()),
                     "error while parsing message: #bundle: "});
  }
  // Ten cases are listed above, so at least one must have come from the folder.
  ASSERT_GE(cases.size(), 11u);
  float mark = 0.0f;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    long long before = npOscGetStats().parseErrors;
    testing::internal::CaptureStdout();
    npSendUdp(c.packet, port);
    // Each case waits for a new blue value, so the colour left by the case before cannot pass for
    // a sign of life. Steps of 1/16 are exact in binary, which the equality test below needs: the
    // third case waits for 0.1875.
    mark += 0.0625f;
    npSendUdp(npPacket("/1/fader3", {F(mark)}), port);
    bool alive = npApplyUntil(data, [&] { return data->io.backgroundRGBA.b == mark; });
    std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(alive) << "the listener stopped";
    EXPECT_EQ(npOscGetStats().parseErrors - before, 1);
    // Position 0 requires the output to begin with the expected line.
    EXPECT_EQ(out.rfind(c.line, 0), 0u) << out;
    // Neither the fader nor the pad rule ran.
    EXPECT_FLOAT_EQ(data->io.backgroundRGBA.r, 0.0f);
    EXPECT_FLOAT_EQ(data->io.backgroundRGBA.g, 0.0f);
  }
}

// 2,000 packets to unknown addresses: the first few in full, then about one
// counting line a second, and every message is counted once.
TEST_F(NPoscTest, UnknownAddressesAreCountedNotEachPrinted) {
  int port = Listen();
  ASSERT_GT(port, 0);
  const int sent = 2000;
  testing::internal::CaptureStdout();
  long long before = npOscGetStats().messages;
  auto start = std::chrono::steady_clock::now();
  for (int n = 0; n < sent; n++) {
    npSendUdp(npPacket(("/no/such/" + std::to_string(n % 50)).c_str(), {F(1.0f)}), port);
    // Applying now and then keeps the queue short. A full queue drops its oldest messages, and the
    // totals below would then fall short.
    if (n % 100 == 0) npOscApplyQueued(data);
  }
  // Both conditions are needed: all packets have arrived, and none of them is still waiting to be
  // applied.
  npApplyUntil(data, [&] { return npOscGetStats().messages - before == sent && !npOscWaiting(); });
  // The rest of the count comes with the first frame after its second.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  // This call has no new messages to apply; it is there to print the count still held back.
  npOscApplyQueued(data);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::string out = testing::internal::GetCapturedStdout();
  ASSERT_EQ(npOscGetStats().messages - before, sent);

  std::vector<std::string> full;
  long long counted = 0;
  int summaries = 0;
  size_t at = 0;
  while (at < out.size()) {
    size_t end = out.find('\n', at);
    std::string line = out.substr(at, end - at);
    at = end + 1;
    long long n = 0;
    char last[64];
    // The result is 2 only when both the number and the address were read; other lines count as
    // printed in full. The address is read up to the closing bracket, 63 characters at most, which
    // leaves room for the final zero byte.
    if (std::sscanf(line.c_str(), "OSC Address: %lld more messages to unknown addresses (last: %63[^)])", &n, last) == 2) {
      counted += n;
      summaries++;
    } else {
      full.push_back(line);
    }
  }
  // Addresses printed earlier in this process take some of the first places.
  ASSERT_GE(full.size(), 1u) << out.substr(0, 2000);
  ASSERT_LE(full.size(), 8u) << out.substr(0, 2000);
  // The lines printed in full are the first ones sent, in order, starting at /no/such/0.
  for (size_t k = 0; k < full.size(); k++) EXPECT_EQ(full[k], "OSC Address: /no/such/" + std::to_string(k));
  // Together the two kinds of line must account for each message once: with 8 in full, the
  // summaries have to add up to 1992.
  EXPECT_EQ(counted, sent - static_cast<long long>(full.size()));
  EXPECT_GE(summaries, 1);
  // About one summary a second is allowed, with two to spare for the started second and the last
  // remainder.
  EXPECT_LE(summaries, static_cast<int>(seconds) + 2);
}

// 2027-01-02: with the apply run only for arriving packets, the last count
// waited for the next packet.
TEST_F(NPoscTest, AFrameSaysTheHeldBackCountWithoutMoreTraffic) {
  // The addresses are reported directly, without a socket. Twenty are more than are printed in
  // full, so some are held back.
  for (int i = 0; i < 20; i++) npMapOscUnknown(("/held/back/" + std::to_string(i)).c_str());
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  testing::internal::CaptureStdout();
  // A frame without any packet has to print the count, now that more than a second has passed.
  npUpdate(data);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("more messages to unknown addresses (last: /held/back/19)"), std::string::npos) << out;
}

TEST_F(NPoscTest, ConnectionsShareAReceivePort) {
  NPmsgCapture capture;
  int port = Listen();
  ASSERT_GT(port, 0);
  // The receive address and port are the same and only the send port differs, so no second
  // listener is needed.
  int second = npOscActivate("127.0.0.1", 9002, "127.0.0.1", port, data);
  ASSERT_GE(second, 0);
  EXPECT_EQ(data->io.osc.list[second].listenerIndex, data->io.osc.list[0].listenerIndex);
  EXPECT_TRUE(capture.Has("OSC listener port RX: " + std::to_string(port) + "  TX: 9002"));
  EXPECT_EQ(data->io.osc.activeCount, 2);
}

TEST_F(NPoscTest, BindsOnlyTheReceiveAddress) {
  NPmsgCapture capture;
  int port = Listen("127.0.0.1");
  ASSERT_GT(port, 0);
  EXPECT_FALSE(capture.HasPrefix("warn 7403"));
  // Sent to another local address: the loopback-only socket never sees it.
  npSendUdp(npPacket("/1/fader1", {F(0.5f)}), port, "127.0.0.2");
  EXPECT_FALSE(npApplyUntil(data, [&] { return data->io.backgroundRGBA.r != 0.0f; }, 300));

  // "0" is the opt-in to every interface, and says so.
  int any = Listen("0");
  ASSERT_GT(any, 0);
  EXPECT_TRUE(capture.HasPrefix("warn 7403 - OSC listens on all interfaces"));
  // The same packet to the same second address now arrives, so the binding alone makes the
  // difference.
  npSendUdp(npPacket("/1/fader1", {F(0.5f)}), any, "127.0.0.2");
  EXPECT_TRUE(npApplyUntil(data, [&] { return data->io.backgroundRGBA.r == 0.5f; }));
}

TEST_F(NPoscTest, APortInUseIsReportedAndKelpGoesOn) {
  // A plain socket takes a free port and keeps it until close. The port was left at 0 for the
  // system to choose, so getsockname has to tell which one it was.
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  inet_pton(AF_INET, "127.0.0.1", &local.sin_addr);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
  socklen_t length = sizeof local;
  getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length);
  int taken = ntohs(local.sin_port);

  NPmsgCapture capture;
  EXPECT_EQ(Listen("127.0.0.1", taken), 0);
  EXPECT_TRUE(capture.HasPrefix("err 7401 - OSC listener cannot bind 127.0.0.1 port " + std::to_string(taken)));
  EXPECT_FALSE(capture.HasPrefix("OSC listener port RX: " + std::to_string(taken)));
  close(fd);
  // The failed attempt must not get in the way of a later listener on another port.
  EXPECT_GT(Listen(), 0);
}

TEST_F(NPoscTest, AFullQueueDropsTheOldestAndSaysHowMany) {
  int port = Listen();
  ASSERT_GT(port, 0);
  // The queue is overrun by exactly 500, the number the warning has to name.
  const int sent = kNPoscQueueMax + 500;
  NPoscStats before = npOscGetStats();
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
  for (int n = 0; n < sent; n++) {
    // Each message carries its own number, so the value left at the end tells which messages
    // survived.
    std::string p = npPacket("/np/gl/1/alpha_mode", {I(n)});
    sendto(fd, p.data(), p.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  }
  close(fd);
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // The loop watches only the counter and applies nothing, since applying would empty the queue
  // and it would never overflow.
  while (npOscGetStats().messages - before.messages < sent && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(npOscGetStats().messages - before.messages, sent);
  NPmsgCapture capture;
  int applied = npOscApplyQueued(data);
  EXPECT_EQ(applied, kNPoscQueueMax);
  // The numbers start at 0, so the last one sent is sent - 1.
  EXPECT_EQ(data->io.gl.alphaMode, sent - 1);  // the newest survive
  EXPECT_EQ(npOscGetStats().dropped - before.dropped, sent - kNPoscQueueMax);
  EXPECT_TRUE(capture.Has("warn 7408 - OSC messages arrive faster than frames: dropped the 500 oldest"));
  int drops = 0;
  // The prefix is counted to make sure that one warning covers all the dropped messages.
  for (const auto& p : capture.posts()) drops += p.text.rfind("warn 7408", 0) == 0;
  EXPECT_EQ(drops, 1);
}

TEST_F(NPoscTest, HugeAndDeeplyNestedBundlesArriveWhole) {
  int port = Listen();
  ASSERT_GT(port, 0);
  // As many messages as one datagram holds.
  std::vector<char> buffer(65000);
  // 65000 bytes stay just below the largest UDP payload over IPv4, 65507.
  osc::OutboundPacketStream b(buffer.data(), buffer.size());
  b << osc::BeginBundleImmediate;
  int count = 0;
  // One element takes 32 bytes: 4 for its size, 20 for the padded address, 4 for the tags and 4
  // for the number. The 64 bytes kept free therefore always hold the next one, and about two
  // thousand fit in all.
  for (; b.Size() + 64 < buffer.size(); count++)
    b << osc::BeginMessage("/np/gl/1/alpha_mode") << static_cast<osc::int32>(count) << osc::EndMessage;
  b << osc::EndBundle;
  long long before = npOscGetStats().messages;
  npSendUdp(std::string(b.Data(), b.Size()), port);
  // The last message carries count - 1, so this value shows that the end of the bundle was
  // reached.
  ASSERT_TRUE(npApplyUntil(data, [&] { return data->io.gl.alphaMode == count - 1; }));
  EXPECT_EQ(npOscGetStats().messages - before, count);

  // Bundles inside bundles, two thousand deep, around one message.
  std::string packet = npPacket("/1/fader2", {F(0.5f)});
  for (int depth = 0; depth < 2000; depth++) {
    // Each round puts 20 bytes in front, with the size of everything wrapped so far. After 2000
    // rounds the packet has 40020 bytes and still fits into one datagram.
    uint32_t size = htonl(static_cast<uint32_t>(packet.size()));
    packet = std::string("#bundle\0", 8) + std::string(7, '\0') + '\1' +
             std::string(reinterpret_cast<const char*>(&size), 4) + packet;
  }
  npSendUdp(packet, port);
  EXPECT_TRUE(npApplyUntil(data, [&] { return data->io.backgroundRGBA.g == 0.5f; }));
}

// Received messages reach the window thread as one mailbox job per frame's
// worth: a burst posts once, and the drain applies it in its place among the
// other workers' jobs.
TEST_F(NPoscTest, ABurstPostsOneMailboxJobAppliedInItsPlace) {
  int port = Listen();
  ASSERT_GT(port, 0);
  // Jobs left from before would spoil the counts below, so the mailbox is emptied first.
  npMailboxDrain(data);
  data->io.gl.alphaMode = 0;
  int seenBefore = -1, seenAfter = -1;
  // The jobs before and after the burst note the alpha mode as they find it, which reveals where
  // among them the burst was applied.
  npMailboxPost([&](NPdata* d) { seenBefore = d->io.gl.alphaMode; });
  long long before = npOscGetStats().messages;
  for (int n = 1; n <= 3; n++) npSendUdp(npPacket("/np/gl/1/alpha_mode", {I(n)}), port);
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // This only waits for arrival. Applying here would take the burst out of its place between the
  // two jobs.
  while (npOscGetStats().messages - before < 3 && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_EQ(npOscGetStats().messages - before, 3);
  npMailboxPost([&](NPdata* d) { seenAfter = d->io.gl.alphaMode; });
  // Three packets share one job, so there are 3 jobs waiting and not 5.
  EXPECT_EQ(npMailboxPending(), 3) << "the job before, one for the burst, the job after";
  EXPECT_EQ(data->io.gl.alphaMode, 0) << "nothing applies before the drain";
  EXPECT_EQ(npMailboxDrain(data), 3);
  EXPECT_EQ(seenBefore, 0);
  // The later job already sees 3, so the whole burst ran before it and in the order sent.
  EXPECT_EQ(seenAfter, 3);
  EXPECT_EQ(data->io.gl.alphaMode, 3);
  // The burst is applied: the next packet posts anew.
  npSendUdp(npPacket("/np/gl/1/alpha_mode", {I(4)}), port);
  end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // Here the wait is for the job itself, as its posting is what has to be shown.
  while (npMailboxPending() == 0 && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_EQ(npMailboxDrain(data), 1);
  EXPECT_EQ(data->io.gl.alphaMode, 4);
}
