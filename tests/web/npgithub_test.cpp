// GitViz fetches from the local issue server, and the nodes they build.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>

#include "input/npctrl.h"
#include "scene/npnode.h"
#include "support/nposfake.h"
#include "web/npcurl.h"
#include "web/npghfixture.h"

namespace {

namespace fs = std::filesystem;

// Runs GitViz fetches against the local issue server and checks what they leave behind: nodes in
// the scene, avatar files in the scratch folder, posts, and the requests the server logged. Most
// tests go through Fetch, which stores the repository name, raises the request and steps frames
// until the job is gone. Its true result means only that the job ended, so posts and nodes must
// show whether the fetch succeeded. The repository name selects the server's answer: gen/ names
// give generated issues and fault/ names give troubled answers. The date and start-up tests at the
// end work without the server.
class NPgithubFetch : public NPghTest {
 protected:
  std::string Avatars() { return home.path() + "/usr/gitviz/images"; }
  NPnode* Child(NPnode* node, int i) { return npNodeChild(node, i); }
  // A missing node, tag or title gives an empty text, so a comparison fails with a message instead
  // of reading through null.
  std::string Title(NPnode* node) { return node && node->tag && node->tag->title ? node->tag->title : ""; }
};

TEST_F(NPgithubFetch, RecordedIssuesBecomeGroups) {
  // The scene has nodes of its own before any fetch, so node counts are compared as differences.
  int nodesBefore = data->map.nodeCount;
  // The command raises the request; the next frame step serves it.
  gNPinitialized = true;
  npCtrlCommand(kNPcmdGitViz, data);
  EXPECT_TRUE(posts.Has("Fetching GitViz Issues"));
  // Fetch raises the request once more before its first frame step. The four roots counted below
  // show that the command and this request together lead to a single build.
  ASSERT_TRUE(Fetch("rec/basic"));
  EXPECT_TRUE(posts.Has("issues count: 4"));
  ASSERT_EQ(IssueRoots().size(), 4u);
  // 4 issues x (root, opener, assignee, title) + 2 + 4 + 1 + 0 labels.
  EXPECT_EQ(data->map.nodeCount - nodesBefore, 16 + 7);

  NPnode* open = IssueRoot(7);
  ASSERT_NE(open, nullptr);
  EXPECT_EQ(open->geometry, 1);
  EXPECT_EQ(open->colorIndex, 1);
  EXPECT_EQ(open->color.r, 255);
  EXPECT_EQ(open->color.b, 0);
  EXPECT_EQ(Title(open), "Creation Date : 2024-05-01T00:00:00Z");
  // tm_year counts from 1900 and tm_mon from 0, so 124, 4 and 1 mean 1 May 2024; timegm reads them
  // as UTC, like the Z in the service's date. An open issue's height is its age in seconds divided
  // by 1e7. The tolerance of 0.01 is therefore 100,000 seconds, more than a day, and a slow run
  // cannot upset it.
  struct tm created {};
  created.tm_year = 124, created.tm_mon = 4, created.tm_mday = 1;
  double age = static_cast<double>(std::time(nullptr) - timegm(&created)) / 1e7;
  EXPECT_NEAR(open->scale.z, age, 0.01);

  NPnode* opener = Child(open, 0);
  ASSERT_NE(opener, nullptr);
  EXPECT_EQ(opener->geometry, 1);
  EXPECT_EQ(opener->colorIndex, 19);
  EXPECT_EQ(opener->color.a, 220);
  EXPECT_FLOAT_EQ(opener->scale.z, 0.5f);
  EXPECT_EQ(opener->tableID, kNPgithubTableOpener);
  EXPECT_EQ(Title(opener), "Opened By : alice");
  NPnode* assignee = Child(open, 1);
  EXPECT_EQ(assignee->geometry, 3);
  EXPECT_EQ(assignee->tableID, kNPgithubTableAssignee);
  EXPECT_EQ(Title(assignee), "Assigned To : bob");
  NPnode* title = Child(open, 2);
  EXPECT_EQ(title->geometry, 7);
  EXPECT_EQ(Title(title), "Ünïcode — 文字 title ✓");
  ASSERT_EQ(title->childCount, 2);
  NPnode* bug = Child(title, 0);
  EXPECT_EQ(bug->color.r, 255);
  EXPECT_EQ(bug->color.g, 0);
  EXPECT_EQ(bug->color.a, 220);
  EXPECT_EQ(Title(bug), "bug");
  NPnode* question = Child(title, 1);
  EXPECT_EQ(question->colorIndex, 5);
  EXPECT_EQ(question->color.r, 152);
  EXPECT_EQ(question->color.b, 255);
  EXPECT_EQ(question->color.a, 0);
  EXPECT_EQ(question->tableID, kNPgithubTableQuestion);
  EXPECT_EQ(Title(question), "record: 7");  // no tag of its own

  NPnode* closed = IssueRoot(5);
  EXPECT_EQ(closed->colorIndex, 3);
  EXPECT_EQ(closed->color.b, 255);
  // A closed issue's height comes from the time it was open, not from its age today. From 1
  // January to 27 February 20:53:20 is 57 days and 75,200 seconds, 5,000,000 seconds in all, and
  // divided by 1e7 that is 0.5.
  EXPECT_NEAR(closed->scale.z, 0.5f, 1e-6);
  EXPECT_EQ(Title(closed), "Creation Date : 2024-01-01T00:00:00Z || Closed Date : 2024-02-27T20:53:20Z");
  EXPECT_EQ(Child(closed, 1)->geometry, 2);  // no assignee: a wire sphere, no tag
  EXPECT_EQ(Child(closed, 1)->tableID, 0);
  // Five labels: the first four are kept.
  NPnode* closedTitle = Child(closed, 2);
  ASSERT_EQ(closedTitle->childCount, 4);
  struct Label {
    int colorIndex, r, g, b, a, table;
    const char* tag;
  } labels[] = {
      {2, 0, 255, 0, 220, kNPgithubTableEnhancement, "enhancement"},
      {4, 255, 255, 0, 220, kNPgithubTablePriority2, "2nd Priority"},  // 3rd priority shares the 2nd's table
      {9, 0, 153, 0, 1, kNPgithubTableHelpWanted, "record: 5"},
      {-1, 18, 51, 51, 100, kNPgithubTableWontfix, "record: 5"},
  };
  for (int i = 0; i < 4; i++) {
    NPnode* m = Child(closedTitle, i);
    const Label& l = labels[i];
    // An entry of -1 leaves the colour index out of the comparison; the colour itself is still
    // checked below.
    if (l.colorIndex >= 0) {
      EXPECT_EQ(m->colorIndex, l.colorIndex) << i;
    }
    EXPECT_EQ(m->color.r, l.r) << i;
    EXPECT_EQ(m->color.g, l.g) << i;
    EXPECT_EQ(m->color.b, l.b) << i;
    EXPECT_EQ(m->color.a, l.a) << i;
    EXPECT_EQ(m->tableID, l.table) << i;
    EXPECT_EQ(Title(m), l.tag) << i;
  }

  // Two issues by one opener share the user record and its one avatar file.
  NPgithub& g = data->io.github;
  const NPgithubIssue* byAlice[2] = {nullptr, nullptr};
  // The issues are looked up by number, so the test does not depend on their order in the list.
  for (int i = 0; i < g.issues->count; i++)
    if (g.issues->issue[i].number == 7) byAlice[0] = &g.issues->issue[i];
    else if (g.issues->issue[i].number == 5) byAlice[1] = &g.issues->issue[i];
  ASSERT_TRUE(byAlice[0] && byAlice[1]);
  EXPECT_EQ(byAlice[0]->user, byAlice[1]->user);
  EXPECT_EQ(g.userCount, 5);  // alice, bob, dot.user, ../evil, ghost
  std::string log = Requests();
  // Searching again from just past the first hit shows that the file was asked for exactly once.
  size_t first = log.find("/avatars/alice.png");
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(log.find("/avatars/alice.png", first + 1), std::string::npos);
  // Paging ended at the empty second page.
  EXPECT_NE(log.find("/repos/rec/basic/issues?state=all&per_page=200&page=2"), std::string::npos);
  EXPECT_EQ(log.find("page=3"), std::string::npos);
  EXPECT_EQ(g.pageCount, 2);
}

TEST_F(NPgithubFetch, AvatarsStayInTheirFolderByTheLoginRule) {
  ASSERT_TRUE(Fetch("rec/basic"));
  EXPECT_TRUE(fs::is_regular_file(Avatars() + "/alice.png"));
  EXPECT_TRUE(fs::is_regular_file(Avatars() + "/bob.png"));
  // A PNG file has the letters PNG in its second to fourth bytes, so this tells a real image from
  // an error page saved under the same name.
  EXPECT_EQ(npReadText(Avatars() + "/alice.png").substr(1, 3), "PNG");
  // A login with dots or a slash gets no file anywhere; a 404 avatar none either.
  int files = 0;
  // The walk covers the whole scratch folder, not just the images folder, so it would also find a
  // file that a login such as ../evil had placed higher up.
  for (const auto& e : fs::recursive_directory_iterator(home.path())) files += e.is_regular_file() ? 1 : 0;
  EXPECT_EQ(files, 3) << "alice, bob and the request log";
  EXPECT_FALSE(fs::exists(home.path() + "/usr/gitviz/evil.png"));
  EXPECT_EQ(Requests().find("/avatars/dot.user.png"), std::string::npos);
  // The 5 counts all user records, but only ghost is a failure. Logins that cannot name a file,
  // such as dot.user, are passed over and do not add to the 1.
  EXPECT_TRUE(posts.HasPrefix("warn 8478 - GitViz: 1 of 5 avatars could not be fetched (first: ghost)"));

  struct Login {
    const char* login;
    bool safe;
  } logins[] = {{"alice", true}, {"a-b-9", true}, {"dot.user", false}, {"../evil", false}, {"a/b", false},
                {"", false},     {"ünï", false},  {"a b", false},      {"..", false}};
  for (const Login& l : logins) EXPECT_EQ(npGithubLoginIsSafe(l.login), l.safe) << l.login;
  // Each character here is allowed, so the length alone must cause the refusal.
  EXPECT_FALSE(npGithubLoginIsSafe(std::string(kNPgithubLoginMax + 1, 'a').c_str()));
}

TEST_F(NPgithubFetch, RefetchRenamesTagsAndKeepsEarlierNodes) {
  ASSERT_TRUE(Fetch("rec/basic"));
  ASSERT_TRUE(Fetch("rec/basic"));
  EXPECT_EQ(IssueRoots().size(), 8u);
  // Roots come in scene order, so index 4 is the second fetch's first group and index 0 the first
  // fetch's. Equal titles show that the later build left the earlier tags as they were.
  EXPECT_EQ(Title(IssueRoots()[4]), Title(IssueRoots()[0]));
  // Avatar files are replaced whole, never left half written.
  EXPECT_EQ(npReadText(Avatars() + "/alice.png").substr(1, 3), "PNG");
}

TEST_F(NPgithubFetch, EmptyRepositoryBuildsNothing) {
  int nodes = data->map.nodeCount;
  ASSERT_TRUE(Fetch("rec/empty"));
  EXPECT_TRUE(posts.Has("issues count: 0"));
  EXPECT_EQ(data->map.nodeCount, nodes);
  // The empty answer that ends the paging is counted as a page too, so even a repository without
  // issues has one.
  EXPECT_EQ(data->io.github.pageCount, 1);
}

TEST_F(NPgithubFetch, PagesOfAGeneratedRepository) {
  ASSERT_TRUE(Fetch("gen/250-40"));
  EXPECT_EQ(IssueRoots().size(), 250u);
  EXPECT_TRUE(posts.Has("issues count: 250"));
  // The server gives 100 issues a page although the request asks for 200, so 250 issues arrive as
  // 100, 100 and 50. A page shorter than the one before does not end the paging; only the empty
  // fourth one does.
  EXPECT_EQ(data->io.github.pageCount, 4);  // three full pages and the empty one
  EXPECT_TRUE(posts.Has("GitViz: 250 issues of gen/250-40 built"));
  // Issues follow each other along the root spiral.
  std::vector<NPnode*> roots = IssueRoots();
  // Folding x and y into one number lets a single comparison notice a move along either axis.
  EXPECT_NE(roots[0]->translate.x * 1000 + roots[0]->translate.y, roots[1]->translate.x * 1000 + roots[1]->translate.y);
}

// This repository names more distinct users than there are records. The surplus users get no
// record and the count stays at its limit, but their issues must still be built.
TEST_F(NPgithubFetch, MoreUsersThanRecordsKeepsEveryIssue) {
  testing::internal::CaptureStdout();
  ASSERT_TRUE(Fetch("gen/1000-5000", 60));
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("kNPgithubMaxUsers Exceeded"), std::string::npos);
  EXPECT_EQ(data->io.github.userCount, kNPgithubMaxUsers);
  EXPECT_TRUE(posts.HasPrefix("warn 8477 - GitViz: more than 1000 users"));
  EXPECT_EQ(IssueRoots().size(), 1000u);
  // The opener's login still names every issue's opener node.
  EXPECT_EQ(Title(Child(IssueRoot(1), 0)), "Opened By : user-1");
  // Ten pages of 100 hold all 1000 issues. Ten is also the page limit, so no empty eleventh page
  // is requested.
  EXPECT_EQ(data->io.github.pageCount, 10);
}

TEST_F(NPgithubFetch, BadAnswersBuildNothingAndSayWhy) {
  // The error numbers tell the stages apart: 8472 for a failed transfer, 8473 for an HTTP error
  // status, 8474 for text that is not JSON and 8475 for JSON, or an empty answer, that is not a
  // list. The rate limit has a warning of its own. For fault/huge and fault/reset the expected
  // text stops before the size and the reason, which the test leaves open.
  struct Case {
    const char* repo;
    const char* post;  // prefix of the post that explains it
  } cases[] = {
      {"rec/nothing", "err 8473 - GitViz: page 1 of rec/nothing answered HTTP 404 (no such repository"},
      {"fault/ratelimit", "warn 8498 - Github API rate limit exceeded (unauthenticated"},
      {"fault/unauthorised", "err 8473 - GitViz: page 1 of fault/unauthorised answered HTTP 401"},
      {"fault/error500", "err 8473 - GitViz: page 1 of fault/error500 answered HTTP 500 (server error)"},
      {"fault/malformed", "err 8474 - GitViz: page 1 is not valid JSON"},
      {"fault/object", "err 8475 - GitViz: page 1 is not a list of issues"},
      {"fault/empty", "err 8475 - GitViz: page 1 is not a list of issues (an empty answer)"},
      {"fault/huge", "err 8472 - GitViz: page 1 of fault/huge failed: response larger than"},
      {"fault/reset", "err 8472 - GitViz: page 1 of fault/reset failed"},
      {"fault/elsewhere", "err 8472 - GitViz: page 1 of fault/elsewhere failed: redirected to another host"},
  };
  for (const Case& c : cases) {
    // Posts pile up over the whole test. Without this, the 8484 post of the first case would
    // satisfy every later one.
    posts.Clear();
    int nodes = data->map.nodeCount;
    ASSERT_TRUE(Fetch(c.repo)) << c.repo;
    EXPECT_TRUE(posts.HasPrefix(c.post)) << c.repo;
    EXPECT_TRUE(posts.HasPrefix("warn 8484 - GitViz: nothing was built")) << c.repo;
    EXPECT_EQ(data->map.nodeCount, nodes) << c.repo;
  }
}

TEST_F(NPgithubFetch, AFailedLaterPageKeepsTheWholePagesBeforeIt) {
  ASSERT_TRUE(Fetch("fault/secondpage"));
  EXPECT_TRUE(posts.HasPrefix("err 8473 - GitViz: page 2 of fault/secondpage answered HTTP 502"));
  // Page 1 had arrived complete, so its 100 issues are built even though page 2 failed. When page
  // 1 itself fails, nothing is built.
  EXPECT_EQ(IssueRoots().size(), 100u);
}

TEST_F(NPgithubFetch, SilentServerTimesOutAndASecondRequestIsRefused) {
  // This replaces the fixture's ten seconds, so that the silent request gives up well within the
  // wait below.
  data->io.github.timeout = 1;
  std::snprintf(data->io.gitvizRepo, sizeof data->io.gitvizRepo, "fault/hang");
  // Fetch would wait for the job to end, but here it must still be running when the second request
  // comes. Hence the request and the frame step are made by hand.
  npGithubRequestFetch(data);
  npGithubUpdate(data);
  ASSERT_TRUE(npGithubBusy(data));
  npGithubRequestFetch(data);
  npGithubUpdate(data);
  EXPECT_TRUE(posts.HasPrefix("warn 8485 - GitViz: a fetch is already running"));
  ASSERT_TRUE(WaitIdle(10));
  // The refused request does not disturb the running job, which still ends with its own timeout
  // post.
  EXPECT_TRUE(posts.HasPrefix("err 8472 - GitViz: page 1 of fault/hang failed: Timeout"));
}

TEST_F(NPgithubFetch, WrongValueTypesNeverCrash) {
  testing::internal::CaptureStdout();
  ASSERT_TRUE(Fetch("rec/types"));
  testing::internal::GetCapturedStdout();
  // Issues 10, 8, 6 and 4 have numbers; "9" is text and the others are no objects.
  EXPECT_EQ(IssueRoots().size(), 4u);
  EXPECT_TRUE(posts.HasPrefix("warn 8486 - GitViz: 4 issues without a number"));
  std::string title = Title(Child(IssueRoot(6), 2));
  EXPECT_EQ(title.size(), static_cast<size_t>(kNPtagTitleMax));
  EXPECT_EQ(Title(Child(IssueRoot(8), 2)), "");
  // A long title is cut between characters, never inside one.
  std::string cut;
  // The letter é takes two bytes in UTF-8, so the longest title made of whole characters holds
  // kNPtagTitleMax / 2 of them. If the limit is odd, its last byte stays unused, where a cut by
  // bytes would keep half a letter.
  for (int i = 0; i < kNPtagTitleMax / 2; i++) cut += "é";
  EXPECT_EQ(Title(Child(IssueRoot(10), 2)), cut);
  // A file address as avatar is never fetched.
  EXPECT_FALSE(fs::exists(Avatars() + "/deep.png"));
}

TEST_F(NPgithubFetch, RepositoryAndAddressLimits) {
  // These names must be refused before any request is made: one too long, two with a .. part, one
  // with a query and one without a slash. A .. or a question mark would change which address the
  // request reaches.
  struct Case {
    std::string repo;
    const char* post;
  } cases[] = {
      {std::string(300, 'o') + "/x", "err 8479 - GitViz: the repository must be owner/name"},
      {"a/b/../c", "err 8479 - GitViz: the repository must be owner/name"},
      {"../x", "err 8479"},
      {"owner/name?x=1", "err 8479"},
      {"nameonly", "err 8479"},
  };
  for (const Case& c : cases) {
    posts.Clear();
    ASSERT_TRUE(Fetch(c.repo)) << c.repo;
    EXPECT_TRUE(posts.HasPrefix(c.post)) << c.repo;
  }
  EXPECT_EQ(Requests(), "") << "no request may leave for a refused name";
  // The longest names the service allows, and the longest the field holds,
  // are fetched: the request goes out and is answered.
  for (const std::string& repo : {std::string(39, 'o') + "/" + std::string(100, 'n'), "rec/" + std::string(100, 'x'),
                                  "rec/" + std::string(kNPgithubBaseMax - 5, 'y')}) {
    posts.Clear();
    ASSERT_TRUE(Fetch(repo)) << repo;
    // The post shows no more than the first 60 characters of the repository name, so the expected
    // text is cut there as well. The last name in the list has 4 + (kNPgithubBaseMax - 5)
    // characters, which is one below kNPgithubBaseMax and leaves a byte for the terminator.
    EXPECT_TRUE(posts.HasPrefix("err 8473 - GitViz: page 1 of " + repo.substr(0, 60) + " answered HTTP 404"))
        << repo;
  }
}

// Why a fetch stopped or dropped something is said, never left out.
TEST_F(NPgithubFetch, WhatStoppedAFetchIsSaid) {
  struct Case {
    std::string repo;
    std::string api;  // empty: the local server
    std::string post;
    bool built;
  };
  const Case cases[] = {
      {"fault/nul", "", "err 8474 - GitViz: page 1 is not valid JSON: a NUL byte at offset 2 of ", false},
      {"gen/1000-5", "", "warn 8487 - GitViz: stopped after 10 pages (1000 issues); gen/1000-5 may have more", true},
      {"rec/basic", "http://127.0.0.1:1",
       "err 8472 - GitViz: page 1 of rec/basic failed: Couldn't connect to server (host 127.0.0.1:1; KELP_GITHUB_API "
       "sets the API address)",
       false},
  };
  // The last case points apiBase at a port with no server, so the local address is kept here and
  // put back for the fetches after the loop.
  std::string local = data->io.github.apiBase;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.repo);
    posts.Clear();
    std::snprintf(data->io.github.apiBase, sizeof data->io.github.apiBase, "%s",
                  c.api.empty() ? local.c_str() : c.api.c_str());
    ASSERT_TRUE(Fetch(c.repo, 60));
    EXPECT_TRUE(posts.HasPrefix(c.post));
    // The 8484 post must appear exactly when nothing was built. Stopping at the page limit still
    // builds the issues read so far, so that case must not have it.
    EXPECT_EQ(posts.HasPrefix("warn 8484 - GitViz: nothing was built"), !c.built);
  }
  // A full repository that ends before the last page needs no warning.
  posts.Clear();
  std::snprintf(data->io.github.apiBase, sizeof data->io.github.apiBase, "%s", local.c_str());
  ASSERT_TRUE(Fetch("gen/250-40"));
  EXPECT_FALSE(posts.HasPrefix("warn 8487"));
  // An avatar that is not fetched says why, not a transfer code of 0.
  testing::internal::CaptureStdout();
  ASSERT_TRUE(Fetch("rec/types"));
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("err 8497 - gitviz avatar of deep not fetched: not an http or https address"), std::string::npos)
      << out;
  EXPECT_EQ(out.find("curl_easy_perform : 0"), std::string::npos);
}

TEST_F(NPgithubFetch, TokenGoesToTheAPIOnlyAndIsNeverShown) {
  const char* secret = "kelp-test-token-5f2a";
  // The fixture has already run npGithubInit, so the token must be picked up later than that, when
  // a fetch is made.
  setenv("GITHUB_TOKEN", secret, 1);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  // The result is kept and asserted only after the captures have ended and the variable is unset.
  // A failing ASSERT leaves the test at once and would otherwise leave the token set for the tests
  // that follow.
  bool done = Fetch("rec/basic") && Fetch("fault/ratelimit");
  std::string out = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
  unsetenv("GITHUB_TOKEN");
  ASSERT_TRUE(done);
  std::string log = Requests();
  EXPECT_NE(log.find("/repos/rec/basic/issues?state=all&per_page=200&page=1\tBearer kelp-test-token-5f2a"),
            std::string::npos);
  // A log line holds the address, a tab and the authorization that came with it. A tab followed
  // directly by the line end therefore means that none was sent.
  EXPECT_NE(log.find("/avatars/alice.png\t\n"), std::string::npos) << "avatars go out without the token";
  EXPECT_EQ(out.find(secret), std::string::npos);
  for (const NPpost& p : posts.posts()) EXPECT_EQ(p.text.find(secret), std::string::npos) << p.text;
  // With a token the rate-limit warning does not ask for one.
  EXPECT_TRUE(posts.Has("warn 8498 - Github API rate limit exceeded"));
}

TEST_F(NPgithubFetch, ServerStoppedPostsAFailureAndKelpGoesOn) {
  // apiBase already holds the server's address, so the request goes to a port where nothing
  // listens any more. Stop also clears the process id, which makes the later Stop in the
  // destructor do nothing.
  server.Stop();
  ASSERT_TRUE(Fetch("rec/basic"));
  EXPECT_TRUE(posts.HasPrefix("err 8472 - GitViz: page 1 of rec/basic failed: Couldn't connect to server"));
  EXPECT_TRUE(IssueRoots().empty());
}

// The client is loaded through the context's OS function set: a loader
// that finds no library, or a library without its functions, leaves GitViz
// saying it has no client; the system's loader brings it back.
TEST_F(NPgithubFetch, WithoutTheClientLibraryAFetchSaysSoAndBuildsNothing) {
  struct Case {
    NPosLoaderFault fault;
    const char* said;  // at start-up
  } cases[] = {
      {kNPosLibraryMissing, "err 9001 - failed to load libcurl.so.4\n"},
      {kNPosSymbolsMissing, "couldn't retrieve symbol curl_global_init\nerr 9002 - curl_global_init failed\n"},
  };
  for (const Case& c : cases) {
    {
      // The swap lives only inside this block. The fetch below then meets the unbound client that
      // npCurlInit left behind, not a failing loader.
      NPosLoaderSwap swap(data, c.fault.load, c.fault.symbol);
      testing::internal::CaptureStdout();
      npCurlInit(data);
      std::string out = testing::internal::GetCapturedStdout();
      EXPECT_NE(out.find(c.said), std::string::npos) << c.fault.what << "\n" << out;
    }
    // A library that loads but lacks its functions must end like a missing one, with no handle at
    // all.
    EXPECT_EQ(data->io.curl.easy, nullptr) << c.fault.what;
    posts.Clear();
    ASSERT_TRUE(Fetch("rec/basic")) << c.fault.what;
    EXPECT_TRUE(posts.Has("err 8472 - GitViz: page 1 of rec/basic failed: no HTTP client (libcurl.so.4 is not loaded)"))
        << c.fault.what;
    EXPECT_TRUE(posts.HasPrefix("warn 8484 - GitViz: nothing was built")) << c.fault.what;
    EXPECT_TRUE(IssueRoots().empty()) << c.fault.what;
  }
  // Initialising again on the same context must work after both failures, without a new data
  // context.
  npCurlInit(data);
  ASSERT_TRUE(Fetch("rec/basic"));
  EXPECT_FALSE(IssueRoots().empty());
}

TEST_F(NPgithubFetch, IssuePageAddressOfANode) {
  ASSERT_TRUE(Fetch("rec/basic"));
  std::string web = data->io.github.webBase;
  char url[kNPmaxPath];
  NPnode* root = IssueRoot(7);
  EXPECT_GT(npGithubIssueURL(root, url, sizeof url, data), 0);
  EXPECT_EQ(std::string(url), web + "/rec/basic/issues/7");
  // Every node of the group with a GitHub table id leads to the same page.
  EXPECT_GT(npGithubIssueURL(npNodeChild(npNodeChild(root, 2), 0), url, sizeof url, data), 0);
  EXPECT_EQ(std::string(url), web + "/rec/basic/issues/7");
  // Not a GitHub node, or no room: no address.
  EXPECT_EQ(npGithubIssueURL(data->map.node[kNProotCamera], url, sizeof url, data), -1);
  EXPECT_STREQ(url, "");
  EXPECT_EQ(npGithubIssueURL(root, url, 10, data), -1);

  // The launch hands it to the desktop's opener as one argument.
  std::string seen = home / "opened.txt";
  home.Script("bin/xdg-open", "printf '%s' \"$1\" > " + seen + "\n");
  std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  // The scratch folder goes first in PATH, so the script is found before any real xdg-open.
  setenv("PATH", (home.path() + "/bin:" + path).c_str(), 1);
  // The refused calls above wrote over the buffer, so the address is made again.
  npGithubIssueURL(root, url, sizeof url, data);
  nposOpenTarget(url, 0);
  // The script may still be running when nposOpenTarget returns, so its file is polled up to 200
  // times at 10 ms, about two seconds. PATH is put back only after that.
  for (int i = 0; i < 200 && npReadText(seen).empty(); i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  setenv("PATH", path.c_str(), 1);
  EXPECT_EQ(npReadText(seen), web + "/rec/basic/issues/7");
}

TEST(NPgithubDates, ServiceDatesAndBadOnes) {
  NPgithubDate d = npGithubParseDate("2024-02-27T20:53:20Z");
  ASSERT_TRUE(d.valid);
  EXPECT_EQ(d.year, 2024);
  EXPECT_EQ(d.month, 2);
  EXPECT_EQ(d.day, 27);
  EXPECT_EQ(d.hour, 20);
  EXPECT_EQ(d.minute, 53);
  EXPECT_EQ(d.second, 20);
  testing::internal::CaptureStdout();
  EXPECT_FALSE(npGithubParseDate("(null)").valid);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("\nInvalid Input"), std::string::npos);
  // The form must match completely: empty text, a date without a time, month 13, a missing Z and a
  // character after the Z are each refused.
  for (const char* bad : {"", "2024-02-27", "2024-13-01T00:00:00Z", "2024-02-27T20:53:20", "2024-02-27T20:53:20Zx"})
    EXPECT_FALSE(npGithubParseDate(bad).valid) << bad;
}

}  // namespace

namespace {

TEST(NPgithubStartUp, BindsTheClientAndTakesTheAddressesFromTheEnvironment) {
  // npGithubInit reads both variables, so they are set before the call and removed before the
  // second one below, which checks the defaults.
  setenv("KELP_GITHUB_API", "http://127.0.0.1:1/api/v3/", 1);
  setenv("KELP_GITHUB_WEB", "http://127.0.0.1:1", 1);
  NPdata* data = npNewTestData();
  testing::internal::CaptureStdout();
  npCurlInit(data);
  int rc = npGithubInit(&data->io.github, data);
  std::string out = testing::internal::GetCapturedStdout();
  unsetenv("KELP_GITHUB_API");
  unsetenv("KELP_GITHUB_WEB");
  EXPECT_EQ(rc, 0);
  // The whole output is compared, so a successful npCurlInit must print nothing here.
  EXPECT_EQ(out, "npGithubInit\nnext 1\nnext 2\n");
  EXPECT_NE(data->io.curl.easy, nullptr);
  EXPECT_NE(data->io.github.issues, nullptr);
  EXPECT_EQ(data->io.github.size, static_cast<int>(sizeof(NPgithub)));
  // The slash at the end of the variable is dropped, because request paths begin with one of their
  // own.
  EXPECT_STREQ(data->io.github.apiBase, "http://127.0.0.1:1/api/v3");
  EXPECT_STREQ(data->io.github.webBase, "http://127.0.0.1:1");
  EXPECT_EQ(data->io.github.fetchRequest, 0);

  // Without the variables the public service is the default.
  npGithubInit(&data->io.github, data);
  // The same context is initialised a second time, so the defaults must replace the addresses that
  // the first call stored.
  EXPECT_STREQ(data->io.github.apiBase, "https://api.github.com");
  EXPECT_STREQ(data->io.github.webBase, "https://github.com");
}

}  // namespace
