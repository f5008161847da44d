/*
 * Checks where a posted message ends up. npPostMsg prints its text to stdout at once and, with the
 * startup flag at 0, also puts it in a fixed queue that starts at slot 1. npUpdateConsole then
 * moves the queued lines into a ring of 40 console lines and sets the queue index back to 0. The
 * tests compare those three places, and measure ring moves from the index read before the update.
 */
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "support/nptest.h"

class NPmsgTest : public NPdataTest {
 protected:
  void SetUp() override {
    NPdataTest::SetUp();
    data->ctrl.startup = 0;  // as once the window is shown
  }
  // The copy into std::string makes EXPECT_EQ compare characters; on char arrays it would compare
  // addresses.
  std::string Line(int ringIndex) { return data->io.gl.hud.console.line[ringIndex]; }
  int RingIndex() { return data->io.gl.hud.console.lineIndex; }
};

TEST_F(NPmsgTest, DebugKindIsDropped) {
  testing::internal::CaptureStdout();
  npPostMsg("trace", kNPmsgDebug, data);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(data->io.message.queIndex, 0);
}

TEST_F(NPmsgTest, StartupFlagPrintsOnly) {
  data->ctrl.startup = 1;
  testing::internal::CaptureStdout();
  npPostMsg("early", kNPmsgStatus, data);
  npPostMsg("early error", kNPmsgErr, nullptr);  // null context means gData
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "early\nearly error\n");
  EXPECT_EQ(data->io.message.queIndex, 0);
  // The update finds nothing to move, so empty ring lines show that early posts are not kept for
  // later.
  npUpdateConsole(data);
  for (int i = 0; i < kNPconsoleLineMax; i++) EXPECT_EQ(Line(i), "");
}

TEST_F(NPmsgTest, FullFrameIsDrainedInOrder) {
  testing::internal::CaptureStdout();
  // 249 posts are the most one frame takes without a warning: the last one fills slot 249.
  for (int i = 1; i <= 249; i++) npPostMsg(("m" + std::to_string(i)).c_str(), kNPmsgStatus, data);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.find("WARNING"), std::string::npos);
  EXPECT_EQ(data->io.message.queIndex, 249);
  int before = RingIndex();
  npUpdateConsole(data);
  EXPECT_EQ(data->io.message.queIndex, 0);
  // 249 is six full turns of 40 plus 9, so the index ends 9 places further on.
  EXPECT_EQ(RingIndex(), (before + 249) % 40);
  // The ring keeps the last 40, the newest at the ring index.
  for (int back = 0; back < 40; back++)
    EXPECT_EQ(Line((RingIndex() - back + 40) % 40), "m" + std::to_string(249 - back));
}

// The message that wrapped the queue, and every one after it in the same
// frame, used to be queued but never printed.
TEST_F(NPmsgTest, OverflowRestartsAtSlotOneAndStdoutKeepsEveryLine) {
  testing::internal::CaptureStdout();
  for (int i = 1; i <= 249; i++) npPostMsg("old", kNPmsgStatus, data);
  // The 250th post finds the queue full. The 249 old entries are given up, m250 takes slot 1 and
  // m251 slot 2, which is why the index below is 2 and not 251.
  npPostMsg("m250", kNPmsgStatus, data);
  npPostMsg("m251", kNPmsgStatus, data);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("WARNING 8888 - kNPmsgQueMax discarding messages\n"), std::string::npos);
  EXPECT_NE(out.find("m250\n"), std::string::npos);
  EXPECT_NE(out.find("m251\n"), std::string::npos);
  EXPECT_EQ(data->io.message.queIndex, 2);
  EXPECT_EQ(data->io.message.overflow, 1);
  int before = RingIndex();
  npUpdateConsole(data);
  EXPECT_EQ(RingIndex(), (before + 2) % 40);
  EXPECT_EQ(Line(RingIndex()), "m251");
  // Adding 39 modulo 40 is one step back without going below zero.
  EXPECT_EQ(Line((RingIndex() + 39) % 40), "m250");
  EXPECT_EQ(data->io.message.overflow, 0);
}

TEST_F(NPmsgTest, ThousandsOfPostsInOneFrameAllReachStdout) {
  testing::internal::CaptureStdout();
  for (int i = 1; i <= 2000; i++) npPostMsg(("p" + std::to_string(i)).c_str(), kNPmsgStatus, data);
  std::string out = testing::internal::GetCapturedStdout();
  // The newline in the search text keeps p1 from being found inside p10 or p1000.
  for (int i = 1; i <= 2000; i++) ASSERT_NE(out.find("p" + std::to_string(i) + "\n"), std::string::npos) << i;
  size_t warnings = 0;
  for (size_t at = out.find("WARNING 8888"); at != std::string::npos; at = out.find("WARNING 8888", at + 1))
    warnings++;
  EXPECT_EQ(warnings, 1u) << "said once per frame";
}

TEST_F(NPmsgTest, LongTextIsCutForQueueAndConsole) {
  std::string text(300, 'x');
  text[0] = 'A';
  testing::internal::CaptureStdout();
  npPostMsg(text.c_str(), kNPmsgStatus, data);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find(text + "\n"), std::string::npos) << "the whole text is printed once";
  EXPECT_NE(out.find("err 8888 - kNPmsgLengthMax exceeded: A" + std::string(29, 'x') + "\n"),
            std::string::npos);
  EXPECT_EQ(std::strlen(data->io.message.que[1]), 255u);
  npUpdateConsole(data);
  EXPECT_EQ(Line(RingIndex()), "A" + std::string(79, 'x'));
}

TEST_F(NPmsgTest, MenuModeQueuesOnlyConsoleKind) {
  data->io.gl.hud.console.mode = kNPconsoleMenu;
  testing::internal::CaptureStdout();
  npPostMsg("status", kNPmsgStatus, data);
  npPostMsg("reply", kNPmsgConsole, data);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "status\nreply\n");
  EXPECT_EQ(data->io.message.queIndex, 1);
  EXPECT_STREQ(data->io.message.que[1], "reply");
}

TEST_F(NPmsgTest, RingWrapsAfterFortyLines) {
  testing::internal::CaptureStdout();
  int before = RingIndex();
  for (int i = 1; i <= 45; i++) npPostMsg(("n" + std::to_string(i)).c_str(), kNPmsgStatus, data);
  npUpdateConsole(data);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(RingIndex(), (before + 45) % 40);
  EXPECT_EQ(Line(RingIndex()), "n45");
  // 45 lines overwrite the first five, so the oldest one left is n6, in the place after the
  // newest.
  EXPECT_EQ(Line((RingIndex() + 1) % 40), "n6");
}

TEST_F(NPmsgTest, ConcurrentPostsKeepSlotsWhole) {
  testing::internal::CaptureStdout();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; t++)
    threads.emplace_back([this, t] {
      std::string text = "thread" + std::to_string(t) + std::string(40, char('a' + t));
      for (int i = 0; i < 50; i++) npPostMsg(text.c_str(), kNPmsgStatus, data);
    });
  for (auto& th : threads) th.join();
  testing::internal::GetCapturedStdout();
  // 4 threads with 50 posts each stay below the 249 limit, so the queue does not wrap and a lost
  // index step would show as a number below 200.
  EXPECT_EQ(data->io.message.queIndex, 200);
  for (int i = 1; i <= 200; i++) {
    std::string slot = data->io.message.que[i];
    ASSERT_EQ(slot.size(), 47u);
    char c = slot[7];
    // Each text is 7 + 40 = 47 characters, and its letter fixes its digit: 'c' goes with thread2.
    // A slot holding parts of two threads' texts fails this comparison.
    EXPECT_EQ(slot, std::string("thread") + char('0' + (c - 'a')) + std::string(40, c));
  }
}
