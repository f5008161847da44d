// The HTTP client binding against the real libcurl and the local server.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "web/npcurl.h"
#include "web/npghfixture.h"

namespace {

// Covers the libcurl binding from its parts up to whole transfers: loading the library, handing
// out and hooking function sets, gathering a response in a buffer, checking addresses, and then
// real requests to the local server. The first tests work on local objects and need no server,
// while the NPcurlServer tests use the client that the fixture has bound in its data context.
// Printed errors are captured and matched, so their numbers and wording are part of what is
// checked.
TEST(NPcurl, MissingLibraryLeavesTheClientOffAndTheFetchStopsAtOnce) {
  NPcurl curl{};
  testing::internal::CaptureStdout();
  EXPECT_EQ(npCurlInitLibrary(&curl, "libkelp-no-such-curl.so.4"), -1);
  NPgithub github{};
  npGithubInit(&github, nullptr);
  std::snprintf(github.repository, sizeof github.repository, "tidepool/kelp");
  EXPECT_EQ(npGithubFetch(&github, &curl), -1);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("err 9001 - failed to load libkelp-no-such-curl.so.4"), std::string::npos) << out;
  EXPECT_NE(out.find("\ncurl handle is null"), std::string::npos) << out;
  EXPECT_EQ(curl.easy, nullptr);
  EXPECT_EQ(github.pageCount, 0);
  EXPECT_EQ(github.requestIndex, 0);
  npGithubFree(&github);
}

TEST(NPcurl, FunctionSetsAreCountedAndHookedOnlyWithALibrary) {
  NPcurl curl{};
  testing::internal::CaptureStdout();
  EXPECT_EQ(npCurlHook(&curl, nullptr), 5410);  // no set yet
  ASSERT_NE(npCurlNewFuncSet(&curl), nullptr);
  EXPECT_EQ(npCurlHook(&curl, nullptr), 5410);  // no library
  // Setting the count to its limit by hand reaches the refusal without making that many sets.
  curl.funcSetCount = kNPcurlFuncSet;
  NPcurlFuncSet* kept = curl.funcSet;
  EXPECT_EQ(npCurlNewFuncSet(&curl), nullptr);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("err 5410 - npCurlHook called with NULL pointer \n"), std::string::npos);
  EXPECT_NE(out.find("err 5523 - kNPcurlFuncSet max hit\n"), std::string::npos);
  EXPECT_EQ(curl.funcSet, kept);
  // This NPcurl is a local object, so the test frees the one set it was given.
  std::free(kept);
}

TEST(NPcurl, ResponsePiecesJoinIntoOneTerminatedText) {
  NPcurlBuffer b{};
  std::string pieces[3] = {std::string(16384, 'a'), std::string(16384, 'b'), std::string(100, 'c')};
  for (std::string& p : pieces) EXPECT_EQ(npCurlWriteBuffer(p.data(), 1, p.size(), &b), p.size());
  EXPECT_EQ(b.length, 16384u + 16384u + 100u);
  EXPECT_EQ(b.bytes[b.length], '\0');
  EXPECT_EQ(std::strlen(b.bytes), b.length);
  // Index 16384 is the first byte of the second piece. A 'b' there shows that the terminator
  // written after the first piece was overwritten and not left between the two.
  EXPECT_EQ(b.bytes[16384], 'b');

  // Past the limit the callback takes nothing, which ends the transfer.
  b.limit = b.length + 10;
  // Ten digits and the terminator make eleven bytes, one more than the ten the limit leaves.
  char more[11] = "0123456789";
  EXPECT_EQ(npCurlWriteBuffer(more, 1, 11, &b), 0u);
  EXPECT_TRUE(b.overflow);
  npCurlBufferFree(&b);
}

TEST(NPcurl, OriginsOfAddresses) {
  struct Case {
    const char* url;
    size_t length;
  } cases[] = {
      {"https://api.github.com/repos/a/b", 22}, {"http://127.0.0.1:8080", 21}, {"HTTP://h?x", 8},
      {"file:///etc/passwd", 0},                {"https://", 0},            {"ftp://host/x", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(npCurlOriginLength(c.url), c.length) << c.url;
}

TEST(NPcurl, URLFieldRefusesWhatDoesNotFit) {
  NPcurl curl{};
  // The field needs one byte for its terminator, so kNPcurlURLMax - 1 characters are the most that
  // fit.
  std::string fits(kNPcurlURLMax - 1, 'u'), over(kNPcurlURLMax, 'u');
  EXPECT_TRUE(npCurlSetURL(&curl, fits.c_str()));
  EXPECT_EQ(std::string(curl.url), fits);
  testing::internal::CaptureStdout();
  EXPECT_FALSE(npCurlSetURL(&curl, over.c_str()));
  EXPECT_NE(testing::internal::GetCapturedStdout().find("err 9004"), std::string::npos);
  // A refusal empties the field, so neither the earlier address nor a shortened one stays behind.
  EXPECT_STREQ(curl.url, "");
}

class NPcurlServer : public NPghTest {};

TEST_F(NPcurlServer, HostNotResolvedReportsTheLibrarysText) {
  NPcurlBuffer b{};
  char err[192];
  testing::internal::CaptureStderr();
  EXPECT_EQ(npCurlGet(&data->io.curl, nullptr, "http://no-such-host.invalid/x", &b, err, sizeof err), -1);
  std::string stderrText = testing::internal::GetCapturedStderr();
  EXPECT_EQ(data->io.curl.lastResult, 6);
  // Asking the loaded library for its text keeps the test independent of the wording in a given
  // libcurl release.
  const char* text = data->io.curl.funcSet->easy_strerror(6);
  EXPECT_STREQ(err, text);
  EXPECT_NE(stderrText.find(std::string("curl_easy_perform() failed: ") + text), std::string::npos) << stderrText;
  npCurlBufferFree(&b);
}

TEST_F(NPcurlServer, StatusAndSameHostRedirectsAreFollowedOthersRefused) {
  NPcurlBuffer b{};
  char err[192] = "";
  std::string base = server.base();
  // An HTTP error status is still a completed transfer: the call returns 0 and the caller has to
  // look at status.
  EXPECT_EQ(npCurlGet(&data->io.curl, nullptr, (base + "/repos/rec/nothing/issues").c_str(), &b, err, sizeof err), 0);
  EXPECT_EQ(data->io.curl.status, 404);

  EXPECT_EQ(npCurlGet(&data->io.curl, nullptr, (base + "/repos/fault/moved/issues").c_str(), &b, err, sizeof err), 0);
  EXPECT_EQ(data->io.curl.status, 200);
  EXPECT_NE(std::string(b.bytes).find("Odd logins"), std::string::npos);

  EXPECT_EQ(npCurlGet(&data->io.curl, nullptr, (base + "/repos/fault/elsewhere/issues").c_str(), &b, err, sizeof err),
            -1);
  EXPECT_NE(std::string(err).find("another host"), std::string::npos) << err;
  std::string log = Requests();
  // The first hit comes from the redirect that was followed, so a second one would mean that the
  // refused redirect was requested too. The tab ends the logged address and keeps page=1 from
  // matching page=10.
  size_t first = log.find("/repos/rec/basic/issues?page=1\t");
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(log.find("/repos/rec/basic/issues?page=1\t", first + 1), std::string::npos) << "the other host was asked";

  EXPECT_EQ(npCurlGet(&data->io.curl, nullptr, "file:///etc/passwd", &b, err, sizeof err), -1);
  npCurlBufferFree(&b);
}

}  // namespace
