// Shared scenes: two Kelp data contexts on one database, one writing with
// AUTO and reading with SYNC, on a single server and on a 3-node cluster.
#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "core/npmailbox.h"
#include "db/npdb.h"
#include "db/npdbint.h"
#include "db/npdbsync.h"
#include "db/npdbtest.h"
#include "db/npgaleratest.h"
#include "scene/nptag.h"
#include "scene/nptree.h"

namespace {

// Seconds on the steady clock, so a change of the wall clock cannot stretch or cut a wait. Only
// the difference of two readings means anything.
double npSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The window loop of every context in this process: the mailbox drained
// until done() holds or the time is up. Returns the seconds it took, or -1.
double npPumpUntil(const std::function<bool()>& done, double seconds, NPdata* dataRef) {
  // The time is checked before each round and done() only after a drain, so a wait of 0 seconds
  // returns -1 without asking done() at all. A round begun just before the limit may still succeed
  // and return slightly more than seconds. 0 is a valid success, which is why callers test for >=
  // 0.
  double start = npSeconds();
  while (npSeconds() - start < seconds) {
    npMailboxDrain(dataRef);
    if (done()) return npSeconds() - start;
    // The short sleep keeps the loop from spinning and adds about 3 ms of grain to the times
    // measured.
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
  }
  return -1;
}

// The node of a context that the database knows as stored, or null.
NPnode* npByStored(NPdata* data, int stored) {
  // A negative id stands for a node without a row. Without this return it could equal the negative
  // answer for some unrelated node that is not stored either.
  if (stored < 0) return nullptr;
  // A linear scan over node ids from 1, asking each live node for its stored id. Deleted nodes
  // leave null slots in the map, hence the test before the call.
  for (int id = 1; id <= npLastNodeID() && id < kNPnodeMax; id++)
    if (data->map.nodeID[id] && npdbSyncStoredId(id, data) == stored) return data->map.nodeID[id];
  return nullptr;
}

// Fixture for tests with several contexts in one process. Kelp() opens a context and records it
// for closing, Share() builds the usual pair on top of it, and Mirror() finds a writer's node in
// the reader.
class NPdbShareTest : public testing::Test {
 protected:
  void TearDown() override {
    // Closed in reverse order of opening, so the context the others were made beside goes last.
    // The mailbox is cleared after that, so nothing left in it is drained by the next test.
    for (auto it = kelps.rbegin(); it != kelps.rend(); ++it) npCloseTestDataBeside(*it);
    kelps.clear();
    npMailboxClear();
  }
  // A fresh Kelp connected to address.
  NPdata* Kelp(const std::string& address) {
    // Host and password reach npdbInit through the environment, so both are set before it and
    // overwritten for each context. This is how two contexts of one test can sit on different
    // servers.
    setenv("KELP_DB_HOST", address.c_str(), 1);
    setenv("KELP_DB_PASSWORD", kNPtestDbPassword, 1);
    NPdata* d = kelps.empty() ? npNewTestData() : npNewTestDataBeside();
    d->io.appPath[0] = '\0';
    npdbInit(d);
    // EXPECT rather than ASSERT, since a fatal assertion needs a function returning void. The
    // context is recorded below even when the connection failed, so TearDown still closes it.
    EXPECT_TRUE(d->io.db.host[1]->connected);
    kelps.push_back(d);
    return d;
  }
  // A writer's scene of a few pins, with AUTO on name, and a reader that
  // loaded it and runs SYNC (and AUTO when both edit).
  void Share(const std::string& name, const std::string& writerAt, const std::string& readerAt, double rate,
             bool bothWrite) {
    // The ASSERTs below only leave Share, not the test that called it, so every caller checks
    // HasFatalFailure() right after.
    writer = Kelp(writerAt);
    NPnode* root = npNodeNew(kNodePin, nullptr, writer);
    for (int i = 0; i < 6; i++) pins.push_back(npNodeNew(kNodePin, root, writer));
    // The root goes in front of its children: pins[0] is the root and pins[1] to pins[6] are the
    // six nodes under it. The tests pick nodes by these positions.
    pins.insert(pins.begin(), root);
    npTagSetTitle(pins[1]->tag, "first");
    // A fixed record id lets a test find this tag's row with plain SQL, without knowing its stored
    // id.
    pins[1]->recordID = 11;
    // The true is force: a database already there under this name is overwritten instead of
    // refusing the start. The reader comes after this, since it loads what this call stored.
    ASSERT_TRUE(npdbAutoStart(name.c_str(), rate, true, writer));
    reader = Kelp(readerAt);
    ASSERT_TRUE(npdbSyncStart(name.c_str(), rate, reader));
    if (bothWrite) {
      ASSERT_TRUE(npdbSyncStart(name.c_str(), rate, writer));
      // No force here: the reader already holds this very scene through SYNC, so its AUTO must be
      // accepted without it.
      ASSERT_TRUE(npdbAutoStart(name.c_str(), rate, false, reader));
    }
  }
  // From the writer's node to its stored id to the reader's node, because the two contexts share
  // row ids and not node ids. Null while the node is not stored yet or the reader has not loaded
  // it. It works in this direction only; for a reader's node call npByStored on the writer.
  NPnode* Mirror(NPnode* node) { return npByStored(reader, npdbSyncStoredId(node->id, writer)); }
  // Every context opened, in order; TearDown closes them from here. writer and reader below point
  // to entries of this list and are not closed separately.
  std::vector<NPdata*> kelps;
  NPdata* writer = nullptr;
  NPdata* reader = nullptr;
  // Nodes of the writer's scene. A test that deletes one leaves its entry dangling.
  std::vector<NPnode*> pins;
};

}  // namespace

TEST_F(NPdbShareTest, OnlyChangesGoAndComeAndTheReaderShowsThemSoon) {
  npUseTestDbServer();
  // The call above can skip or fail the test, but it cannot return from it, so the test has to
  // leave by itself. The cluster tests do the same.
  if (IsSkipped() || HasFatalFailure()) return;
  NPdbServer& server = NPdbServer::Get();
  Share("kelp_share", server.address(), server.address(), 0.2, false);
  ASSERT_FALSE(HasFatalFailure());
  // Looked up once and kept across the sync, so the checks on moved also require the reader to
  // change its node in place rather than replace it.
  NPnode* moved = Mirror(pins[2]);
  ASSERT_NE(moved, nullptr);
  EXPECT_STREQ(Mirror(pins[1])->tag->title, "first");
  moved->selected = 1;  // the reader's selection is its own

  pins[2]->translate = {5, 6, 7};
  pins[3]->color = {1, 2, 3, 255};
  npTagSetTitle(pins[1]->tag, "renamed");
  npUpdateTagText(pins[1]->tag);
  NPnode* made = npNodeNew(kNodePin, pins[4], writer);
  made->translate.x = 42;
  // The stored id is taken before the delete, since afterwards there is no node left to ask.
  // pins[5] must not be used from here on.
  int goneStored = npdbSyncStoredId(pins[5]->id, writer);
  npNodeDelete(pins[5], writer);
  // Waits for a new node, a move and a delete together. Mirror(made) stays null until the row was
  // written and read back, so it is looked up again on each round.
  double took = npPumpUntil(
      [&] {
        NPnode* copy = Mirror(made);
        return copy && copy->translate.x == 42 && moved->translate.x == 5 && !npByStored(reader, goneStored);
      },
      10, reader);
  ASSERT_GE(took, 0) << "the reader never showed the edits";
  // One period of 0.2 s plus 0.5 s, so 0.7 s in all. The wait itself allows 10 s, which tells an
  // edit that came late from one that never came.
  EXPECT_LE(took, 0.2 + 0.5);
  EXPECT_EQ(Mirror(pins[3])->color.r, 1);
  EXPECT_STREQ(Mirror(pins[1])->tag->title, "renamed");
  // The parent is compared as a node of the reader: the link has to be translated into the
  // reader's own nodes.
  EXPECT_EQ(Mirror(made)->parent, Mirror(pins[4]));
  EXPECT_EQ(moved->selected, 1);
  // Moved, recoloured, renamed, made, its parent and the one gone with its parent: 7 rows.
  NPdbSyncCounts counts = npdbSyncCounts(writer);
  // In the order of the comment above: pins[2], pins[3], pins[1], made, pins[4], pins[5] and
  // pins[0]. A rewrite of the whole scene would count more.
  EXPECT_EQ(counts.written, 7);
  EXPECT_EQ(npdbSyncCounts(reader).written, 0);
  EXPECT_EQ(server.Value("SELECT COUNT(*) FROM kelp_share.node_tbl WHERE id = " + std::to_string(goneStored)), "0");
  EXPECT_EQ(server.Value("SELECT title FROM kelp_share.tag_tbl WHERE record_id = 11"), "renamed");

  // A quiet scene writes nothing.
  long long before = npdbSyncCounts(writer).writes;
  // A condition that is never true turns the pump into a plain wait that still drains the mailbox.
  // 0.6 s covers three periods of 0.2 s.
  npPumpUntil([] { return false; }, 0.6, writer);
  EXPECT_EQ(npdbSyncCounts(writer).writes, before);
  // The node the reader drags stays under its pointer until the drag ends.
  reader->io.mouse.buttonL = 1;
  pins[2]->translate.z = 9;
  // Five periods, longer than the 0.7 s allowed for an edit to show, so the new position would
  // have arrived by now if the drag did not hold it back.
  npPumpUntil([] { return false; }, 1.0, writer);
  EXPECT_NE(moved->translate.z, 9);
  reader->io.mouse.buttonL = 0;
  // The writer makes no further edit here, so the position held back during the drag must be
  // applied after the release and not dropped.
  EXPECT_GE(npPumpUntil([&] { return moved->translate.z == 9; }, 5, reader), 0);
  npdbAutoStop(writer);
  npdbSyncStop(reader);
  EXPECT_FALSE(npdbSyncCounts(writer).autoOn);
}

TEST_F(NPdbShareTest, TwoEditorsKeepBothEditsAndOneNodeEndsWithTheLaterCommit) {
  npUseTestDbServer();
  if (IsSkipped() || HasFatalFailure()) return;
  NPdbServer& server = NPdbServer::Get();
  Share("kelp_two", server.address(), server.address(), 0.2, true);
  ASSERT_FALSE(HasFatalFailure());
  // theirs and both belong to the reader, while pins belong to the writer. Writing to each side
  // directly plays the two editors.
  NPnode* theirs = Mirror(pins[3]);
  NPnode* both = Mirror(pins[4]);
  ASSERT_NE(theirs, nullptr);
  // At the same moment: each moves a node of its own, makes one, and both
  // recolour the same node.
  pins[2]->translate.x = 21;
  theirs->translate.x = 31;
  NPnode* madeHere = npNodeNew(kNodePin, pins[0], writer);
  // A node made in the reader needs a parent from the reader, hence the mirror of the root.
  NPnode* madeThere = npNodeNew(kNodePin, Mirror(pins[0]), reader);
  pins[4]->color.g = 100;
  both->color.g = 200;
  // The nodes made are looked up in opposite directions, each in the other scene. For the shared
  // node only equality is asked, since either 100 or 200 may be committed last. The writing flags
  // keep a moment with a write still under way from counting as settled.
  auto settled = [&] {
    NPnode* a = Mirror(madeHere);
    NPnode* b = npByStored(writer, npdbSyncStoredId(madeThere->id, reader));
    return a && b && Mirror(pins[2])->translate.x == 21 && pins[3]->translate.x == 31 &&
           pins[4]->color.g == both->color.g && !npdbSyncCounts(writer).writing && !npdbSyncCounts(reader).writing;
  };
  ASSERT_GE(npPumpUntil(settled, 15, writer), 0) << "the two scenes never met";
  // Five more periods, then the same question again: a brief agreement that a later write undoes
  // would fail here.
  npPumpUntil([] { return false; }, 1.0, writer);
  EXPECT_TRUE(settled());
  // Both nodes were made at the same moment in different contexts and still must not be given the
  // same row id.
  EXPECT_NE(npdbSyncStoredId(madeHere->id, writer), npdbSyncStoredId(madeThere->id, reader));
  std::string stored = server.Value("SELECT color_g FROM kelp_two.node_tbl WHERE id = " +
                                    std::to_string(npdbSyncStoredId(pins[4]->id, writer)));
  EXPECT_EQ(stored, std::to_string(pins[4]->color.g));
  EXPECT_EQ(stored, std::to_string(both->color.g));
}

TEST_F(NPdbShareTest, AnotherScenesDatabaseAsksForForce) {
  npUseTestDbServer();
  if (IsSkipped() || HasFatalFailure()) return;
  NPdbServer& server = NPdbServer::Get();
  NPdata* one = Kelp(server.address());
  npNodeNew(kNodePin, nullptr, one);
  ASSERT_NE(npdbSaveAs("kelp_theirs", one->io.db.host[1], one), nullptr);
  // A second context that neither saved nor loaded this database, so its scene counts as another
  // one and AUTO without force must refuse.
  NPdata* two = Kelp(server.address());
  NPmsgCapture posts;
  EXPECT_FALSE(npdbAutoStart("kelp_theirs", 1, false, two));
  EXPECT_TRUE(posts.Has("kelp_theirs holds another scene: AUTO kelp_theirs RATE 1 force overwrites it"));
  // The console's forms, and rates out of range.
  npdbAutoCommand("kelp_theirs RATE 0.1", two);
  EXPECT_TRUE(posts.Has("RATE is 0.2 to 3600 seconds (0 turns it off)"));
  npdbSyncCommand("kelp_theirs", two);
  EXPECT_TRUE(posts.Has("SYNC name RATE secs, SYNC name secs or SYNC off"));
  // The short form without the word RATE. With force, the start refused above now goes through.
  npdbAutoCommand("kelp_theirs 2 force", two);
  EXPECT_TRUE(npdbSyncCounts(two).autoOn);
  EXPECT_STREQ(two->io.db.syncStatus, "AUTO kelp_theirs");
  npdbAutoCommand("off", two);
  EXPECT_FALSE(npdbSyncCounts(two).autoOn);
  EXPECT_STREQ(two->io.db.syncStatus, "");
}

//------------------------------------------------------------------------------
// On a 3-node cluster

namespace {

// Whether the database on member n holds exactly the writer's scene: every
// synced node's row with its position and colour, no row of a node it no
// longer has (the fixed trees the first save wrote aside).
std::string npSceneDifference(NPgalera& cluster, int n, const char* db, NPdata* writer, size_t fixedRows) {
  std::vector<std::string> rows =
      npSqlRows(cluster.port(n), std::string("SELECT id, translate_x, color_g FROM ") + db + ".node_tbl");
  std::map<int, std::string> stored;
  // Columns are separated by tabs and atoi stops at the first one: "17\t5\t40" is stored under 17
  // as "5\t40".
  for (const std::string& row : rows) stored[std::atoi(row.c_str())] = row.substr(row.find('\t') + 1);
  size_t mine = 0;
  for (int id = 1; id <= npLastNodeID() && id < kNPnodeMax; id++) {
    NPnode* node = writer->map.nodeID[id];
    int at = npdbSyncStoredId(id, writer);
    // A node without a row is not counted, so it can neither be missing nor raise the expected
    // total.
    if (!node || at < 0) continue;
    mine++;
    auto it = stored.find(at);
    if (it == stored.end()) return "node " + std::to_string(id) + " has no row";
    char* tab = nullptr;
    // strtof leaves tab at the separator after the position, and atoi skips that whitespace:
    // "5\t40" gives 5 and 40.
    float x = std::strtof(it->second.c_str(), &tab);
    // An exact float comparison, which holds because the test moves its nodes to small whole
    // numbers that survive the trip through text. Of the position only x is compared.
    if (x != node->translate.x || std::atoi(tab) != node->color.g)
      return "node " + std::to_string(id) + ": " + it->second + " for " + std::to_string(node->translate.x);
  }
  // Each node was found above, so a different total means rows left over from nodes that are gone.
  // fixedRows are the rows that were there without belonging to the test's own nodes.
  if (stored.size() != mine + fixedRows)
    return std::to_string(stored.size()) + " rows for " + std::to_string(mine) + " nodes";
  return "";
}

}  // namespace

TEST_F(NPdbShareTest, AcrossClusterMembersEditsMeetSoonAndTheLaterCommitWins) {
  npUseTestCluster();
  if (IsSkipped() || HasFatalFailure()) return;
  NPgalera& cluster = NPgalera::Get();
  // The two contexts start from different cluster members, so an edit must also pass through
  // replication to reach the other scene.
  Share("kelp_galera", cluster.list(1), cluster.list(2), 0.2, true);
  ASSERT_FALSE(HasFatalFailure());
  // The edit of one member shows on the other within RATE + 0.5 s.
  pins[2]->translate.y = 12;
  NPnode* copy = Mirror(pins[2]);
  ASSERT_NE(copy, nullptr);
  double took = npPumpUntil([&] { return copy->translate.y == 12; }, 10, writer);
  ASSERT_GE(took, 0);
  EXPECT_LE(took, 0.2 + 0.5);
  // Two editors at once: different nodes both stay, one node ends the same everywhere.
  pins[3]->translate.x = 3;
  Mirror(pins[5])->translate.x = 5;
  pins[4]->color.g = 40;
  Mirror(pins[4])->color.g = 50;
  auto met = [&] {
    return Mirror(pins[3])->translate.x == 3 && pins[5]->translate.x == 5 && pins[4]->color.g == Mirror(pins[4])->color.g &&
           !npdbSyncCounts(writer).writing && !npdbSyncCounts(reader).writing;
  };
  ASSERT_GE(npPumpUntil(met, 15, writer), 0);
  npPumpUntil([] { return false; }, 1.0, writer);
  EXPECT_TRUE(met());
  std::string id = std::to_string(npdbSyncStoredId(pins[4]->id, writer));
  // Asked of every member, as agreement between the two scenes alone would not show that the
  // stored value is the same everywhere.
  for (int n = 1; n <= 3; n++)
    EXPECT_EQ(cluster.Value(n, "SELECT color_g FROM kelp_galera.node_tbl WHERE id = " + id),
              std::to_string(pins[4]->color.g))
        << "member " << n;

  // Both move the same 200 nodes over and over: the cluster refuses one of
  // two writes of a node, and still every scene and the database end alike.
  std::vector<NPnode*> many;
  for (int i = 0; i < 200; i++) many.push_back(npNodeNew(kNodePin, pins[6], writer));
  auto mirrored = [&] {
    for (NPnode* node : many)
      if (!Mirror(node)) return false;
    return true;
  };
  ASSERT_GE(npPumpUntil(mirrored, 15, writer), 0);
  // Looked up once, because each Mirror call scans the node ids and the rounds below touch all 200
  // nodes.
  std::vector<NPnode*> mirrors;
  for (NPnode* node : many) mirrors.push_back(Mirror(node));
  for (int round = 0; round < 25; round++) {
    for (size_t i = 0; i < many.size(); i++) {
      // The values tell round and editor apart: in round 3 node 7 gets 3007 from the writer and
      // 3507 from the reader. With i below 200 the two ranges never overlap, and all values are
      // whole numbers a float holds exactly.
      many[i]->translate.x = static_cast<float>(round * 1000 + static_cast<int>(i));
      mirrors[i]->translate.x = static_cast<float>(round * 1000 + 500 + static_cast<int>(i));
    }
    // Half a period for each round, so edits continue while writes of both sides are under way.
    npPumpUntil([] { return false; }, 0.1, writer);
  }
  auto alike = [&] {
    if (npdbSyncCounts(writer).writing || npdbSyncCounts(reader).writing) return false;
    for (size_t i = 0; i < many.size(); i++)
      if (!mirrors[i] || mirrors[i]->translate.x != many[i]->translate.x) return false;
    return true;
  };
  ASSERT_GE(npPumpUntil(alike, 20, writer), 0);
  npPumpUntil([] { return false; }, 1.0, writer);
  EXPECT_TRUE(alike());
  std::vector<std::string> rows = npSqlRows(cluster.port(3), "SELECT id, translate_x FROM kelp_galera.node_tbl");
  std::map<int, float> stored;
  for (const std::string& row : rows) stored[std::atoi(row.c_str())] = std::strtof(row.c_str() + row.find('\t'), nullptr);
  // An id without a row reads as 0 from the map, which fails against the last round's values of
  // 24000 and more.
  for (NPnode* node : many) EXPECT_EQ(stored[npdbSyncStoredId(node->id, writer)], node->translate.x);
  // Printed and not checked, since the number of collisions depends on timing.
  std::printf("refused writes sent again: %lld and %lld, edits overtaken: %lld and %lld\n",
              npdbSyncCounts(writer).retried, npdbSyncCounts(reader).retried, npdbSyncCounts(writer).overtaken,
              npdbSyncCounts(reader).overtaken);
}

// A cluster refuses a write set past its limits: a save larger than that
// goes in batches, each its own transaction, and an update removes the old
// rows the same way; every member ends with the whole scene.
TEST_F(NPdbShareTest, ASaveLargerThanTheWriteSetLimitGoesInBatches) {
  npUseTestCluster();
  if (IsSkipped() || HasFatalFailure()) return;
  NPgalera& cluster = NPgalera::Get();
  // The limit is set on member 1 alone, the one this context connects to. 3000 nodes against 1000
  // rows cannot fit in one transaction.
  ASSERT_EQ(npSqlValue(cluster.port(1), "SET GLOBAL wsrep_max_ws_rows = 1000; SELECT @@wsrep_max_ws_rows"), "1000");
  NPdata* kelp = Kelp(cluster.address(1));
  for (int i = 0; i < 3000; i++) npNodeNew(kNodePin, nullptr, kelp);
  // The expected rows are counted from the node map, as a new scene already has nodes besides the
  // 3000. HUD nodes are left out of the count.
  int rows = 0;
  for (int id = 1; id <= npLastNodeID(); id++)
    if (kelp->map.nodeID[id] && kelp->map.nodeID[id]->type != kNodeHUD) rows++;
  {
    // The block ends this capture before the update. The update posts the same prefix, so a
    // capture spanning both could pass on the first message alone.
    NPmsgCapture posts;
    EXPECT_NE(npdbSaveAs("kelp_batches", kelp->io.db.host[1], kelp), nullptr);
    EXPECT_TRUE(posts.HasPrefix("saved kelp_batches in "));
  }
  // With wsrep_sync_wait the member applies the write sets already committed in the cluster before
  // it answers; otherwise the count could come from a member still catching up.
  EXPECT_EQ(cluster.Value(3, "SET SESSION wsrep_sync_wait = 1; SELECT COUNT(*) FROM kelp_batches.node_tbl"), std::to_string(rows));
  NPmsgCapture posts;
  // The row count must stay the same after the update: more would mean old rows were kept beside
  // the new ones.
  EXPECT_EQ(npdbSaveUpdate(kelp->io.db.activeDB, kelp), 0);
  EXPECT_TRUE(posts.HasPrefix("saved kelp_batches in "));
  EXPECT_EQ(cluster.Value(2, "SET SESSION wsrep_sync_wait = 1; SELECT COUNT(*) FROM kelp_batches.node_tbl"), std::to_string(rows));
  // 0 means no limit. The setting is global on a cluster that other tests share, so it has to be
  // put back.
  EXPECT_EQ(npSqlValue(cluster.port(1), "SET GLOBAL wsrep_max_ws_rows = 0; SELECT @@wsrep_max_ws_rows"), "0");
}

TEST_F(NPdbShareTest, TheWritersMemberKilledOrStoppedDuringAutoLosesNoEdit) {
  npUseTestCluster();
  if (IsSkipped() || HasFatalFailure()) return;
  NPgalera& cluster = NPgalera::Get();
  writer = Kelp(cluster.list(1));
  std::vector<NPnode*> nodes;
  NPnode* root = nullptr;
  for (int i = 0; i < 3000; i++) {
    // A new root at i = 0, 400 and so on up to 2800, which makes 8 roots.
    if (i % 400 == 0) root = npNodeNew(kNodePin, nullptr, writer);
    nodes.push_back(npNodeNew(kNodePin, root, writer));
  }
  ASSERT_TRUE(npdbAutoStart("kelp_failover", 0.2, true, writer));
  // All rows less the 3000 children and 8 roots. It is taken before the first edit, because edit()
  // adds nodes and would spoil the subtraction.
  size_t fixedRows = std::stoul(cluster.Value(1, "SELECT COUNT(*) FROM kelp_failover.node_tbl")) - 3000 - 8;
  NPmsgCapture posts;
  // Edits go on while member 1 dies, then while member 2 stops answering.
  int step = 0;
  auto edit = [&](double seconds) {
    double end = npSeconds() + seconds;
    while (npSeconds() < end) {
      // Each step moves 500 neighbouring nodes to x = step and wraps round at 3000: step 7 starts
      // at index 500. Six steps touch all the original nodes, and step carries on across calls, so
      // later calls write new values.
      for (int k = 0; k < 500; k++) nodes[static_cast<size_t>((step * 500 + k) % 3000)]->translate.x = static_cast<float>(step);
      if (step % 5 == 0) nodes.push_back(npNodeNew(kNodePin, nodes[static_cast<size_t>(step)], writer));
      step++;
      // A quarter of a period, so several steps of edits gather between two writes.
      npPumpUntil([] { return false; }, 0.05, writer);
    }
  };
  // Settled: no write out, and none for a while.
  auto settle = [&] {
    for (double end = npSeconds() + 30; npSeconds() < end;) {
      // A write that starts and ends within the 0.8 s would not show in the writing flag, so the
      // counter has to stand still as well. The window covers four periods.
      long long writes = npdbSyncCounts(writer).writes;
      npPumpUntil([] { return false; }, 0.8, writer);
      if (!npdbSyncCounts(writer).writing && npdbSyncCounts(writer).writes == writes) return true;
    }
    return false;
  };
  edit(1.0);
  ASSERT_TRUE(cluster.Kill(1));
  edit(2.0);
  ASSERT_TRUE(settle());
  // Exactly one change of host: the writer must not wander on between the members left.
  EXPECT_EQ(npdbSyncCounts(writer).moves, 1);
  EXPECT_TRUE(posts.HasPrefix("AUTO: lost DB host " + cluster.address(1) + ", moved to "));
  EXPECT_EQ(npSceneDifference(cluster, 2, "kelp_failover", writer, fixedRows), "");

  // The cluster whole again, the member the writer moved to stops.
  ASSERT_TRUE(cluster.Restart(1));
  // All three members are needed before the next loss: with one paused, two of three still form a
  // majority and accept writes. With only two up, the pause would cost the cluster its quorum.
  ASSERT_TRUE(cluster.WaitForSize(2, 3, 60));
  ASSERT_TRUE(cluster.Pause(2));
  edit(2.0);
  // The result is kept and asserted only after Resume, so that a failure here does not leave the
  // member paused.
  bool settled = settle();
  ASSERT_TRUE(cluster.Resume(2));
  ASSERT_TRUE(settled);
  EXPECT_EQ(npdbSyncCounts(writer).moves, 2);
  EXPECT_EQ(npSceneDifference(cluster, 3, "kelp_failover", writer, fixedRows), "");
  // Member 1 missed writes while it was down, so this also checks that it caught up after the
  // restart.
  EXPECT_EQ(npSceneDifference(cluster, 1, "kelp_failover", writer, fixedRows), "");
  npdbAutoStop(writer);
  ASSERT_TRUE(cluster.WaitForSize(3, 3, 60));
}

//------------------------------------------------------------------------------
// TLS

namespace {

// A CA and a server certificate for 127.0.0.1 made with openssl in dir, and
// a second CA that signed nothing; false without openssl.
bool npMakeCertificates(const std::string& dir) {
  // The steps are chained with && so the first failure ends the script. The server certificate
  // carries the loopback address as an alternative name, which a client checking the host by
  // address needs. The files are made readable for all at the end.
  std::string script = "cd " + dir +
                       " && openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj '/CN=kelp test ca' -keyout ca.key"
                       " -out ca.pem && openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj '/CN=other ca'"
                       " -keyout other.key -out other.pem && openssl req -newkey rsa:2048 -nodes -subj '/CN=127.0.0.1'"
                       " -keyout server.key -out server.csr && printf 'subjectAltName=IP:127.0.0.1\\n' >ext &&"
                       " openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2"
                       " -extfile ext -out server.pem && chmod 644 *";
  // The parentheses run the chain in a subshell, so the redirection silences every command and not
  // just the last one.
  return std::system(("(" + script + ") >/dev/null 2>&1").c_str()) == 0;
}

}  // namespace

TEST(NPdbTls, AServerIsReachedOnlyWithTheCaThatSignedItsCertificate) {
  npUseTestDbServer();
  if (testing::Test::IsSkipped() || testing::Test::HasFatalFailure()) return;
  NPtempDir dir;
  // Others may enter the directory, so a server running under a different account can reach the
  // certificates.
  chmod(dir.path().c_str(), 0755);
  ASSERT_TRUE(npMakeCertificates(dir.path())) << "openssl could not make the test certificates";
  std::string server = dir / "server";
  // The server script takes the extra arguments from the environment, so they are set before popen
  // and removed once it has answered, to keep them from servers started later.
  setenv("KELP_DBSERVER_ARGS",
         ("--ssl-ca=" + (dir / "ca.pem") + " --ssl-cert=" + (dir / "server.pem") + " --ssl-key=" + (dir / "server.key"))
             .c_str(),
         1);
  std::string script = std::string(std::getenv("KELP_TEST_SOURCE") ? std::getenv("KELP_TEST_SOURCE") : ".") +
                       "/scripts/dbserver.sh";
  FILE* pipe = popen((script + " start " + server + " " + kNPtestDbPassword + " " + std::to_string(getpid())).c_str(), "r");
  char port[64] = "";
  ASSERT_NE(pipe, nullptr);
  // Without output the buffer is emptied, atoi gives 0 and the assertion below fails after the
  // pipe is closed.
  if (!std::fgets(port, sizeof port, pipe)) port[0] = '\0';
  pclose(pipe);
  unsetenv("KELP_DBSERVER_ARGS");
  ASSERT_GT(std::atoi(port), 0);
  // Going through atoi drops the line end that fgets keeps.
  std::string address = "127.0.0.1:" + std::to_string(std::atoi(port));
  struct Case {
    const char* ca;
    bool connects;
  } cases[] = {{"ca.pem", true}, {"other.pem", false}};
  // A new context for each CA, since the environment is set up before npdbInit connects. The
  // second CA is well formed but did not sign the certificate, so that connection must be refused.
  for (const Case& c : cases) {
    setenv("KELP_DB_SSL", (dir / c.ca).c_str(), 1);
    setenv("KELP_DB_HOST", address.c_str(), 1);
    setenv("KELP_DB_PASSWORD", kNPtestDbPassword, 1);
    NPdata* data = npNewTestData();
    npdbInit(data);
    NPdbHost* host = data->io.db.host[1];
    EXPECT_EQ(host->connected != 0, c.connects) << c.ca;
    if (host->connected) {
      std::vector<std::string> cipher;
      // The host's lock is held while its connection is queried and is released at the end of the
      // block, before the context is closed.
      std::lock_guard<std::mutex> guard(host->lock);
      npdbEachResultRow(host, "SHOW STATUS LIKE 'Ssl_cipher'", 2, [&](char** row, unsigned long*) {
        cipher.emplace_back(row[1] ? row[1] : "");
        return true;
      });
      ASSERT_EQ(cipher.size(), 1u);
      // The server reports an empty Ssl_cipher for a connection without TLS, so being connected is
      // not proof enough.
      EXPECT_NE(cipher[0], "") << "the connection is not encrypted";
    }
    npCloseData(data);
  }
  unsetenv("KELP_DB_SSL");
  std::system((script + " stop " + server).c_str());
}

TEST(NPdbTls, ARemoteHostWithoutTlsIsNamedOnce) {
  NPdata* data = npNewTestData();
  npdbInitMysql(data);
  NPdbHost* host = data->io.db.host[1];
  if (!host->funcSet) GTEST_SKIP() << "no client library";
  // The warning is about a connection without a CA file, so a value left in the environment would
  // hide it.
  unsetenv("KELP_DB_SSL");
  NPdbConn* conn = host->funcSet->init(nullptr);
  testing::internal::CaptureStdout();
  // Options only: nothing is sent anywhere.
  for (const char* address : {"127.0.0.1", "192.0.2.7", "192.0.2.7"}) npdbMoreOptions(host, conn, address, 0);
  std::string out = testing::internal::GetCapturedStdout();
  host->funcSet->close(conn);
  EXPECT_EQ(out, "warn 5629 - connection to 192.0.2.7 is not encrypted: KELP_DB_SSL names a CA file\n");
  npCloseData(data);
}
