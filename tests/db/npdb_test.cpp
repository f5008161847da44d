/*
 * Tests how scenes are kept in a MySQL server: quoting names and vetting clauses, connecting,
 * saving, loading, updating, exporting and dropping. The first group needs no server; the NPdbTest
 * cases talk to a real one, which some of them stop, kill or reconfigure and then put back for the
 * tests that follow. The usual path is npBuildScene, then npdbSaveAs, which also makes the new
 * database the active one, then Connect(), npdbFindByName and npdbLoad, after which the scene's
 * node file is compared as text. Background saves and requested updates finish in npdbCheckUpdate,
 * which the tests call in place of the frame loop.
 */
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <thread>
#include <cstring>
#include <string>
#include <vector>

#include "channels/npch.h"
#include "db/npdb.h"
#include "console/npdbconsole.h"
#include "db/npdbtest.h"
#include "input/npctrl.h"
#include "io/csv/npcsvload.h"
#include "io/csv/npmapfile.h"
#include "io/csv/npnodewrite.h"
#include "scene/nptag.h"
#include "scene/nptree.h"
#include "support/nposfake.h"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// The record ID is the handle by which npFindRecord finds the node again after a reload, when the
// pointers from npBuildScene no longer serve. The node must already have a tag.
void npSetTitle(NPnode* node, int recordID, const char* title) {
  node->recordID = recordID;
  node->tableID = 3;
  npTagSetTitle(node->tag, title);
  npUpdateTagText(node->tag);
}

// Pins in two trees with a link, floats the server's text form would round
// (0.1, pi, values near the ends of the float range), and tags that need
// escaping.
std::vector<NPnode*> npBuildScene(NPdata* data, int extra = 0) {
  std::vector<NPnode*> nodes;
  NPnode* a = npNodeNew(kNodePin, nullptr, data);
  NPnode* b = npNodeNew(kNodePin, nullptr, data);
  NPnode* a1 = npNodeNew(kNodePin, a, data);
  NPnode* a2 = npNodeNew(kNodePin, a, data);
  npNodeNewLink(a1, b, data);
  a->translate = {0.1f, 3.14159274f, -123456.789f};
  a->rotate = {1e-7f, 33.333333f, -0.000123457f};
  // 16777217 is 2^24 + 1, the first whole number a float cannot hold, so the field gets 16777216;
  // the next value is the smallest normal float.
  a->scale = {16777217.0f, 1.17549435e-38f, 2.5f};
  a->color = {10, 20, 30, 200};
  a1->translateRate = {0.3f, -0.7f, 1.0f / 3.0f};
  a1->topo = 6;
  a1->hide = 1;
  b->selected = 1;
  a2->auxA = {1, 2, 3};
  npSetTitle(a, 42, "it's \"quoted\" \\ and back\\slashed");
  npSetTitle(a1, 43, "two, with comma");
  npSetTitle(b, 44, "plain");
  NPnode* group = nullptr;
  for (int i = 0; i < extra; i++) {
    // Past 1,000 the pins go under further roots, 400 each (a parent holds 512).
    if (i >= 1000 && i % 400 == 0) group = npNodeNew(kNodePin, nullptr, data);
    // The first 1,000 extras alternate, even ones under b and odd ones under a. Node a then has
    // 500 of them plus a1 and a2, 502 children, still below the limit of 512.
    NPnode* n = npNodeNew(kNodePin, i >= 1000 ? group : (i % 2 ? a : b), data);
    n->translate = {i * 0.37f, -i / 7.0f, std::sqrt(static_cast<float>(i))};
    nodes.push_back(n);
  }
  // The four named pins go in front, so nodes[1] is b, nodes[2] is a1 and nodes[4] is the first
  // extra; tests rely on these positions. The link node and the further roots are not in the list.
  nodes.insert(nodes.begin(), {a, b, a1, a2});
  return nodes;
}

// Saves the scene's node table to a file and returns its bytes. The file is read in binary mode so
// that line ends take part in the comparison, and a failed save is recorded without stopping the
// calling test.
std::string npNodeFile(NPdata* data, const NPtempDir& dir, const std::string& name) {
  std::string path = dir / name;
  EXPECT_EQ(npSaveNodeFile(path.c_str(), data), 1);
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string npReplaceAll(std::string text, const std::string& from, const std::string& to) {
  // The search goes on behind the inserted text, so a replacement that contains the searched text
  // is not replaced again. The searched text must not be empty, or the loop would not end.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// "" when equal, else the first line that differs in each.
std::string npFirstDifference(const std::string& a, const std::string& b) {
  if (a == b) return "";
  std::istringstream la(a), lb(b);
  std::string x, y;
  for (int line = 1;; line++) {
    bool more = static_cast<bool>(std::getline(la, x)), other = static_cast<bool>(std::getline(lb, y));
    // getline drops the line end, so "a\n" and "a" give the same lines and run out together; this
    // is how two unequal texts get here without a differing line.
    if (!more && !other) return "differ in line ends";
    if (x != y || more != other) return "line " + std::to_string(line) + ":\n" + x + "\n" + y;
  }
}

// Scans the node map from ID 1, skipping empty slots, and returns the node with the lowest ID that
// carries the record ID, or null. Callers that cannot be sure of a match test the result first.
NPnode* npFindRecord(NPdata* data, int recordID) {
  for (int id = 1; id <= npLastNodeID(); id++) {
    NPnode* node = data->map.nodeID[id];
    if (node && node->recordID == recordID) return node;
  }
  return nullptr;
}

}  // namespace

//------------------------------------------------------------------------------
// Without a server

TEST(NPdbNames, QuotedIdentifiersDoubleBackticks) {
  struct Case {
    const char* name;
    const char* quoted;
  } cases[] = {{"plain", "`plain`"}, {"with space", "`with space`"}, {"a`b", "`a``b`"},
               {"`; DROP DATABASE x; `", "```; DROP DATABASE x; ```"}};
  for (const Case& c : cases) {
    char out[128];
    ASSERT_TRUE(npdbQuoteName(out, sizeof out, c.name)) << c.name;
    EXPECT_STREQ(out, c.quoted);
    char* use = npMysqlStatementUse(c.name);
    EXPECT_EQ(std::string(use), std::string("USE ") + c.quoted);
    // The statement comes back in memory of its own, which the caller frees with std::free.
    std::free(use);
  }
  // The bare name and its terminator would just fit into 6 bytes, but the quoted form has 9
  // characters, since both backticks are doubled. The function has to refuse and not hand out a
  // cut name.
  char small[6];
  EXPECT_FALSE(npdbQuoteName(small, sizeof small, "a`b`c"));
}

TEST(NPdbNames, ProtectedDatabases) {
  // The last name shows that case does not matter; "mysql2" in the next loop shows that the whole
  // name has to match, not only its beginning.
  for (const char* name : {"information_schema", "mysql", "performance_schema", "MySQL"})
    EXPECT_TRUE(npdbIsProtected(name)) << name;
  for (const char* name : {"mysql2", "kelp", ""}) EXPECT_FALSE(npdbIsProtected(name)) << name;
}

TEST(NPdbFields, ColumnListsOfTheTableTypes) {
  char desc[4096];
  ASSERT_GT(npdbGetFieldsDesc(desc, sizeof desc, kNPdbTableTag), 0);
  EXPECT_STREQ(desc, "id int(10),record_id int(10),table_id int(10),title VARCHAR(250),description VARCHAR(250)");
  ASSERT_GT(npdbGetFieldsDesc(desc, sizeof desc, kNPdbTableNode), 0);
  std::string node = desc;
  // 93 commas separate 94 columns, given that the types themselves contain none. A column added to
  // the node table changes this number.
  EXPECT_EQ(std::count(node.begin(), node.end(), ','), 93);
  EXPECT_EQ(node.rfind("id int(10),type int(10),data int(10),", 0), 0u);
  EXPECT_NE(node.find("rotate_vec_s float,scale_x float"), std::string::npos);
  EXPECT_NE(node.find("color_r int(10),color_g int(10),color_b int(10),color_a int(10)"), std::string::npos);
  // Both an unknown table type and a buffer too small for the list return 0, so a caller can tell
  // failure from a list by the length alone.
  EXPECT_EQ(npdbGetFieldsDesc(desc, sizeof desc, 99), 0);
  EXPECT_EQ(npdbGetFieldsDesc(desc, 100, kNPdbTableNode), 0);
}

TEST(NPdbClause, OnlyTheActiveNodeTableIsReachable) {
  NPdata* data = npNewTestData();
  // Each refused row tries another way out of the active node table: a second statement, a
  // subquery, a name qualified with another database, a function call, a file, a comment, an open
  // quote. The semicolon is allowed inside quotes and refused outside, so the check has to follow
  // the quoting and cannot just search for characters.
  struct Case {
    const char* clause;
    bool allowed;
  } cases[] = {
      {"branch_level=0", true},
      {"topo=7 WHERE selected=1", true},
      {"type=5 AND translate_x > 1.5 OR id IN (1,2,3)", true},
      {"`record_id`=5", true},
      {"record_id=';' ", true},  // inside a quoted value
      {"topo=1; DROP DATABASE kelp", false},
      {"id IN (SELECT id FROM other.node_tbl)", false},
      {"selected=1 WHERE mysql.user.id=1", false},
      {"`other`.`node_tbl`.id=1", false},
      {"hide=LOAD_FILE('/etc/passwd')", false},
      {"id=1 INTO OUTFILE '/tmp/x'", false},
      {"id=1 -- rest", false},
      {"id=SLEEP(9)", false},
      {"id='unterminated", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(npdbClauseAllowed(c.clause, data), c.allowed) << c.clause;
  npCloseData(data);
}

TEST(NPdbBinding, NoClientLibraryLeavesTheDatabaseOff) {
  NPdata* data = npNewTestData();
  // The null pointer ends the list of names to try.
  const char* const names[] = {"libkelp-none-a.so.1", "libkelp-none-b.so.2", nullptr};
  CaptureStdout();
  EXPECT_EQ(npdbInitMysqlFrom(names, data), 0);
  npdbConnectHosts(&data->io.db, data);
  npdbRefreshDatabaseList(&data->io.db);
  std::string out = GetCapturedStdout();
  EXPECT_NE(out.find("Failed loading libkelp-none-a.so.1, trying libkelp-none-b.so.2"), std::string::npos);
  EXPECT_NE(out.find("All dynamic linking failed"), std::string::npos);
  EXPECT_EQ(data->io.db.funcSetCount, 0);
  // Entry 0 of the list is counted although it is no database found on a server, so 1 means an
  // empty list. Code that walks the list starts at 1, as the menu lookup further down does.
  EXPECT_EQ(data->io.db.dbCount, 1);
  EXPECT_FALSE(data->io.db.host[1]->connected);
  NPmsgCapture posts;
  npdbSaveNew(data);
  EXPECT_TRUE(posts.Has("err 5507 - no database host connected"));
  EXPECT_EQ(npdbRequestUpdate(data), 4244);
  npCloseData(data);
}

// The client is loaded through the context's OS function set: a loader that
// finds no library, or a library without its functions, leaves the database
// off as a machine without the client would.
TEST(NPdbBinding, AStandInLoaderWithoutTheClientLeavesTheDatabaseOff) {
  struct Case {
    NPosLoaderFault fault;
    const char* said[2];
  } cases[] = {
      {kNPosLibraryMissing,
       {"Failed loading libmariadb.so.3, trying libmysqlclient.so.21\n", "\nAll dynamic linking failed\n"}},
      {kNPosSymbolsMissing,
       {"err 5413 - client function missing: mysql_init\n",
        "err 5413 - client function missing: mysql_real_escape_string\n"}},
  };
  for (const Case& c : cases) {
    NPdata* data = npNewTestData();
    std::string out;
    {
      NPosLoaderSwap swap(data, c.fault.load, c.fault.symbol);
      CaptureStdout();
      EXPECT_EQ(npdbInitMysql(data), 0) << c.fault.what;
      out = GetCapturedStdout();
    }
    for (const char* said : c.said) EXPECT_NE(out.find(said), std::string::npos) << c.fault.what << "\n" << out;
    EXPECT_EQ(data->io.db.funcSetCount, 0) << c.fault.what;
    NPmsgCapture posts;
    npdbSaveNew(data);
    EXPECT_TRUE(posts.Has("err 5507 - no database host connected")) << c.fault.what;
    npCloseData(data);
  }
}

//------------------------------------------------------------------------------
// Connections

TEST_F(NPdbTest, RefusedConnectionAndWrongPasswordStayUnconnected) {
  NPtempDir dir;
  // The port next to the test server's, where nothing is expected to listen, gives the refused
  // connection; the second case reaches the real server and fails on the password instead.
  int closedPort = NPdbServer::Get().port() + 1;
  struct Case {
    std::string address;
    const char* password;
  } cases[] = {{"127.0.0.1:" + std::to_string(closedPort), kNPtestDbPassword},
               {server().address(), "not-the-password-91x"}};
  for (const Case& c : cases) {
    NPdbHost* h = host();
    std::snprintf(h->ip, sizeof h->ip, "%s", c.address.c_str());
    std::snprintf(h->password, sizeof h->password, "%s", c.password);
    CaptureStdout();
    npdbConnectHosts(&dbs(), data);
    std::string out = GetCapturedStdout();
    EXPECT_FALSE(h->connected) << c.address;
    EXPECT_NE(out.find("err 5468 - failed to connect mysql host: " + c.address), std::string::npos) << out;
    // The password must not appear anywhere in the output, also in the case where it is the right
    // one and only the port is wrong.
    EXPECT_EQ(out.find(c.password), std::string::npos) << "the password was printed";
  }
}

TEST_F(NPdbTest, PingNoticesARestartedServer) {
  unsigned long before = host()->threadId;
  ASSERT_TRUE(server().Stop());
  CaptureStdout();
  npdbPingHosts(&dbs());
  std::string lost = GetCapturedStdout();
  EXPECT_NE(lost.find("err 5528 - ping failed host: " + server().address()), std::string::npos) << lost;
  EXPECT_NE(lost.find("Connection Lost, Reconnect failed"), std::string::npos) << lost;
  EXPECT_FALSE(host()->connected);

  // The pass above marked the host as unconnected, so this one shows that pinging also tries hosts
  // that were already lost.
  ASSERT_TRUE(server().Restart());
  CaptureStdout();
  npdbPingHosts(&dbs());
  std::string back = GetCapturedStdout();
  EXPECT_NE(back.find("Connection Lost, Reconnect successful"), std::string::npos) << back;
  EXPECT_TRUE(host()->connected);
  (void)before;
  // The connection works again for the scene operations.
  EXPECT_EQ(npdbRefreshDatabaseList(&dbs()), 0);
  EXPECT_GT(dbs().dbCount, 1);
}

TEST_F(NPdbTest, PingThreadAndWindowThreadShareTheConnection) {
  // The ping pass on another thread while the window thread saves and lists:
  // the host's lock keeps them apart (run under ThreadSanitizer to see it).
  std::atomic<bool> stop{false};
  std::thread pinger([&] {
    while (!stop) npdbPingHosts(&dbs());
  });
  npBuildScene(data, 200);
  for (int i = 0; i < 3; i++) {
    // EXPECT and not ASSERT while the pinger runs: an ASSERT would leave the function at once, and
    // destroying a thread that has not been joined ends the whole program.
    EXPECT_NE(npdbSaveAs(("kelp_ping_" + std::to_string(i)).c_str(), host(), data), nullptr);
    EXPECT_EQ(npdbRefreshDatabaseList(&dbs()), 0);
  }
  stop = true;
  pinger.join();
  EXPECT_TRUE(host()->connected);
}

//------------------------------------------------------------------------------
// Scene storage

TEST_F(NPdbTest, SavedSceneLoadsBackExactlyInAFreshKelp) {
  // The scene as a loaded table holds it (ids in row order), so that the
  // tables written before and after can be compared byte for byte.
  NPtempDir dir;
  npBuildScene(data, 50);
  npNodeFile(data, dir, "built.csv");
  Connect();
  npLoadTableFile((dir / "built.csv").c_str(), data, nullptr);
  // The nodes are new since the load from the file, so the titles are set again on the nodes found
  // by record ID, which came through the file.
  npSetTitle(npFindRecord(data, 42), 42, "it's \"quoted\" \\ and back\\slashed");
  npSetTitle(npFindRecord(data, 43), 43, "two, with comma");
  // The server keeps no sign on a zero: -0 comes back as 0.
  std::string before = npReplaceAll(npNodeFile(data, dir, "before.csv"), ",-0.000000", ",0.000000");
  // The space and the backticks take the quoting through creating, listing and loading a database,
  // not only through npdbQuoteName.
  const char* name = "kelp scene `one`";
  ASSERT_NE(npdbSaveAs(name, host(), data), nullptr);
  EXPECT_STREQ(dbs().activeName, name);

  // Rows read in binary form, and as text where a client has no prepared
  // statements.
  for (int binary : {1, 0}) {
    Connect();
    // Clearing the flag on the connected host's function set sends the load down the text path. It
    // is done after Connect() so that it applies to the connection this round uses.
    if (!binary) host()->funcSet->binaryRows = 0;
    NPdbItem* item = npdbFindByName(name, data);
    ASSERT_NE(item, nullptr);
    NPmsgCapture posts;
    ASSERT_EQ(npdbLoad(item, data), 0);
    EXPECT_TRUE(posts.HasPrefix("DB loaded: "));
    EXPECT_TRUE(posts.Has(std::string("Done Loading DB: ") + name));
    EXPECT_EQ(npFirstDifference(npNodeFile(data, dir, "after.csv"), before), "") << "binary: " << binary;
  }

  NPnode* tagged = npFindRecord(data, 42);
  ASSERT_NE(tagged, nullptr);
  ASSERT_NE(tagged->tag, nullptr);
  EXPECT_STREQ(tagged->tag->title, "it's \"quoted\" \\ and back\\slashed");
  ASSERT_NE(npFindRecord(data, 43), nullptr);
  EXPECT_STREQ(npFindRecord(data, 43)->tag->title, "two, with comma");
}

namespace {

// A server status counter ("Com_insert", "Com_load").
long long npStatusCount(const NPdbServer& server, const char* name) {
  // The answer is the name, a tab and the number, so "Com_insert\t12" gives 12; an answer without
  // a tab gives -1. The counters cover the whole server, so callers compare two readings and never
  // rely on a single one.
  std::string line = server.Value(std::string("SHOW GLOBAL STATUS LIKE \"") + name + "\"");
  size_t tab = line.find('\t');
  return tab == std::string::npos ? -1 : std::atoll(line.c_str() + tab + 1);
}

}  // namespace

// Rows go as one LOAD DATA per table, served from memory; a server with
// local infile off gets the INSERTs instead, said once, and both store the
// same bytes.
TEST_F(NPdbTest, SavesLoadRowsFromMemoryAndFallBackToInserts) {
  NPtempDir dir;
  // Rows are formatted in chunks of 4,096 on several threads: more than two.
  npBuildScene(data, 9000);
  npNodeFile(data, dir, "built.csv");
  Connect();
  npLoadTableFile((dir / "built.csv").c_str(), data, nullptr);
  npSetTitle(npFindRecord(data, 42), 42, "it's \"quoted\", with\ttab, \"\" and back\\slash");
  npSetTitle(npFindRecord(data, 43), 43, "Jos\xC3\xA9 \xC3\xB1");
  std::string before = npReplaceAll(npNodeFile(data, dir, "before.csv"), ",-0.000000", ",0.000000");
  struct Case {
    const char* name;
    bool serverAllows;
  } cases[] = {{"kelp_infile", true}, {"kelp_inserts", false}};
  // The order matters: the host remembers a refusal, so the case that is allowed to stream its
  // rows has to come before the one that is refused.
  for (const Case& c : cases) {
    ASSERT_TRUE(server().Sql(std::string("SET GLOBAL local_infile = ") + (c.serverAllows ? "1" : "0")));
    long long inserts = npStatusCount(server(), "Com_insert"), loads = npStatusCount(server(), "Com_load");
    NPmsgCapture posts;
    ASSERT_NE(npdbSaveAs(c.name, host(), data), nullptr) << c.name;
    long long insertsNow = npStatusCount(server(), "Com_insert"), loadsNow = npStatusCount(server(), "Com_load");
    bool said = posts.HasPrefix(std::string(host()->ip) + " refuses LOAD DATA LOCAL INFILE");
    if (c.serverAllows) {
      EXPECT_EQ(insertsNow, inserts) << "no INSERT when the server takes the rows as a stream";
      EXPECT_EQ(loadsNow - loads, 2) << "one LOAD DATA for the tags, one for the nodes";
      EXPECT_FALSE(said);
    } else {
      EXPECT_GT(insertsNow, inserts);
      EXPECT_TRUE(said);
    }
  }
  // Said once: the host remembers the refusal.
  NPmsgCapture again;
  // local_infile is still off here, so the silence comes from the remembered refusal and not from
  // a server that accepts the rows again.
  npdbSaveUpdate(dbs().activeDB, data);
  EXPECT_FALSE(again.HasPrefix(std::string(host()->ip) + " refuses"));
  // The setting is global on the server and would otherwise stay off for the loads below and for
  // later tests.
  ASSERT_TRUE(server().Sql("SET GLOBAL local_infile = 1"));

  for (const Case& c : cases) {
    Connect();
    NPdbItem* item = npdbFindByName(c.name, data);
    ASSERT_NE(item, nullptr);
    ASSERT_EQ(npdbLoad(item, data), 0);
    EXPECT_EQ(npFirstDifference(npNodeFile(data, dir, "after.csv"), before), "") << c.name;
    EXPECT_STREQ(npFindRecord(data, 42)->tag->title, "it's \"quoted\", with\ttab, \"\" and back\\slash") << c.name;
    EXPECT_STREQ(npFindRecord(data, 43)->tag->title, "Jos\xC3\xA9 \xC3\xB1") << c.name;
  }
  EXPECT_EQ(server().Value("SELECT COUNT(*) FROM kelp_infile.tag_tbl"),
            server().Value("SELECT COUNT(*) FROM kelp_inserts.tag_tbl"));

  // A text the server's columns cannot hold (CJK in the default latin1
  // tables) fails the save on both paths and stores nothing bent.
  npSetTitle(npFindRecord(data, 43), 43, "\xE5\x8C\x97\xE4\xBA\xAC");
  for (const Case& c : cases) {
    ASSERT_TRUE(server().Sql(std::string("SET GLOBAL local_infile = ") + (c.serverAllows ? "1" : "0")));
    // Forgets an earlier refusal, so that the server's setting alone decides which of the two
    // paths this save takes.
    host()->infileRefused = 0;
    std::string name = std::string(c.name) + "_cjk";
    EXPECT_EQ(npdbSaveAs(name.c_str(), host(), data), nullptr) << name;
    // The failed save must take the database it created away again, so its name is not listed.
    EXPECT_EQ(server().Value("SHOW DATABASES LIKE \"" + name + "\""), "") << name;
  }
  ASSERT_TRUE(server().Sql("SET GLOBAL local_infile = 1"));
}

// The handler serves only the rows of Kelp's own statement: a LOAD DATA that
// names a file (as a hostile server would ask for one) reads nothing.
TEST_F(NPdbTest, TheLocalInfileHandlerServesNoFileByName) {
  npBuildScene(data, 3);
  ASSERT_NE(npdbSaveAs("kelp_nofile", host(), data), nullptr);
  NPtempDir dir;
  // The file exists and its five fields match the five columns of the tag table, so neither a
  // missing file nor a wrong shape explains the failure expected below.
  std::string file = dir.Write("rows.txt", "1,2,3,'secret','x'\n");
  std::string statement = "LOAD DATA LOCAL INFILE '" + file + "' INTO TABLE kelp_nofile.tag_tbl FIELDS TERMINATED BY ','";
  // The error alone would not show that nothing was read, so the table is searched for the file's
  // text as well. The statement does not strip quotes from fields, hence the search with wildcards
  // around the word.
  EXPECT_NE(npdbQuery(dbs().activeDB, statement.c_str()), 0);
  EXPECT_EQ(server().Value("SELECT COUNT(*) FROM kelp_nofile.tag_tbl WHERE title LIKE \"%secret%\""), "0");
  // The connection goes on working.
  EXPECT_EQ(npdbQuery(dbs().activeDB, "SELECT 1"), 0);
}

TEST_F(NPdbTest, ANewDatabaseHoldsTheChannelMap) {
  NPtempDir dir;
  std::string map = dir.Write("map.csv",
                              "id,channel_id,track_id,attribute,track_table_id,ch_map_table_id,record_id\n"
                              "1,2,0,translate_x,0,0,1\n2,2,1,back\\slash,0,0,2\n");
  Connect();
  npLoadChMap(map.c_str(), data);
  ASSERT_EQ(data->io.ch.chMapCount, 2);
  ASSERT_NE(npdbSaveAs("kelp_channels", host(), data), nullptr);
  EXPECT_EQ(server().Value("SELECT CONCAT_WS(\";\", id, channel_id, track_id, attribute, record_id) FROM "
                           "kelp_channels.chMap_tbl ORDER BY id LIMIT 1"),
            "1;2;0;translate_x;1");
  // Read as hex so that no escaping on the way out can hide how many backslashes were stored.
  EXPECT_EQ(server().Value("SELECT HEX(attribute) FROM kelp_channels.chMap_tbl WHERE id = 2"), "6261636B5C736C617368");
}

TEST_F(NPdbTest, NodeRowsGoInChunksOfAtMost65535Characters) {
  struct Case {
    int extra;
    const char* name;
  } cases[] = {{0, "kelp_chunk_small"}, {500, "kelp_chunk_large"}};
  for (const Case& c : cases) {
    // Each round works in a context of its own, so the rows of the small scene are not counted
    // with the large one.
    data = npNewTestData();
    npdbInit(data);
    // The INSERT path, as a client without a local-infile handler takes.
    host()->funcSet->setLocalInfileHandler = nullptr;
    std::vector<NPnode*> nodes = npBuildScene(data, c.extra);
    long long text = 0;
    int rows = 0;
    char row[kNPnodeRowMax];
    for (int id = 1; id <= npLastNodeID(); id++) {
      NPnode* n = data->map.nodeID[id];
      // HUD nodes are not saved, so they are left out here; the row count is compared with the
      // stored table below.
      if (!n || n->type == kNodeHUD) continue;
      text += npWriteNodeRow(row, n, data) - 1;
      rows++;
    }
    // Rounds up: with a limit of 65535, a text of 65535 characters needs 1 chunk and one of 65536
    // needs 2.
    long long chunks = (text + kNPdbChunkMax - 1) / kNPdbChunkMax;
    // The name "Com_insert" has 10 characters and a tab follows, so the number begins at position
    // 11.
    int insertsBefore = std::atoi(server().Value("SHOW GLOBAL STATUS LIKE \"Com_insert\"").substr(11).c_str());
    ASSERT_NE(npdbSaveAs(c.name, host(), data), nullptr);
    int inserts = std::atoi(server().Value("SHOW GLOBAL STATUS LIKE \"Com_insert\"").substr(11).c_str()) -
                  insertsBefore;
    // One insert of the tags, then the node chunks: the packing is greedy,
    // so at most one chunk more than the text needs.
    EXPECT_GE(inserts, 1 + chunks) << c.name;
    EXPECT_LE(inserts, 2 + chunks) << c.name;
    if (c.extra == 0) {
      EXPECT_EQ(inserts, 2);
    }
    EXPECT_EQ(server().Value(std::string("SELECT COUNT(*) FROM `") + c.name + "`.node_tbl"), std::to_string(rows));
    npCloseData(data);
  }
  // The loop has closed the last context, so the fixture must not be left pointing at it.
  data = nullptr;
}

TEST_F(NPdbTest, AFailedUpdateLeavesTheSavedRows) {
  std::vector<NPnode*> nodes = npBuildScene(data, 20);
  ASSERT_NE(npdbSaveAs("kelp_keep", host(), data), nullptr);
  std::string saved = server().Value("SELECT COUNT(*) FROM kelp_keep.node_tbl");
  // A row the server refuses half-way through the update.
  ASSERT_EQ(npdbQuery(dbs().activeDB, "CREATE TRIGGER kelp_keep.refuse BEFORE INSERT ON kelp_keep.node_tbl "
                                      "FOR EACH ROW BEGIN IF NEW.record_id = 999 THEN SIGNAL SQLSTATE '45000' "
                                      "SET MESSAGE_TEXT = 'refused'; END IF; END"),
            0);
  for (NPnode* n : nodes) n->translate.x += 1;
  // Set only now, so that the first save stored ordinary rows. This node was created last, so
  // other changed rows are sent before the trigger refuses this one.
  nodes.back()->recordID = 999;
  NPmsgCapture posts;
  EXPECT_NE(npdbSaveUpdate(dbs().activeDB, data), 0);
  EXPECT_TRUE(posts.HasPrefix("err 5585 - Save Update failed code: 5576 DB: kelp_keep"));
  // The same count could also come from a complete new set of rows; the next check, for record
  // 999, rules that out.
  EXPECT_EQ(server().Value("SELECT COUNT(*) FROM kelp_keep.node_tbl"), saved);
  EXPECT_EQ(server().Value("SELECT COUNT(*) FROM kelp_keep.node_tbl WHERE record_id = 999"), "0");

  // Without the refusal the same update replaces the rows.
  ASSERT_TRUE(server().Sql("DROP TRIGGER kelp_keep.refuse"));
  EXPECT_EQ(npdbSaveUpdate(dbs().activeDB, data), 0);
  // The count stays the same because an update replaces the stored rows and does not add a second
  // set.
  EXPECT_EQ(server().Value("SELECT COUNT(*) FROM kelp_keep.node_tbl"), saved);
  EXPECT_EQ(server().Value("SELECT COUNT(*) FROM kelp_keep.node_tbl WHERE record_id = 999"), "1");
}

TEST_F(NPdbTest, LoadUpdateChangesExactlyTheChangedRows) {
  std::vector<NPnode*> nodes = npBuildScene(data, 10);
  ASSERT_NE(npdbSaveAs("kelp_update", host(), data), nullptr);
  NPnode* changed = nodes[5];
  NPnode* camera = data->map.currentCam;
  NPfloatXYZ cameraAt = camera->translate;
  NPnode* parent = changed->parent;
  NPfloatXYZ otherAt = nodes[6]->translate;
  // Changes the stored rows directly, as another program would. The first statement also gives the
  // row a different parent and the second moves the camera rows; the checks below expect the scene
  // to take over neither.
  ASSERT_TRUE(server().Sql("UPDATE kelp_update.node_tbl SET translate_x = 0.1, color_r = 7, parent_id = 1 "
                           "WHERE id = " + std::to_string(changed->id) +
                           "; UPDATE kelp_update.node_tbl SET translate_x = 99 WHERE type = 1;"));
  EXPECT_EQ(npdbRequestUpdate(data), 0);
  // The capture starts after the request and still sees the final message, so the request only
  // notes the work and npdbCheckUpdate carries it out.
  NPmsgCapture posts;
  npdbCheckUpdate(data);
  EXPECT_TRUE(posts.Has("Done Updating DB: kelp_update"));
  // Compared exactly: 0.1 must come back as the very float that 0.1f is, without a detour through
  // rounded text.
  EXPECT_EQ(changed->translate.x, 0.1f);
  EXPECT_EQ(changed->color.r, 7);
  EXPECT_EQ(changed->parent, parent);
  EXPECT_EQ(nodes[6]->translate.x, otherAt.x);
  EXPECT_EQ(camera->translate.x, cameraAt.x);
}

TEST_F(NPdbTest, BrokenDatabasesAreReportedAndTheSceneStays) {
  // A node table without rows, one with other columns, one renamed, and a
  // database dropped behind Kelp's back.
  npBuildScene(data);
  ASSERT_NE(npdbSaveAs("kelp_renamed", host(), data), nullptr);
  ASSERT_NE(npdbSaveAs("kelp_gone", host(), data), nullptr);
  // CREATE TABLE ... LIKE copies the columns without the rows, which makes the empty table; the
  // wrong table does have a row, so its failure comes from its columns.
  ASSERT_TRUE(server().Sql("CREATE DATABASE kelp_empty; CREATE TABLE kelp_empty.node_tbl LIKE kelp_renamed.node_tbl;"
                           "CREATE DATABASE kelp_wrong; CREATE TABLE kelp_wrong.node_tbl (id int(10), type int(10));"
                           "INSERT INTO kelp_wrong.node_tbl VALUES (1, 5);"
                           "RENAME TABLE kelp_renamed.node_tbl TO kelp_renamed.scene_rows;"));
  Connect();
  int nodes = data->map.nodeCount;
  CaptureStdout();
  EXPECT_EQ(npdbLoad(npdbFindByName("kelp_empty", data), data), 5567);
  std::string out = GetCapturedStdout();
  EXPECT_NE(out.find("err 5567 - npdbGetList numRows < 1"), std::string::npos);
  EXPECT_EQ(npdbLoad(npdbFindByName("kelp_wrong", data), data), 5596);
  // Neither of the two failed loads may have added a node.
  EXPECT_EQ(data->map.nodeCount, nodes);

  EXPECT_EQ(npdbLoad(npdbFindByName("kelp_renamed", data), data), 0);
  // npBuildScene without extras makes four pins and a link. The saved table holds the cameras and
  // the grid too, but those exist already and are not added a second time.
  EXPECT_EQ(data->map.nodeCount, nodes + 5);

  // The database has to be active before it is dropped, so that the update and the save afterwards
  // run against one that no longer exists.
  ASSERT_EQ(npdbLoad(npdbFindByName("kelp_gone", data), data), 0);
  ASSERT_TRUE(server().Sql("DROP DATABASE kelp_gone"));
  NPmsgCapture posts;
  EXPECT_EQ(npdbLoadUpdate(data), 1);
  EXPECT_TRUE(posts.Has("err 5589 - failed to load update from DB: kelp_gone"));
  EXPECT_NE(npdbSaveUpdate(dbs().activeDB, data), 0);
}

TEST_F(NPdbTest, SetAndSelectActOnTheActiveDatabase) {
  std::vector<NPnode*> nodes = npBuildScene(data, 6);
  ASSERT_NE(npdbSaveAs("kelp_clauses", host(), data), nullptr);
  ASSERT_NE(npdbSaveAs("kelp_other", host(), data), nullptr);
  ASSERT_NE(npdbFindByName("kelp_clauses", data), nullptr);
  // Saving kelp_other last made it the active database, so the clauses below need this switch
  // back.
  ASSERT_EQ(npdbUse(npdbFindByName("kelp_clauses", data), data), 0);
  EXPECT_EQ(npdbSelectWhere(("id = " + std::to_string(nodes[4]->id)).c_str(), data), 0);
  // Two rows are selected by now: nodes[4], which the call above marked on the server, and
  // nodes[1], which npBuildScene had already selected before the save. Both get topo 7, and
  // npdbLoadUpdate brings that into the scene.
  EXPECT_EQ(npdbUpdateTable("topo = 7 WHERE selected = 1", data), 0);
  EXPECT_EQ(npdbLoadUpdate(data), 0);
  EXPECT_TRUE(nodes[4]->selected);
  EXPECT_EQ(nodes[4]->topo, 7);
  EXPECT_EQ(nodes[1]->topo, 7);  // saved selected
  EXPECT_NE(nodes[2]->topo, 7);
  EXPECT_EQ(server().Value("SELECT COUNT(*) FROM kelp_other.node_tbl WHERE topo = 7"), "0");
  EXPECT_NE(npdbUpdateTable("topo = 1; DROP DATABASE kelp_other", data), 0);
  EXPECT_EQ(server().Value("SELECT COUNT(*) FROM kelp_other.node_tbl WHERE topo = 1"), "0");
  EXPECT_NE(server().Value("SHOW DATABASES LIKE \"kelp_other\""), "");
}

TEST_F(NPdbTest, DropAndExport) {
  NPtempDir dir;
  // The path ends in a slash because the export puts the file name directly behind it.
  std::snprintf(data->io.dataPath, sizeof data->io.dataPath, "%s/", dir.path().c_str());
  npBuildScene(data, 30);
  std::string file = npReplaceAll(npNodeFile(data, dir, "scene.csv"), ",-0.000000", ",0.000000");
  ASSERT_NE(npdbSaveAs("kelp_export", host(), data), nullptr);
  NPdbItem* item = npdbFindByName("kelp_export", data);
  ASSERT_EQ(npdbSetTables(item), 0);
  ASSERT_EQ(npdbNodeTableToCSV(item, "kelp_export", data), 0);
  std::ifstream in(dir / "kelp_export.csv", std::ios::binary);
  EXPECT_EQ(npFirstDifference(std::string(std::istreambuf_iterator<char>(in), {}), file), "");
  // A name that leads out of the data folder is refused.
  EXPECT_NE(npdbNodeTableToCSV(item, "../escape", data), 0);

  ASSERT_EQ(npdbDrop(item, data), 0);
  // Dropping the active database also clears the active pointer and name, so no later save can aim
  // at an entry that is gone.
  EXPECT_EQ(dbs().activeDB, nullptr);
  EXPECT_STREQ(dbs().activeName, "");
  EXPECT_EQ(server().Value("SHOW DATABASES LIKE \"kelp_export\""), "");
}

TEST_F(NPdbTest, BackgroundSaveEndsInALaterFrameAndKeepsOthersWaiting) {
  data->ctrl.startup = 0;  // the window draws: saves leave the frame free
  npBuildScene(data, 3000);
  NPmsgCapture posts;
  ASSERT_TRUE(npdbSaveAsInBackground("kelp_background", host(), data));
  ASSERT_NE(dbs().saveJob, nullptr);
  // One save runs at a time. The second is refused, not queued, which the last check of this test
  // confirms; loading is refused with 5600 for as long as the job exists.
  EXPECT_FALSE(npdbSaveAsInBackground("kelp_second", host(), data));
  EXPECT_TRUE(posts.Has("database busy saving kelp_background - wait until it is done"));
  EXPECT_EQ(npdbLoad(npdbFindByName("kelp_background", data), data), 5600);
  // Stands in for the frame loop: the job ends in npdbCheckUpdate, not by itself. 2,000 rounds of
  // 5 ms give it at least 10 seconds before the test fails.
  for (int frame = 0; frame < 2000 && dbs().saveJob; frame++) {
    npdbCheckUpdate(data);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(dbs().saveJob, nullptr);
  EXPECT_TRUE(posts.Has("Done Saving!"));
  EXPECT_STREQ(dbs().activeName, "kelp_background");
  EXPECT_EQ(server().Value("SELECT COUNT(*) FROM kelp_background.node_tbl"),
            std::to_string(dbs().activeDB->nodeCount));
  EXPECT_EQ(server().Value("SHOW DATABASES LIKE \"kelp_second\""), "");
}

TEST_F(NPdbTest, AServerKilledMidSaveKeepsTheSavedScene) {
  std::vector<NPnode*> nodes = npBuildScene(data, 2000);
  ASSERT_NE(npdbSaveAs("kelp_crash", host(), data), nullptr);
  std::string saved = server().Value("SELECT COUNT(*) FROM kelp_crash.node_tbl");
  // The update stalls on one row of its last chunk; the server dies there.
  ASSERT_EQ(npdbQuery(dbs().activeDB, "CREATE TRIGGER kelp_crash.stall BEFORE INSERT ON kelp_crash.node_tbl "
                                      "FOR EACH ROW BEGIN IF NEW.record_id = 999 THEN DO SLEEP(30); END IF; END"),
            0);
  nodes.back()->recordID = 999;
  // 12345.5 is exact in a float, so the query at the end can look for it with a plain equals sign.
  for (NPnode* n : nodes) n->translate.z = 12345.5f;
  data->ctrl.startup = 0;
  NPmsgCapture posts;
  ASSERT_TRUE(npdbSaveUpdateInBackground(dbs().activeDB, data));
  // Gives the save time to reach the row on which the trigger sleeps for 30 seconds. The next line
  // makes sure that the job is still running, so that the kill hits it in the middle.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  ASSERT_NE(dbs().saveJob, nullptr);
  ASSERT_TRUE(server().Kill());
  for (int frame = 0; frame < 2000 && dbs().saveJob; frame++) {
    npdbCheckUpdate(data);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(dbs().saveJob, nullptr);
  EXPECT_TRUE(posts.HasPrefix("err 5585 - Save Update failed code: 5576 DB: kelp_crash"));
  ASSERT_TRUE(server().Restart());
  // The old number of rows and none with the new z value together show that the unfinished update
  // was undone when the server came back.
  EXPECT_EQ(server().Value("SELECT COUNT(*) FROM kelp_crash.node_tbl"), saved);
  EXPECT_EQ(server().Value("SELECT COUNT(*) FROM kelp_crash.node_tbl WHERE translate_z = 12345.5"), "0");
}

namespace {

// Row fetches that pass through until the given row, where the server is
// killed, as a crash in the middle of a load would.
int gKillAtRow = 0, gFetched = 0;
// The client's own fetch functions, kept here while the wrappers below stand in the function set.
// Text rows go through the first and binary rows through the second; both advance the same
// counter.
char** (*gFetchRow)(NPdbResult*) = nullptr;
int (*gStmtFetch)(void*) = nullptr;
void npKillServerAtRow() {
  // Counts before comparing, so with gKillAtRow at 1000 the server dies just before the 1,000th
  // fetch, and only once. That fetch still goes on to the client, which may hold rows it has
  // already received.
  if (++gFetched == gKillAtRow) NPdbServer::Get().Kill();
}
char** npCrashingFetchRow(NPdbResult* result) {
  npKillServerAtRow();
  return gFetchRow(result);
}
int npCrashingStmtFetch(void* stmt) {
  npKillServerAtRow();
  return gStmtFetch(stmt);
}

}  // namespace

// 2027-01-02: a crash mid-load left part of the scene loaded, silently, with
// the database active.
TEST_F(NPdbTest, ALoadCutShortSaysHowFarAndLeavesNoDatabaseActive) {
  // More rows than the socket buffers hold, so most are still on the server.
  npBuildScene(data, 60000);
  ASSERT_NE(npdbSaveAs("kelp_cut", host(), data), nullptr);
  ASSERT_NE(npdbSaveAs("kelp_before", host(), data), nullptr);
  long long stored = std::stoll(server().Value("SELECT COUNT(*) FROM kelp_cut.node_tbl"));
  for (int binary : {1, 0}) {
    SCOPED_TRACE(binary ? "binary rows" : "text rows");
    Connect();
    NPdbFuncSet* f = host()->funcSet;
    if (!binary) f->binaryRows = 0;
    // The originals must be taken before the wrappers go in, and from a function set that is not
    // wrapped yet: a wrapper saved as the original would call itself without end.
    gFetchRow = f->fetchRow;
    gStmtFetch = f->stmtFetch;
    f->fetchRow = npCrashingFetchRow;
    f->stmtFetch = npCrashingStmtFetch;
    gFetched = 0;
    gKillAtRow = 1000;
    ASSERT_TRUE(npConsoleDbOpen(data));
    // Another database is active before the load, so the empty active name at the end shows that
    // the failed load cleared it.
    npdbSetActive(npdbFindByName("kelp_before", data), data);
    int item = 0;
    // The menu selects by position in the list, so the position has to be looked up; the search
    // starts at 1, and 0 stands for not found.
    for (int i = 1; i < dbs().dbCount; i++)
      if (dbs().item[i] && std::strcmp(dbs().item[i]->name, "kelp_cut") == 0) item = i;
    ASSERT_GT(item, 0);
    int nodes = data->map.nodeCount;
    NPmsgCapture posts;
    EXPECT_EQ(npdbMenuSelect(item, data), 5593);
    // Restarted ahead of the checks, so that an ASSERT failing below does not leave the server
    // down for the next test.
    ASSERT_TRUE(server().Restart());
    EXPECT_TRUE(posts.Has("Failed to Load DB: kelp_cut  code: 5593"));
    const std::string prefix = "err 5593 - reading the node table of kelp_cut failed after ";
    std::string said;
    for (const NPpost& p : posts.posts())
      if (p.text.rfind(prefix, 0) == 0) said = p.text;
    ASSERT_NE(said, "") << "no err 5593 line";
    // The number follows the prefix directly and stoll stops at the space behind it. It can be
    // larger than the row of the kill, as rows already on their way still arrive, but must stay
    // below the stored count.
    long long read = std::stoll(said.substr(prefix.size()));
    EXPECT_GE(read, gKillAtRow);
    EXPECT_LT(read, stored);
    // Every row read is in the scene (the first few are the cameras and the
    // grid, which exist already).
    EXPECT_NE(said.find(" rows, " + std::to_string(read) + " of them loaded"), std::string::npos) << said;
    int added = data->map.nodeCount - nodes;
    EXPECT_GT(added, read - 10);
    EXPECT_LE(added, read);
    // The half scene is no database's: none is active for a save to overwrite.
    EXPECT_EQ(dbs().activeDB, nullptr);
    EXPECT_STREQ(dbs().activeName, "");
  }
}

TEST_F(NPdbTest, AFailedFirstSaveLeavesNoDatabase) {
  std::vector<NPnode*> nodes = npBuildScene(data, 10);
  // A value the server cannot take fails the node rows after the tables exist.
  nodes[3]->translate.x = std::numeric_limits<float>::infinity();
  NPmsgCapture posts;
  // ctrl.startup is not cleared here as in the tests of running saves, so this save ends within
  // the call and its failure is known on return.
  EXPECT_FALSE(npdbSaveAsInBackground("kelp_half", host(), data));
  EXPECT_TRUE(posts.Has("err 5402 - failed to Save DB: kelp_half"));
  EXPECT_EQ(server().Value("SHOW DATABASES LIKE \"kelp_half\""), "");
  EXPECT_EQ(npdbFindByName("kelp_half", data), nullptr);
}

TEST_F(NPdbTest, TheGlobalsFileNamesTheHostAndItsPassword) {
  // Without the environment the globals file's host (with its port) and the
  // user-added password line reach the connection; the password is not
  // written back.
  unsetenv("KELP_DB_HOST");
  unsetenv("KELP_DB_PASSWORD");
  NPtempDir dir;
  data = npNewTestData();
  std::snprintf(data->io.csvPath, sizeof data->io.csvPath, "%s/", dir.path().c_str());
  dir.Write("kelpglobals.csv",
            "np_globals_id,map_path,item_id,element,type,permisions,name,desc,value\n"
            "11,\"np_db\",1,\"host_ip\",\"s\",0,\"\",\"\",\"" + server().address() + "\"\n"
            "13,\"np_db\",1,\"password\",\"s\",0,\"\",\"\",\"" + kNPtestDbPassword + "\"\n");
  CaptureStdout();
  // Must come before npdbInit: it reads the host and password lines that the connection then uses.
  npInitGlobals(data);
  npdbInit(data);
  std::string out = GetCapturedStdout();
  EXPECT_TRUE(host()->connected) << out;
  EXPECT_EQ(out.find(kNPtestDbPassword), std::string::npos) << out.substr(0, 400);
  // Writes the globals over the file made above, in the same folder, so the text read back is what
  // Kelp itself saved.
  ASSERT_GT(npSaveMapCSV("kelp", kNPmapGlobals, data), 0);
  std::ifstream in(dir / "kelpglobals.csv");
  std::string saved(std::istreambuf_iterator<char>(in), {});
  EXPECT_EQ(saved.find(kNPtestDbPassword), std::string::npos) << saved;
}

TEST_F(NPdbTest, DatabaseCommandsByModifierKeys) {
  gNPinitialized = true;
  npBuildScene(data, 5);
  NPmsgCapture posts;
  // Sets the modifier keys for one command and releases both afterwards, so that no key stays down
  // for the next.
  auto command = [&](int code, bool shift, bool alt) {
    data->io.key.modShift = shift;
    data->io.key.modAlt = alt;
    npCtrlCommand(code, data);
    data->io.key.modShift = data->io.key.modAlt = 0;
  };
  // The order counts: this command needs a state without an active database, the Shift command
  // after it creates one, and the following two work on that one.
  command(kNPcmdDatabaseUpdate, false, false);
  EXPECT_TRUE(posts.Has("cannot load update - No Active DB"));
  command(kNPcmdDatabase, true, false);  // a new database named by the time
  EXPECT_TRUE(posts.HasPrefix("Done Saving Database: kelp"));
  // "kelp" and 12 more characters.
  EXPECT_EQ(std::strlen(dbs().activeName), 16u);
  command(kNPcmdDatabaseUpdate, true, false);
  EXPECT_TRUE(posts.HasPrefix(std::string("Done Saving DB Update: ") + dbs().activeName));
  command(kNPcmdDatabase, false, true);
  // The Alt command only requests the update; this call, made once per frame in the program,
  // performs it.
  npdbCheckUpdate(data);
  EXPECT_TRUE(posts.Has(std::string("Done Updating DB: ") + dbs().activeName));
  command(kNPcmdDatabase, false, false);
  EXPECT_EQ(data->io.gl.hud.console.mode, 4);
  EXPECT_TRUE(posts.Has("Updated DB Menu List!"));
}
