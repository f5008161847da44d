/*
 * Types lines and keys into the database console and checks what it posts, which mode it ends in
 * and what the test server then holds. A test opens the console with npConsoleDbOpen, which fills
 * the numbered menu, and then sends lines through Type or single keys through npConsoleDbKey.
 * Posts pile up in an NPmsgCapture until it is cleared, so a check may be met by an earlier
 * command unless Clear comes first. Item numbers belong to the menu as last built and are looked
 * up again after a reopen. The last fixture does the same in a window, where frames have to run
 * before a save replies.
 */
#include <algorithm>
#include <cstring>
#include <string>

#include "console/npconsole.h"
#include "console/npdbconsole.h"
#include "input/npkey.h"
#include "platform/npos.h"
#include "db/npdbtest.h"
#include "render/npglfixture.h"
#include "scene/nptree.h"

namespace {

class NPdbConsoleTest : public NPdbTest {
 protected:
  NPconsole* console() { return &data->io.gl.hud.console; }
  // Types a line and presses Enter in the database console.
  void Type(const std::string& line) {
    // The line must fit the input buffer, because inputLength is taken from the whole line and not
    // from what was copied.
    std::snprintf(console()->input, sizeof console()->input, "%s", line.c_str());
    console()->inputLength = static_cast<int>(line.size());
    npConsoleDbCommand(console(), data);
  }
  // Looks a database up by exact, case-sensitive name. The search starts at 1, which leaves 0 free
  // to mean "not listed"; empty slots are skipped.
  int Item(const char* name) {
    for (int i = 1; i < dbs().dbCount; i++)
      if (dbs().item[i] && std::strcmp(dbs().item[i]->name, name) == 0) return i;
    return 0;
  }
  // Two pins saved from the console as a new database ("Save" in any case).
  void SaveTwoPins(const std::string& name) {
    npNodeNew(kNodePin, nullptr, data);
    npNodeNew(kNodePin, nullptr, data);
    // A failed ASSERT leaves only this helper, so the calling test would still run on.
    ASSERT_TRUE(npConsoleDbOpen(data));
    NPmsgCapture posts;
    Type("Save " + name);
    EXPECT_TRUE(posts.Has("Saving New Database " + name));
    EXPECT_TRUE(posts.Has("Done Saving!"));
    // Asks the server itself, so the posts alone cannot make the save look done.
    EXPECT_NE(server().Value("SHOW DATABASES LIKE \"" + name + "\""), "");
  }
  // The count is read when this is called, so the text fits the menu as it stands at that moment.
  std::string Range() const {
    return "unknown command or item # (range 1 to " + std::to_string(data->io.db.menu.count) + ")";
  }
};

}  // namespace

TEST_F(NPdbConsoleTest, FortyFiveDatabasesShowTwentyToAPage) {
  ASSERT_TRUE(npConsoleDbOpen(data));
  std::string sql;
  // Databases already on the server count towards the 45: with 5 listed, the loop creates
  // kelp_page_5 to kelp_page_44, which is 40 more.
  for (int i = dbs().menu.count; i < 45; i++) sql += "CREATE DATABASE kelp_page_" + std::to_string(i) + ";";
  ASSERT_TRUE(server().Sql(sql));
  NPmsgCapture posts;
  // The new databases were created behind the console's back, so the menu has to be opened again
  // to list them.
  ASSERT_TRUE(npConsoleDbOpen(data));
  EXPECT_EQ(console()->mode, kNPconsoleMenu);
  ASSERT_EQ(dbs().menu.count, 45);
  // Matches only the start of a post, then clears the capture, so each call sees just the page
  // posted since the previous call. The padding inside the range text is part of the match.
  auto shows = [&](const char* range) {
    bool found = false;
    for (const NPpost& p : posts.posts())
      if (p.text.rfind(std::string("| items ") + range, 0) == 0) found = true;
    posts.Clear();
    return found;
  };
  EXPECT_TRUE(shows("  1 to 20  (of 45 )"));
  npConsoleDbPage(console(), 1, data);
  EXPECT_TRUE(shows(" 21 to 40  (of 45 )"));
  npConsoleDbPage(console(), 1, data);
  EXPECT_TRUE(shows(" 41 to 45  (of 45 )"));
  // Paging wraps both ways: 45 items make pages of 20, 20 and 5, so one step past the third page
  // shows the first, and one step back from there shows the third.
  npConsoleDbPage(console(), 1, data);
  EXPECT_TRUE(shows("  1 to 20  (of 45 )"));
  npConsoleDbPage(console(), -1, data);
  EXPECT_TRUE(shows(" 41 to 45  (of 45 )"));
}

TEST_F(NPdbConsoleTest, ProtectedDatabasesAreNeverDroppedOrExported) {
  ASSERT_TRUE(npConsoleDbOpen(data));
  int mysqlItem = Item("mysql");
  ASSERT_GT(mysqlItem, 0);
  NPmsgCapture posts;
  Type("drop mysql");
  EXPECT_TRUE(posts.Has("DROP mysql COMMAND BLOCKED - protected server DB"));
  EXPECT_TRUE(posts.Has(">drop mysql"));
  // The item number must lead to the same refusal as the name. The posts are not cleared in
  // between, so the count of 2 is one for each form.
  Type("DROP " + std::to_string(mysqlItem));
  EXPECT_EQ(std::count_if(posts.posts().begin(), posts.posts().end(),
                          [](const NPpost& p) { return p.text == "DROP mysql COMMAND BLOCKED - protected server DB"; }),
            2);
  Type("csv information_schema");
  EXPECT_TRUE(posts.Has("Command Blocked : Protected DB"));
  EXPECT_NE(server().Value("SHOW DATABASES LIKE \"mysql\""), "");
  EXPECT_EQ(console()->mode, kNPconsoleMenu);
}

TEST_F(NPdbConsoleTest, NumbersLoadKeywordsAreCaseFreeAndTheRestIsKept) {
  SaveTwoPins("KelpMixedCase");

  Connect();
  NPmsgCapture posts;
  ASSERT_TRUE(npConsoleDbOpen(data));
  int item = Item("KelpMixedCase");
  ASSERT_GT(item, 0);
  // Taken after the reconnect and the open, so that only a load can change the count from here on.
  int before = data->map.nodeCount;
  posts.Clear();
  // A bare number loads an item, but LOAD expects a name, so LOAD with a number gets the range
  // reply and adds no nodes.
  Type("LOAD " + std::to_string(item));
  EXPECT_TRUE(posts.Has(Range()));
  EXPECT_EQ(data->map.nodeCount, before);
  posts.Clear();
  Type(std::to_string(item));
  EXPECT_TRUE(posts.HasPrefix("item |"));
  EXPECT_TRUE(posts.Has("Done Loading DB: KelpMixedCase"));
  EXPECT_TRUE(posts.Has("Exit Console - Keyboard: Game Mode"));
  EXPECT_EQ(console()->mode, kNPconsoleMessage);
  // The two are the pins from SaveTwoPins; the load adds nothing else to the count.
  EXPECT_EQ(data->map.nodeCount, before + 2);
  EXPECT_STREQ(dbs().activeName, "KelpMixedCase");
  // The loaded scene is shared without a second load.
  ASSERT_TRUE(npConsoleDbOpen(data));
  // Order matters: the "off" lines name no database, and their replies must still name the one
  // shared by the lines before them. Keywords come in mixed case while the database name keeps its
  // own.
  const std::pair<const char*, const char*> shares[] = {
      {"sync KelpMixedCase RATE 3.5", "SYNC reads changes of KelpMixedCase every 3.5 s"},
      {"AUTO KelpMixedCase RATE 15", "AUTO saves changes to KelpMixedCase every 15 s"},
      {"Auto off", "AUTO off: KelpMixedCase"},
      {"SYNC off", "SYNC off: KelpMixedCase"}};
  for (const auto& [line, reply] : shares) {
    posts.Clear();
    Type(line);
    EXPECT_TRUE(posts.Has(reply)) << line;
  }
  EXPECT_EQ(data->map.nodeCount, before + 2);
}

TEST_F(NPdbConsoleTest, ClausesNeedAnActiveDatabaseAndDropRebuildsTheMenu) {
  NPnode* pin = npNodeNew(kNodePin, nullptr, data);
  ASSERT_TRUE(npConsoleDbOpen(data));
  NPmsgCapture posts;
  // Nothing has been saved, loaded or used yet, so the clause has no database to act on. The save
  // that follows makes its database the active one.
  Type("set topo=7 WHERE selected=1");
  EXPECT_TRUE(posts.Has("No Active DB - LOAD, SAVE or USE to set Active DB"));
  Type("save kelp_console_clauses");
  ASSERT_STREQ(dbs().activeName, "kelp_console_clauses");
  posts.Clear();
  Type("sel id=" + std::to_string(pin->id));
  EXPECT_TRUE(posts.Has("WHERE id=" + std::to_string(pin->id)));
  EXPECT_TRUE(pin->selected);
  // Depends on the SEL just before it: the pin is the selected node, so WHERE selected=1 reaches
  // it and its topo becomes 7.
  Type("set topo=7 WHERE selected=1");
  EXPECT_TRUE(posts.Has("SET topo=7 WHERE selected=1"));
  EXPECT_EQ(pin->topo, 7);

  posts.Clear();
  Type("use nothing_by_that_name");
  EXPECT_TRUE(posts.Has("database item name not found"));
  Type("drop kelp_console_clauses");
  EXPECT_TRUE(posts.Has("DROP kelp_console_clauses"));
  EXPECT_TRUE(posts.Has("Database Destroyed!"));
  // Dropping the active database must also take it off the menu and clear the active name, without
  // the console being opened again.
  EXPECT_EQ(Item("kelp_console_clauses"), 0);
  EXPECT_STREQ(dbs().activeName, "");
  Type("drop 9999");
  EXPECT_TRUE(posts.HasPrefix("item# 9999 not in range: 1 - "));
}

TEST_F(NPdbConsoleTest, WithTheHostDownOnlyExitWorks) {
  ASSERT_TRUE(npConsoleDbOpen(data));
  // Cleared only after the console is open, so the commands are tried from a working menu.
  host()->connected = 0;
  NPmsgCapture posts;
  // Covers a name, no name, a bare number and a protected database; even the last must report the
  // host.
  for (const char* line : {"drop kelp", "save", "3", "csv mysql"}) {
    posts.Clear();
    Type(line);
    EXPECT_TRUE(posts.Has("Host not connected")) << line;
  }
  Type("exit");
  EXPECT_TRUE(posts.Has("Exit Console Mode"));
  EXPECT_EQ(console()->mode, kNPconsoleMessage);
}

TEST_F(NPdbConsoleTest, KeysEditTheLineRunItOnEnterAndEscLeaves) {
  ASSERT_TRUE(npConsoleDbOpen(data));
  NPmsgCapture posts;
  // The backspace removes the x, so the buffer ends as "sync RATE 2", a line with no database
  // name, which Enter then reports.
  for (char c : std::string("syncx\b RATE 2")) npConsoleDbKey(console(), c, kNPconsoleKeyChar, data);
  EXPECT_STREQ(console()->input, "sync RATE 2");
  npConsoleDbKey(console(), '\r', kNPconsoleKeyChar, data);
  EXPECT_TRUE(posts.Has("database item name not found"));
  EXPECT_STREQ(console()->input, "");
  // The key type decides the meaning: 125 sent as a character would be a typed "}", but as an
  // arrow it posts a menu page.
  npConsoleDbKey(console(), 125, kNPconsoleKeyArrow, data);
  EXPECT_TRUE(posts.HasPrefix("| items "));
  npConsoleDbKey(console(), kNPkeyEsc, kNPconsoleKeyChar, data);
  EXPECT_EQ(console()->mode, kNPconsoleMessage);
  EXPECT_TRUE(posts.Has("Keyboard: Game Mode"));
}

// 2027-01-02: "LOAD name" was answered as unknown, "save 3" wrote over listed
// database 3, "save NAME" over a database that is no scene posted a TRUNCATE
// error, the Nodes column showed 0 and a refused SEL echoed its UPDATE.
TEST_F(NPdbConsoleTest, NamesAndNumbersMeanWhatIsTyped) {
  SaveTwoPins("kelp_named");
  NPmsgCapture posts;
  // Read from the server before the scene changes, to compare with the count shown in the menu.
  std::string stored = server().Value("SELECT COUNT(*) FROM kelp_named.node_tbl");
  ASSERT_TRUE(server().Sql("CREATE DATABASE kelp_plain;"));

  // The menu counts each scene's nodes on the server.
  Connect();
  ASSERT_TRUE(npConsoleDbOpen(data));
  int named = Item("kelp_named");
  ASSERT_GT(named, 0);
  std::string line = dbs().menu.line[named];
  // The last 12 characters are a count right-aligned in 10 columns plus " |". A count of 8 gives
  // nine spaces, "8" and " |".
  EXPECT_EQ(line.substr(line.size() - 12), std::string(10 - stored.size(), ' ') + stored + " |") << line;
  std::string plain = dbs().menu.line[Item("kelp_plain")];
  EXPECT_EQ(plain.substr(plain.size() - 12), "         0 |") << plain;

  // One more pin makes the scene differ from what kelp_named holds, so saving over it has
  // something new to write.
  npNodeNew(kNodePin, nullptr, data);
  std::string number = std::to_string(named);
  struct Case {
    std::string line;
    const char* reply;  // posted
  } saves[] = {
      {"save kelp_named", "Done Saving!"},
      {"save kelp_plain", "err 5402 - failed to Save DB: kelp_plain"},
      // A number is the name of a new database, not listed database N.
      {"save " + number, "Done Saving!"},
  };
  for (const Case& c : saves) {
    SCOPED_TRACE(c.line);
    posts.Clear();
    Type(c.line);
    EXPECT_TRUE(posts.Has(c.reply));
    EXPECT_FALSE(posts.HasPrefix("err 5586"));
    EXPECT_FALSE(posts.HasPrefix("err 5585"));
  }
  // The refused save must leave the plain database in place.
  EXPECT_NE(server().Value("SHOW DATABASES LIKE \"kelp_plain\""), "");
  EXPECT_NE(server().Value("SHOW DATABASES LIKE \"" + number + "\""), "");
  // Both were saved from the same unchanged scene, so their counts agree. The backticks are needed
  // because the name is all digits.
  EXPECT_EQ(server().Value("SELECT COUNT(*) FROM `" + number + "`.node_tbl"),
            server().Value("SELECT COUNT(*) FROM kelp_named.node_tbl"));
  ASSERT_TRUE(server().Sql("DROP DATABASE `" + number + "`; DROP DATABASE kelp_plain;"));

  // A refused clause says only that it failed.
  for (const char* refused : {"sel id=1; DROP DATABASE kelp_named", "set topo=1; DROP DATABASE kelp_named"}) {
    SCOPED_TRACE(refused);
    posts.Clear();
    Type(refused);
    // Both commands have "e" second, so the third letter tells "sel" from "set" and picks the
    // error expected.
    EXPECT_TRUE(posts.Has(refused[1] == 'e' && refused[2] == 'l' ? "err 5628 - SELECT failed" : "err 5627 - SET failed"));
    EXPECT_FALSE(posts.Has("UPDATE node_tbl"));
  }

  // LOAD with a name loads it; an unknown name is said.
  Connect();
  ASSERT_TRUE(npConsoleDbOpen(data));
  int before = data->map.nodeCount;
  posts.Clear();
  Type("LOAD nothing_by_that_name");
  EXPECT_TRUE(posts.Has("Database Not Found: nothing_by_that_name"));
  // This also shows that the DROP in the refused clauses never ran, since kelp_named is still
  // there to load.
  Type("LOAD kelp_named");
  EXPECT_TRUE(posts.Has("Done Loading DB: kelp_named"));
  EXPECT_EQ(console()->mode, kNPconsoleMessage);
  EXPECT_GT(data->map.nodeCount, before);
  EXPECT_STREQ(dbs().activeName, "kelp_named");
}

namespace {

// The database console in a real window whose loop sleeps while nothing
// moves, as the program runs it.
class NPdbConsoleWindowTest : public NPwindowFixture {
 protected:
  void SetUp() override {
    npUseTestDbServer();
    // A skip or fatal failure inside a called function only returns from that function, so it is
    // tested after each stage before going on.
    if (IsSkipped() || HasFatalFailure()) return;
    NPwindowFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    npdbInit(data);
    ASSERT_TRUE(data->io.db.host[1]->connected);
    npWindowSetIdleSleep(true);
  }
  void TearDown() override {
    // GoogleTest runs TearDown even when SetUp stopped early, and the setting is not tied to this
    // fixture's data, so it is switched off here for the tests that follow.
    npWindowSetIdleSleep(false);
    NPwindowFixture::TearDown();
  }
};

}  // namespace

// 2027-01-02: "Done Saving!" showed only after the mouse moved.
TEST_F(NPdbConsoleWindowTest, ASaveRepliesWhileTheLoopSleeps) {
  for (int i = 0; i < 20000; i++) npNodeNew(kNodePin, nullptr, data);
  ASSERT_TRUE(npConsoleDbOpen(data));
  NPconsole* console = &data->io.gl.hud.console;
  // Let the loop fall asleep first.
  ASSERT_TRUE(WaitFor([&] { return data->io.gl.idle == 1; }));
  NPmsgCapture posts;
  // A new database, the same one again, and a save that gives no name.
  for (const char* line : {"save kelp_wake_new", "save kelp_wake_new", "save"}) {
    SCOPED_TRACE(line);
    posts.Clear();
    // Typed and entered as the keys would: the Enter key wakes one frame.
    for (const char* c = line; *c; c++) npConsoleDbKey(console, *c, kNPconsoleKeyChar, data);
    npConsoleDbKey(console, '\r', kNPconsoleKeyChar, data);
    glutPostRedisplay();
    // From here on only the loop itself runs: no input, no redisplay asked.
    // A sanitizer build on a busy machine takes long over a save.
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    // Ends at the first reply; the deadline only keeps a lost reply from hanging the test.
    while (!posts.HasPrefix("Done Saving") && std::chrono::steady_clock::now() < end) {
      npWindowFrame(data);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(posts.HasPrefix("Done Saving")) << "no reply without input";
    // The job must be gone as well as the reply posted, so the next line starts with no save
    // pending.
    EXPECT_EQ(data->io.db.saveJob, nullptr);
  }
  NPdbServer::Get().Sql("DROP DATABASE kelp_wake_new;");
}
