// Replays the saved fuzz inputs through the fuzz entry points, so inputs
// that once found faults (or reached new code) run in every build.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "fuzz/npfuzz.h"
#include "support/nptest.h"

namespace {

// The corpus that the fuzz script keeps, and inputs kept by hand, by name,
// for faults they once showed.
const char* const kNPfuzzFolders[] = {"tests/fuzz/corpus", "tests/fuzz/regressions"};

TEST(FuzzCorpus, EveryInputReplays) {
  const char* source = std::getenv("KELP_TEST_SOURCE");
  ASSERT_TRUE(source) << "KELP_TEST_SOURCE names the source tree";
  testing::internal::CaptureStdout();
  int inputs = 0;
  for (const char* kept : kNPfuzzFolders) {
    for (const NPfuzzTarget& target : kNPfuzzTargets) {
      std::filesystem::path folder = std::filesystem::path(source) / kept / target.name;
      std::error_code ec;
      for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        SCOPED_TRACE(entry.path().string());
        EXPECT_EQ(target.run(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), 0);
        inputs++;
      }
    }
  }
  testing::internal::GetCapturedStdout();
  EXPECT_GE(inputs, 4);
}

}  // namespace
