// Layouts and measures as the user runs them: rounds handed to the window
// through the mailbox, stopped, dragged, and a scene that changes meanwhile;
// the console's words, a saved set and the command line's picture.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "console/npconsole.h"
#include "console/npfileset.h"
#include "core/npmailbox.h"
#include "graph/npgraphthread.h"
#include "graph/nplayout.h"
#include "graph/npmetric.h"
#include "input/npkey.h"
#include "npgraphtest.h"
#include "scene/npundo.h"
#include "support/npproc.h"
#include "support/nptempdir.h"

namespace {

// Runs layouts and measures the way the window does. A start call hands work to the graph thread,
// finished rounds and results wait in the mailbox, and npMailboxDrain applies them to the pins.
// The test thread plays the window, so a test can move or delete pins between two drains. The
// fixture clears the mailbox before a test, then stops and settles what is left after it, so work
// does not leak into the next scene. The command line test starts the program itself and reads its
// output.
constexpr int kNPglutKeyEnd = 107;

class NPlayoutLiveTest : public NPdataTest {
 protected:
  // Keys end in control commands, which need a started Kelp.
  void SetUp() override {
    NPdataTest::SetUp();
    npMailboxClear();
    // The flag is global, so its old value is kept and put back in TearDown.
    wasInitialized_ = gNPinitialized;
    gNPinitialized = true;
  }
  void TearDown() override {
    // Stopped before settling: a test that failed early may leave a layout with a million rounds
    // to go, and Settle waits for the graph thread.
    npLayoutStop(nullptr);
    Settle();
    gNPinitialized = wasInitialized_;
  }
  bool wasInitialized_ = false;
  // Drains the mailbox as frames would until the layout has ended (or the
  // limit is up); each drain may run every so often between frames.
  bool DrainUntilEnded(double seconds = 60) {
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < until) {
      // Drains before asking, because a layout can end by what the drain takes in.
      npMailboxDrain(data);
      if (!npLayoutRunning()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Running out of time returns false, so a layout that hangs fails its test instead of blocking
    // the suite.
    return false;
  }
  // Lets the graph thread finish what it holds, then the window what it posted.
  void Settle() {
    // The empty job waits its turn behind the earlier ones. Draining comes second, when their
    // results have been posted.
    npGraphRunWait([] {});
    npMailboxDrain(data);
  }
  // A ring large enough to be laid out in rounds.
  std::vector<NPnode*> Ring(int n) { return npScenePins(npRing(n), data); }
  NPmsgCapture capture;
};

bool npFinite(const NPfloatXYZ& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

TEST_F(NPlayoutLiveTest, RoundsReachTheWindowAndTheLayoutEnds) {
  std::vector<NPnode*> pins = Ring(120);
  // A pin whose place is not a number must not spread it to its neighbours, and must itself end at
  // a finite place.
  pins[5]->translate = {NAN, 0, NAN};
  ASSERT_TRUE(npLayoutStart(kNPlayoutFR, 300, false, data));
  EXPECT_TRUE(npLayoutRunning());
  ASSERT_TRUE(DrainUntilEnded());
  EXPECT_TRUE(capture.HasPrefix("Layout fr done: 120 pins, 120 links, 300 of 300 rounds in "));
  std::vector<float> p;
  for (NPnode* pin : pins) {
    ASSERT_TRUE(npFinite(pin->translate));
    // pins[v] is vertex v, so the coordinates go in the order that npLinkedAndUnlinked expects.
    p.insert(p.end(), {pin->translate.x, pin->translate.y, pin->translate.z});
  }
  auto [linked, unlinked] = npLinkedAndUnlinked(npRing(120), p);
  EXPECT_LT(linked, unlinked);
}

// However many rounds reached the window, a finished layout is one step of
// the history: undo puts every pin back where it was, redo where it ended.
TEST_F(NPlayoutLiveTest, AFinishedLayoutIsOneUndoStep) {
  std::vector<NPnode*> pins = Ring(120);
  std::vector<NPfloatXYZ> before, after;
  for (NPnode* pin : pins) before.push_back(pin->translate);
  // Counted after the pins are made, so the difference is the layout's alone.
  int steps = npUndoSteps(data);
  ASSERT_TRUE(npLayoutStart(kNPlayoutFR, 200, false, data));
  ASSERT_TRUE(DrainUntilEnded());
  for (NPnode* pin : pins) after.push_back(pin->translate);
  ASSERT_EQ(npUndoSteps(data), steps + 1);
  ASSERT_TRUE(npUndo(data));
  for (size_t i = 0; i < pins.size(); i++) {
    // Compared byte for byte: undo must bring back the stored places, not close ones.
    EXPECT_EQ(std::memcmp(&pins[i]->translate, &before[i], sizeof(NPfloatXYZ)), 0) << i;
  }
  ASSERT_TRUE(npRedo(data));
  for (size_t i = 0; i < pins.size(); i++) {
    EXPECT_EQ(std::memcmp(&pins[i]->translate, &after[i], sizeof(NPfloatXYZ)), 0) << i;
  }
}

TEST_F(NPlayoutLiveTest, StopKeepsTheLastRoundAndEndCanStopToo) {
  std::vector<NPnode*> pins = Ring(150);
  for (bool key : {false, true}) {
    capture.Clear();
    // Far more rounds than the test waits for, so the layout ends by being stopped.
    ASSERT_TRUE(npLayoutStart(kNPlayoutFR, 1000000, false, data));
    // Until the first round has moved the pins.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Drains without a pause until a round shows. Two pins are watched, since one may happen to
    // land at x = 0, and the deadline keeps the loop from running forever.
    while (pins[0]->translate.x == 0 && pins[1]->translate.x == 0 && std::chrono::steady_clock::now() < until)
      npMailboxDrain(data);
    if (key)
      npKeyEvent(kNPglutKeyEnd, 0, 0, kNPspecialDown, 0, data);
    else
      npLayoutStop(data);
    ASSERT_TRUE(DrainUntilEnded());
    // The message must say stopped, not done, for both ways of stopping.
    EXPECT_TRUE(capture.HasPrefix("Layout fr stopped: 150 pins")) << key;
    for (NPnode* pin : pins) ASSERT_TRUE(npFinite(pin->translate));
  }
  capture.Clear();
  npLayoutStop(data);
  EXPECT_TRUE(capture.Has("No layout is running"));
}

TEST_F(NPlayoutLiveTest, APinTheUserMovesStaysWhereItIsPut) {
  std::vector<NPnode*> pins = Ring(150);
  ASSERT_TRUE(npLayoutStart(kNPlayoutFR, 3000, false, data));
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (pins[0]->translate.x == 0 && std::chrono::steady_clock::now() < until) npMailboxDrain(data);
  // The move below means something only while rounds are still arriving.
  ASSERT_TRUE(npLayoutRunning());
  pins[7]->translate = {12, -3, 4};
  ASSERT_TRUE(DrainUntilEnded());
  // Exact equality: later rounds must not write to this pin at all, not even a rounded copy of its
  // place.
  EXPECT_EQ(pins[7]->translate.x, 12);
  EXPECT_EQ(pins[7]->translate.y, -3);
  EXPECT_EQ(pins[7]->translate.z, 4);
  // Its neighbours were drawn towards where it is held.
  float near = npDistance(&pins[6]->translate.x, &pins[7]->translate.x);
  // Pin 6 is one link away from pin 7, while pin 75 is 68 links away, nearly halfway round the
  // ring.
  float far = npDistance(&pins[75]->translate.x, &pins[7]->translate.x);
  EXPECT_LT(near, far);
}

TEST_F(NPlayoutLiveTest, DeletedPinsAndANewSceneNeitherCrashNorMoveStrangers) {
  std::vector<NPnode*> pins = Ring(150);
  ASSERT_TRUE(npLayoutStart(kNPlayoutFR, 1000000, false, data));
  npMailboxDrain(data);
  // Deleted between drains, while the graph thread still works with all 150. With two thirds of
  // them gone the layout has to give up by itself, as nothing here stops it.
  for (int i = 0; i < 100; i++) npNodeDelete(pins[static_cast<size_t>(i)], data);
  // New pins take the place of the deleted ones; the layout must not touch them.
  NPnode* stranger = npNodeNew(kNodePin, nullptr, data);
  stranger->translate = {1, 2, 3};
  ASSERT_TRUE(DrainUntilEnded());
  EXPECT_TRUE(capture.HasPrefix("warn 7704 - layout fr stopped: 100 of its 150 pins are gone"));
  EXPECT_EQ(stranger->translate.x, 1);
  EXPECT_EQ(stranger->translate.z, 3);
}

TEST_F(NPlayoutLiveTest, ANewLayoutReplacesTheRunningOne) {
  std::vector<NPnode*> pins = Ring(100);
  ASSERT_TRUE(npLayoutStart(kNPlayoutFR, 1000000, false, data));
  // Starts without stopping the first, which has to make way: its million rounds would keep the
  // drain below waiting.
  ASSERT_TRUE(npLayoutStart(kNPlayoutSphere, 0, false, data));
  ASSERT_TRUE(DrainUntilEnded());
  // Lets in whatever the graph thread still held, so a late round of the first layout would
  // disturb the sphere checked below.
  Settle();
  EXPECT_TRUE(capture.HasPrefix("Layout sphere done: 100 pins"));
  // On a sphere about the middle of the packing: all at one distance from the centre.
  NPfloatXYZ c{0, 0, 0};
  for (NPnode* p : pins) {
    // Dividing by the 100 pins while adding gives their mean, taken as the centre. It is only near
    // the true one, hence the tolerance of five percent of the radius.
    c.x += p->translate.x / 100;
    c.y += p->translate.y / 100;
    c.z += p->translate.z / 100;
  }
  float r0 = npDistance(&pins[0]->translate.x, &c.x);
  for (NPnode* p : pins) EXPECT_NEAR(npDistance(&p->translate.x, &c.x), r0, 0.05f * r0);
}

TEST_F(NPlayoutLiveTest, MeasuresComeBackThroughTheMailbox) {
  std::vector<NPnode*> pins = npScenePins(npKarateClub(), data);
  ASSERT_TRUE(npMetricStart(kNPmetricPageRank, kNPmapSize, data));
  // Asked for while the first may still be running. Unlike a new layout, a second measure does not
  // replace the first; both must report and both must leave their item in the tag.
  ASSERT_TRUE(npMetricStart(kNPmetricLouvain, kNPmapColor, data));
  Settle();
  EXPECT_TRUE(capture.HasPrefix("Metric pagerank: 34 pins, "));
  EXPECT_TRUE(capture.HasPrefix("Community louvain: "));
  // Links point from the lower number to the higher: the last member gathers most.
  EXPECT_NE(std::strstr(pins[33]->tag->title, "p33 | pagerank: 0.2"), nullptr) << pins[33]->tag->title;
  EXPECT_NE(std::strstr(pins[33]->tag->title, " | community: "), nullptr);
}

TEST_F(NPlayoutLiveTest, NothingToLayOutOrMeasureIsSaid) {
  EXPECT_FALSE(npLayoutStart(kNPlayoutFR, 0, false, data));
  EXPECT_TRUE(capture.Has("warn 7701 - layout fr: no pins to lay out"));
  EXPECT_FALSE(npMetricStart(kNPmetricDegree, kNPmapTagOnly, data));
  EXPECT_TRUE(capture.Has("warn 7713 - metric degree: no pins to measure"));
  // The limit is per component, and a ring is a single one, so one pin too many is refused at the
  // start and no work is queued.
  npScenePins(npRing(kNPlayoutKKMax + 1), data);
  EXPECT_FALSE(npLayoutStart(kNPlayoutKK, 0, false, data));
  EXPECT_TRUE(capture.HasPrefix("err 7702 - layout kk: a component of 3001 pins"));
}

TEST_F(NPlayoutLiveTest, ConsoleWordsAndTheirMistakes) {
  npScenePins(npTwoCliques(4), data);
  NPconsole& console = data->io.gl.hud.console;
  // Two cliques of 4 have 2 * 6 + 1 = 13 links. Degrees are 3, or 4 at the two joined pins, and
  // every coreness is 3. Split at the joining link, the modularity is 12/13 - 2 * (13/26)^2 =
  // 0.42. The last case shows that a refused line is quoted up to 20 characters.
  struct {
    const char* line;
    const char* reply;  // a prefix of a post
  } const cases[] = {
      {"layout tree", "Layout tree started: 8 pins, 13 links"},
      {"layout kk 200", "Layout kk started: 8 pins, 13 links"},
      {"layout", "Unknown: layout, try: layout fr|drl"},
      {"layout spring", "Unknown: layout spring, try: "},
      {"layout fr 0", "Unknown: layout fr 0, try: "},
      {"layout fr 12x", "Unknown: layout fr 12x, try: "},
      {"layout fr 10 20", "Unknown: layout fr 10 20, try:"},
      {"metric degree size", "Metric degree: 8 pins, 3 to 4, onto size in "},
      {"metric coreness", "Metric coreness: 8 pins, 3 to 3 in "},
      {"metric betweenness color", "Metric betweenness (exact): 8 pins"},
      {"metric louvain", "Unknown: metric louvain, try: metric degree|"},
      {"metric degree shape", "Unknown: metric degree sh"},
      {"community leiden color", "Community leiden: 2 communities, modularity 0.4"},
      {"community louvain size", "Unknown: community louvain si, try: community louvain|leiden [color]"},
  };
  for (const auto& c : cases) {
    // Without this, the reply to an earlier line could satisfy a later case.
    capture.Clear();
    std::snprintf(console.input, sizeof console.input, "%s", c.line);
    npConsoleCommand(&console, data);
    Settle();
    // Settle is enough for a measure; a layout may need more drains, and it has to end before the
    // next line. For a refused line this returns at once.
    DrainUntilEnded();
    EXPECT_TRUE(capture.HasPrefix(c.reply)) << c.line;
  }
}

TEST_F(NPlayoutLiveTest, ResultsSavedWithASetComeBackTheSame) {
  NPtempDir dir;
  std::snprintf(data->io.csvPath, sizeof data->io.csvPath, "%s/", dir.path().c_str());
  std::vector<NPnode*> pins = npScenePins(npKarateClub(), data);
  // Size, colour and place are each set by a different run, so the saved set has to carry all
  // three along with the tags.
  ASSERT_TRUE(npMetricRunNow(kNPmetricPageRank, kNPmapSize, data));
  ASSERT_TRUE(npMetricRunNow(kNPmetricLouvain, kNPmapColor, data));
  ASSERT_TRUE(npLayoutRunNow(kNPlayoutFR, 0, false, data));
  std::vector<std::string> titles;
  // Whole copies, as the loaded scene is compared with them after data has been replaced.
  std::vector<NPnode> before;
  for (NPnode* p : pins) {
    titles.push_back(p->tag->title);
    before.push_back(*p);
  }
  ASSERT_GT(npSaveFileSet("graphset", data), 0);

  // Loading into a fresh scene, so whatever is found there came from the files.
  data = npNewTestData();
  std::snprintf(data->io.csvPath, sizeof data->io.csvPath, "%s/", dir.path().c_str());
  ASSERT_EQ(npLoadFileSet("graphset", data), 1);
  int found = 0;
  // Node ids need not be the same after loading. Pins are found by table 900 and matched by record
  // id, which is the vertex number plus 1.
  for (int id = 1; id <= npLastNodeID(); id++) {
    NPnode* n = data->map.nodeID[id];
    if (!n || n->type != kNodePin || n->tableID != 900) continue;
    size_t v = static_cast<size_t>(n->recordID - 1);
    ASSERT_LT(v, titles.size());
    EXPECT_EQ(std::string(n->tag->title), titles[v]);
    // The node table keeps six significant digits.
    EXPECT_NEAR(n->translate.x, before[v].translate.x, 1e-5 * (1 + std::fabs(before[v].translate.x)));
    // Six significant digits put a scale from 1 to below 10 off by at most 0.000005, within this
    // tolerance.
    EXPECT_NEAR(n->scale.x, before[v].scale.x, 1e-5);
    // Four bytes, so alpha has to survive as well.
    EXPECT_EQ(std::memcmp(&n->color, &before[v].color, 4), 0);
    found++;
  }
  // Also makes sure that the loop compared something: a load that brought no pins would otherwise
  // pass.
  EXPECT_EQ(found, 34);
}

TEST(NPlayoutCommandLine, RenderLaysOutTheOpenedFilesFirst) {
  NPtempDir dir;
  std::string edges = "source,target\n";
  // The file names pins only through its links. In a tree each vertex is an end of some link, so
  // 14 rows give all 15 pins.
  for (auto [a, b] : npBinaryTree(15).edges) edges += "n" + std::to_string(a) + ",n" + std::to_string(b) + "\n";
  std::string csv = dir.Write("edges.csv", edges);
  std::string png = dir / "tree.png";
  NPproc kelp({"--render", png, "--size", "320x240", "-f", csv, "--layout", "tree"});
  EXPECT_EQ(kelp.Wait(120), 0) << kelp.Out();
  EXPECT_NE(kelp.Out().find("Layout tree done: 15 pins, 14 links in "), std::string::npos) << kelp.Out();
  // Shows that the picture was written; its contents are not examined.
  FILE* f = std::fopen(png.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  std::fclose(f);

  NPproc wrong({"--render", png, "-f", csv, "--layout", "spring"});
  // An unknown layout name must end the program with an error code and list the accepted words.
  EXPECT_NE(wrong.Wait(120), 0);
  EXPECT_NE(wrong.Out().find("err 3238 - flag '--layout' expects fr, drl, kk, sphere, grid, tree or auto"),
            std::string::npos);
}

}  // namespace
