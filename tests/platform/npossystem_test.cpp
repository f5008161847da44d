// Clock, sleep, time stamps, threads, console keys, libraries, the cursor
// guard and the OS function set.
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <string>

#include "platform/npos.h"
#include "support/nptest.h"

namespace {

// Tests that need a data context.
class NPosDataTest : public NPdataTest {};

// The conversion cuts the fraction off instead of rounding it, so 1.9999 s gives 1999 ms and
// 0.0004 s gives 0. Negative and NaN input give 0 as well, so neither can turn into a long wait.
TEST(NPosSleep, TruncatesToWholeMilliseconds) {
  struct Case {
    double seconds;
    long long ms;
  } cases[] = {
      {0.0004, 0}, {1.9999, 1999}, {0.1, 100}, {10.0, 10000}, {0.0, 0}, {-0.5, 0}, {NAN, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(nposSleepMs(c.seconds), c.ms) << c.seconds;
}

TEST(NPosSleep, WaitsOnTheMonotonicClock) {
  double start = nposGetTime();
  nposSleep(0.02);
  double elapsed = nposGetTime() - start;
  EXPECT_GE(elapsed, 0.02);
  // The upper bound is a hundred times the requested wait, so a busy machine does not fail the
  // test.
  EXPECT_LT(elapsed, 2.0);
}

TEST_F(NPosDataTest, UpdateTimeSetsStartThenInterval) {
  NPclock* clock = &data->io.clock;
  clock->timeStart = 0.0;
  // 123 stands out as a marker: if the first update wrote an interval, the check below would see
  // it change.
  clock->deltaTime = 123.0;

  nposUpdateTime(&data->io.clock);
  double first = clock->timePrevious;
  EXPECT_EQ(clock->timeStart, first);
  EXPECT_EQ(clock->deltaTime, 123.0);  // the first reading leaves the interval alone

  // The pause makes the second reading strictly later than the first, which the greater-than check
  // needs.
  nposSleep(0.002);
  nposUpdateTime(&data->io.clock);
  EXPECT_EQ(clock->timeStart, first);
  EXPECT_GT(clock->timePrevious, first);
  EXPECT_DOUBLE_EQ(clock->deltaTime, clock->timePrevious - first);
}

TEST(NPosTimeStamp, FormatsLocalTime) {
  // struct tm counts years from 1900 and months from 0, so month 11 prints as 12. The name is
  // "kelp" and six two-digit fields, 4 + 12 = 16 characters, with 9, 5 and 3 padded to 09, 05 and
  // 03.
  struct tm t = {};
  t.tm_year = 2026 - 1900;
  t.tm_mon = 11;
  t.tm_mday = 20;
  t.tm_hour = 9;
  t.tm_min = 5;
  t.tm_sec = 3;
  char name[kNPtimeStampMax];
  EXPECT_EQ(nposTimeStampNameTm(name, &t), 16);
  EXPECT_STREQ(name, "kelp261220090503");

  // The live name comes from the local clock; a second may tick meanwhile.
  auto expected = [](time_t when) {
    struct tm local;
    localtime_r(&when, &local);
    char text[kNPtimeStampMax];
    nposTimeStampNameTm(text, &local);
    return std::string(text);
  };
  time_t before = time(nullptr);
  char live[kNPtimeStampMax];
  int length = nposTimeStampName(live);
  time_t after = time(nullptr);
  EXPECT_EQ(length, 16);
  EXPECT_TRUE(live == expected(before) || live == expected(after)) << live;
}

struct NPthreadProbe {
  // Atomic because the new thread writes it while the test polls it without a lock.
  std::atomic<int> stage{0};
};

void* npThreadEndsItself(void* arg) {
  auto* probe = static_cast<NPthreadProbe*>(arg);
  probe->stage = 1;
  nposEndThread();
  probe->stage = 2;  // never reached
  return nullptr;
}

TEST(NPosThreads, DetachedThreadRunsAndEndsItself) {
  EXPECT_TRUE(nposSupportsThreads());
  NPthreadProbe probe;
  ASSERT_EQ(nposBeginThread(&npThreadEndsItself, &probe), 0);
  // A detached thread cannot be joined, so the test polls for up to 500 x 10 ms = 5 s until it
  // starts. The further 50 ms gives a thread that wrongly survived nposEndThread time to store 2.
  for (int i = 0; i < 500 && probe.stage == 0; i++) nposSleep(0.01);
  nposSleep(0.05);
  EXPECT_EQ(probe.stage, 1);
  EXPECT_EQ(nposBeginThread(nullptr, nullptr), -1);
}

TEST(NPosGetKey, ReadsPipedInputAndEndsWithEscape) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const char input[] = "a\n\r ";
  ASSERT_EQ(write(fds[1], input, sizeof(input) - 1), static_cast<ssize_t>(sizeof(input) - 1));
  // With the last write end closed, reads after the four bytes report end of input; left open, the
  // fifth nposGetKey would wait forever.
  close(fds[1]);
  int savedStdin = dup(STDIN_FILENO);
  dup2(fds[0], STDIN_FILENO);
  close(fds[0]);

  int keys[6];
  for (int& k : keys) k = nposGetKey();
  // Standard input is put back before the checks, so later tests get the real one even when a key
  // differs.
  dup2(savedStdin, STDIN_FILENO);
  close(savedStdin);

  // Newline and carriage return both count as Enter. The last two reads are past the end of the
  // input and show that Escape is repeated there.
  int expected[6] = {'a', kNPkeyEnter, kNPkeyEnter, ' ', kNPkeyEsc, kNPkeyEsc};
  for (int i = 0; i < 6; i++) EXPECT_EQ(keys[i], expected[i]) << i;
}

TEST(NPosLibrary, LoadFailureAndSymbols) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(nposLoadLibrary("libkelp_missing.so.9"), nullptr);
  EXPECT_EQ(nposLoadLibrary(""), nullptr);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("err 9933 - failed to load library: libkelp_missing.so.9\n"), std::string::npos) << out;

  testing::internal::CaptureStdout();
  void* libm = nposLoadLibrary("libm.so.6");
  ASSERT_NE(libm, nullptr);
  // The symbol comes back untyped, so the cast must match the real signature of cos.
  auto cosine = reinterpret_cast<double (*)(double)>(nposGetLibSymbol(libm, "cos"));
  ASSERT_NE(cosine, nullptr);
  EXPECT_DOUBLE_EQ(cosine(0.0), 1.0);
  EXPECT_EQ(nposGetLibSymbol(libm, "kelp_no_such_symbol"), nullptr);
  EXPECT_EQ(nposGetLibSymbol(nullptr, "printf"), nullptr);  // not a search of the whole process
  // Neither a successful load nor a failed symbol lookup prints anything; only the failed load
  // above leaves a message.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(NPosCursor, HarmlessBeforeTheWindowExists) {
  // freeglut would end the process if asked before it is initialised.
  nposShowCursor(0);
  nposShowCursor(1);
  nposSetCursorPos(10, 20);
  // These calls return nothing to compare, so reaching this line is the whole check.
  SUCCEED();
}

TEST_F(NPosDataTest, FuncSetSlotsInOrder) {
  npInitOs(&data->io.os);
  NPos* os = &data->io.os;
  ASSERT_NE(os->funcSet, nullptr);
  EXPECT_EQ(os->newFuncSet, &nposNewFuncSet);
  EXPECT_EQ(os->fillFuncSet, &nposFillFuncSet);

  void* const* slot = os->funcSet->slot;
  // The position in this list is the slot number, so reordering the slots means reordering it too.
  // Slot 10 stays null, and the no-op is read from the table itself, which is why it is checked
  // and called separately below.
  const void* expected[kNPosSlotCount] = {
      reinterpret_cast<void*>(&nposGetAppPath),     reinterpret_cast<void*>(&nposReadAppPath),
      reinterpret_cast<void*>(&nposSetCWD),         slot[kNPosNoOp],
      reinterpret_cast<void*>(&nposFileDialog),     reinterpret_cast<void*>(&nposShowCursor),
      reinterpret_cast<void*>(&nposSetCursorPos),   reinterpret_cast<void*>(&nposGetTime),
      reinterpret_cast<void*>(&nposUpdateTime),     reinterpret_cast<void*>(&nposSleep),
      nullptr,                                      reinterpret_cast<void*>(&nposTimeStampName),
      reinterpret_cast<void*>(&nposBeginThread),    reinterpret_cast<void*>(&nposEndThread),
      reinterpret_cast<void*>(&nposSupportsThreads), reinterpret_cast<void*>(&nposLoadLibrary),
      reinterpret_cast<void*>(&nposGetLibSymbol),
  };
  for (int i = 0; i < kNPosSlotCount; i++) EXPECT_EQ(slot[i], expected[i]) << "slot " << i;
  ASSERT_NE(slot[kNPosNoOp], nullptr);
  reinterpret_cast<void (*)()>(slot[kNPosNoOp])();

  // Slots hold untyped pointers, so a caller has to cast back to the function's exact type before
  // calling.
  auto time = reinterpret_cast<double (*)()>(slot[kNPosGetTime]);
  EXPECT_GT(time(), 0.0);
}

// A global counter, since the fill callback receives only the function set and has no place for
// test state.
int gFillCalls = 0;
NPosFuncSet* npFailingAlloc(int* err) {
  *err = kNPosFuncSetAllocErr;
  return nullptr;
}
void npCountingFill(NPosFuncSet*) { gFillCalls++; }

TEST_F(NPosDataTest, FuncSetAllocationFailureSkipsFill) {
  int err = -1;
  NPosFuncSet* set = nposNewFuncSet(&err);
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(err, 0);
  // A new set starts with all its slots null, and the caller owns it and releases it with free.
  for (void* s : set->slot) EXPECT_EQ(s, nullptr);
  std::free(set);

  // A local NPos with substitute callbacks drives the failure path: the allocator returns null, so
  // the build must leave funcSet null, never call the fill and post the error.
  NPos os = {&npFailingAlloc, &npCountingFill, nullptr};
  NPmsgCapture capture;
  gFillCalls = 0;
  nposBuildFuncSet(&os);
  EXPECT_EQ(os.funcSet, nullptr);
  EXPECT_EQ(gFillCalls, 0);
  EXPECT_TRUE(capture.HasPrefix("err 5525 - "));
}

}  // namespace
