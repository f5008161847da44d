/*
 * Checks the numbered messages from two sides: the rows of the table, whose text must carry the
 * code stored beside it, and the calls that send a row out. Posted rows end up in the capture with
 * a kind and a text; printed rows go to standard output and leave the capture empty.
 */
#include <cstdio>
#include <cstring>
#include <string>

#include "core/npmsgcodes.h"
#include "support/nptest.h"

using NPmsgItemTest = NPdataTest;

// A row whose text names another code than its code column would send a
// reader of the log to the wrong sites.
TEST(NPmsgRows, EachTextStartsWithItsCode) {
  for (int i = 0; i < kNPmsgItemCount; i++) {
    const NPmsgRow& row = kNPmsgRows[i];
    std::string text = row.format;
    size_t space = text.find(' ');
    ASSERT_NE(space, std::string::npos) << text;
    std::string prefix = text.substr(0, space);
    EXPECT_TRUE(prefix == "err" || prefix == "warn" || prefix == "warning" || prefix == "WARNING") << text;
    char code[16];
    // Code 42 would give " 0042 - ", so the comparison, which begins at the first space of the
    // text, also fixes the zero padding and the dash.
    std::snprintf(code, sizeof code, " %04d - ", row.code);
    EXPECT_EQ(text.compare(space, std::strlen(code), code), 0) << text;
  }
}

TEST_F(NPmsgItemTest, PostedRowsKeepTheirKindAndText) {
  NPmsgCapture capture;
  testing::internal::CaptureStdout();
  npPostItem<kNPerr7894NoTag>(data);
  npPostItem<kNPwarn7249InvalidFileName>(data);
  npPostItem<kNPerr4988Open>(data, "a.csv", "No such file or directory");
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(capture.posts().size(), 3u);
  EXPECT_EQ(capture.posts()[0].text, "err 7894 - no tag");
  EXPECT_EQ(capture.posts()[0].kind, kNPmsgErr);
  EXPECT_EQ(capture.posts()[1].text, "warn 7249 - invalid fileName");
  EXPECT_EQ(capture.posts()[1].kind, kNPmsgFile);
  EXPECT_EQ(capture.posts()[2].text, "err 4988 - cannot open file: a.csv: No such file or directory");
  EXPECT_EQ(capture.posts()[2].kind, kNPmsgErr);
}

TEST_F(NPmsgItemTest, PrintedRowsReachStandardOutputOnly) {
  NPmsgCapture capture;
  testing::internal::CaptureStdout();
  npPrintItem<kNPerr4839CannotMove>(3, 4);
  npPrintItem<kNPerr4215OpenWrite>();
  npPrintItem<kNPerr5523DbFuncSet>();
  // The last text has no line end while the first two do, so printing must not add one to each
  // row.
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "err 4839 - id: 3 cannot move under id: 4\n"
            "err 4215 - file open failed, cannot write file\n"
            "err 5523 - kNPdbFuncSet max hit");
  EXPECT_TRUE(capture.posts().empty());
}
