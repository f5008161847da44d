/*
 * Checks a shared line queue, first from one thread and then with a writer racing a reader. Lines
 * go in by pointer and length and come out as terminated text. Both tests clear the queue first,
 * so nothing left in it or in its drop count carries over.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "osc/nposcline.h"

TEST(NPoscLineTest, KeepsOrderDropsOldestWhenFullAndRefusesOverlongLines) {
  npOscLineClear(nullptr);
  char buf[64];
  EXPECT_EQ(npOscLineRead(buf, sizeof buf, nullptr), -1);
  // Two lines more than the queue holds push out "0" and "1", so "2" becomes the oldest.
  for (int i = 0; i < kNPoscLineMax + 2; ++i) {
    std::string s = std::to_string(i);
    ASSERT_EQ(npOscLineWrite(s.data(), static_cast<int>(s.size()), nullptr), 1);
  }
  EXPECT_EQ(npOscLineTakeDropped(nullptr), 2);
  EXPECT_EQ(npOscLineTakeDropped(nullptr), 0);
  ASSERT_EQ(npOscLineRead(buf, sizeof buf, nullptr), 1);
  EXPECT_STREQ(buf, "2");
  std::string big(kNPoscLineLengthMax + 1, 'x');
  EXPECT_EQ(npOscLineWrite(big.data(), static_cast<int>(big.size()), nullptr), 0);
  // A line longer than the reader's buffer is cut, its full length reported.
  npOscLineClear(nullptr);
  npOscLineWrite("1.5,2.5,3.5", 11, nullptr);
  char small[5];
  EXPECT_EQ(npOscLineRead(small, sizeof small, nullptr), 11);
  EXPECT_STREQ(small, "1.5,");
}

TEST(NPoscLineTest, ConcurrentWriterAndReaderAccountForEveryLine) {
  npOscLineClear(nullptr);
  constexpr int kLines = 20000;
  std::thread writer([] {
    for (int i = 0; i < kLines; ++i) {
      std::string s = std::to_string(i);
      npOscLineWrite(s.data(), static_cast<int>(s.size()), nullptr);
    }
    // The newest line cannot be the one dropped, so the reader's loop is sure to see "end" and
    // stop.
    npOscLineWrite("end", 3, nullptr);
  });
  int read = 0, last = -1;
  bool ordered = true;
  char buf[32];
  while (true) {
    if (npOscLineRead(buf, sizeof buf, nullptr) < 0) {
      std::this_thread::yield();
      continue;
    }
    if (std::string(buf) == "end") break;
    int value = std::stoi(buf);
    ordered = ordered && value > last;
    last = value;
    ++read;
  }
  writer.join();
  EXPECT_TRUE(ordered);
  EXPECT_EQ(read + npOscLineTakeDropped(nullptr), kLines);
}
