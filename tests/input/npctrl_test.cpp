// Control commands: node property cases, view settings, selection, modes,
// motion with its release rule, and the test scene.
#include <climits>
#include <functional>
#include <string>

#include "input/npctrl.h"
#include "input/npinputtest.h"
#include "io/csv/npcsvload.h"
#include "io/csv/npnodewrite.h"
#include "scene/nprelink.h"
#include "scene/npselect.h"
#include "scene/nptree.h"
#include "support/npquiet.h"

namespace {

// Sends control command codes to npCtrlCommand and checks what they leave behind: fields of the
// active node, settings in data, the scene tree and the posted messages. Run carries the modifier
// flags, and ActivePin supplies a node for commands that work on the active one. The two table
// tests replace data for each row so that rows stay independent, while the other tests let state
// build up from one command to the next, so the order of their steps matters. An NPmsgCapture has
// to exist before the command whose post it checks.
class NPctrlTest : public NPinputTest {
 protected:
  // A user root pin, made the active node.
  NPnode* ActivePin() {
    // A null parent makes the pin a root of its own. In a fresh scene it lands at root index 4,
    // behind the four fixed roots.
    NPnode* pin = npNodeNew(kNodePin, nullptr, data);
    npSelectNode(pin, data);
    return pin;
  }
  // The commands read shift and alt from data->io.key and not from arguments, so the flags are set
  // before the call. They are cleared afterwards so that a shifted step cannot change the meaning
  // of the next plain one.
  void Run(int command, bool shift = false, bool alt = false) {
    data->io.key.modShift = shift;
    data->io.key.modAlt = alt;
    npCtrlCommand(command, data);
    data->io.key.modShift = 0;
    data->io.key.modAlt = 0;
  }
  // Indexes 0 to 3 are the fixed roots, with the main camera at 1 and the grid at 2. User trees
  // start at 4, so Root(4) is the first tree a test adds to a fresh scene.
  NPnode* Root(int i) { return data->map.node[i]; }
};

TEST_F(NPctrlTest, RefusedBeforeInitialisation) {
  gNPinitialized = false;
  NPnode* pin = ActivePin();
  NPmsgCapture capture;
  // The refusal is printed to stdout and not posted, so both channels are watched: the error text
  // must appear in the output while the message capture stays empty and the pin keeps its colour
  // index.
  testing::internal::CaptureStdout();
  npCtrlCommand(kNPcmdColorNext, data);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("err 6238 -  npCtrlCommand called before initialized\n"), std::string::npos);
  EXPECT_TRUE(capture.posts().empty());
  EXPECT_EQ(pin->colorIndex, 0);
}

// One row of the node table. An empty setup is skipped, but check is called without a test, so
// each row has to supply one; calling an empty std::function would throw.
struct NodeCase {
  const char* name;
  int command;
  bool shift;
  // Setup also receives the scene data, because some rows depend on settings outside the node,
  // such as the enabled axes or the number of loaded textures.
  std::function<void(NPnode*, NPdata*)> setup;
  std::function<void(const NPnode*)> check;
  const char* message;  // null when the command posts nothing
};

TEST_F(NPctrlTest, NodePropertyCommands) {
  const NodeCase cases[] = {
      {"color next wraps 19 to 0", kNPcmdColorNext, false,
       [](NPnode* n, NPdata*) {
         // The palette indexes run from 0 to 19, so one step past 19 gives 0. Alpha starts at the
         // odd value 77 to show that a colour step rewrites red, green and blue but leaves alpha
         // as it was.
         n->colorIndex = 19;
         n->color.a = 77;
       },
       [](const NPnode* n) {
         EXPECT_EQ(n->colorIndex, 0);
         EXPECT_EQ(n->color.r, 50);
         EXPECT_EQ(n->color.g, 101);
         EXPECT_EQ(n->color.b, 101);
         EXPECT_EQ(n->color.a, 77);
       },
       "color index:    0 RGB:  50 101 101"},
      {"color previous wraps 0 to 19", kNPcmdColorPrevious, false, [](NPnode* n, NPdata*) { n->colorIndex = 0; },
       [](const NPnode* n) {
         // Stepping back from 0 has to land on the last palette entry, 19, and not on -1, which
         // would index before the palette.
         EXPECT_EQ(n->colorIndex, 19);
         EXPECT_EQ(n->color.r, 255);
       },
       "color index:   19 RGB: 255 255 255"},
      {"alpha up clamps at 255", kNPcmdAlphaUp, false, [](NPnode* n, NPdata*) { n->color.a = 250; },
       [](const NPnode* n) { EXPECT_EQ(n->color.a, 255); }, "alpha: 255"},
      {"alpha up steps by 10", kNPcmdAlphaUp, false, [](NPnode* n, NPdata*) { n->color.a = 100; },
       [](const NPnode* n) { EXPECT_EQ(n->color.a, 110); }, "alpha: 110"},
      {"alpha down clamps at 0", kNPcmdAlphaDown, false, [](NPnode* n, NPdata*) { n->color.a = 5; },
       [](const NPnode* n) { EXPECT_EQ(n->color.a, 0); }, "alpha: 0"},
      {"ratio up clamps at 1", kNPcmdRatio, false, [](NPnode* n, NPdata*) { n->ratio = 0.995f; },
       [](const NPnode* n) { EXPECT_FLOAT_EQ(n->ratio, 1.0f); }, "ratio: 1.000000"},
      {"ratio down clamps at 0.01", kNPcmdRatio, true, [](NPnode* n, NPdata*) { n->ratio = 0.012f; },
       [](const NPnode* n) { EXPECT_FLOAT_EQ(n->ratio, 0.01f); }, "ratio: 0.010000"},
      {"topo next wraps 8 to cube", kNPcmdTopoNext, false, [](NPnode* n, NPdata*) { n->topo = 8; },
       [](const NPnode* n) {
         // The topo cycle runs from 1 to 8 and leaves out 0, so 8 plus one becomes 1. The step
         // also brings geometry and the tag offset into line with the new topo.
         EXPECT_EQ(n->topo, 1);
         EXPECT_EQ(n->geometry, 1);
         EXPECT_FLOAT_EQ(n->tagOffset.z, 1.0f);
       },
       "topo: 1 cube"},
      {"topo previous wraps 1 to grid", kNPcmdTopoPrevious, false, [](NPnode* n, NPdata*) { n->topo = 1; },
       [](const NPnode* n) {
         // The same cycle backwards: 1 minus one would be 0, which is not part of it, so the
         // result is 8. Geometry follows to 13, which shows that the topo and geometry numbers are
         // not the same in general.
         EXPECT_EQ(n->topo, 8);
         EXPECT_EQ(n->geometry, 13);
       },
       "topo: 8 grid"},
      {"topo of a plot is locked", kNPcmdTopoNext, false, [](NPnode* n, NPdata*) { n->topo = 11; },
       [](const NPnode* n) { EXPECT_EQ(n->topo, 11); }, "topo: link is Locked!"},
      {"shift topo steps the facet 6 to 1", kNPcmdTopoNext, true,
       [](NPnode* n, NPdata*) {
         // With shift the topo command steps the facet and leaves topo alone. Facets run from 1 to
         // 6, so 6 plus one comes back to 1.
         n->topo = 1;
         n->facet = 6;
       },
       [](const NPnode* n) {
         EXPECT_EQ(n->facet, 1);
         EXPECT_EQ(n->topo, 1);
       },
       "facet: 1"},
      {"geometry previous wraps 0 to 16", kNPcmdGeometryPrevious, false, [](NPnode* n, NPdata*) { n->geometry = 0; },
       [](const NPnode* n) {
         // Stepping back from 0 goes to 16, although the forward cycle runs up to 20, as the next
         // row shows. The two directions are therefore not mirror images at the ends.
         EXPECT_EQ(n->geometry, 16);
         EXPECT_FLOAT_EQ(n->tagOffset.z, 5.5f);
       },
       "geometry: 16"},
      {"geometry next without models wraps 20 to 0", kNPcmdGeometryNext, false,
       [](NPnode* n, NPdata*) {
         // With no models loaded, 20 is the last geometry and the next step gives 0. The texture
         // is preset to 3 to show that this geometry step also sets textureID back to 0.
         n->geometry = 20;
         n->textureID = 3;
       },
       [](const NPnode* n) {
         EXPECT_EQ(n->geometry, 0);
         EXPECT_EQ(n->textureID, 0);
       },
       "geometry: 0"},
      {"geometry next to a torus moves the tag beside it", kNPcmdGeometryNext, false,
       [](NPnode* n, NPdata*) { n->geometry = 5; },
       [](const NPnode* n) {
         // Geometry 5 steps to 6, and the tag offset moves from above the shape to its side: y
         // becomes 1.5 and z becomes 0.
         EXPECT_EQ(n->geometry, 6);
         EXPECT_FLOAT_EQ(n->tagOffset.y, 1.5f);
         EXPECT_FLOAT_EQ(n->tagOffset.z, 0.0f);
       },
       "geometry: 6"},
      {"shift geometry below 0 without models gives 20", kNPcmdGeometryNext, true,
       [](NPnode* n, NPdata*) { n->geometry = 0; }, [](const NPnode* n) { EXPECT_EQ(n->geometry, 20); },
       "geometry: 20"},
      {"tag mode wraps 2 to 0", kNPcmdTagMode, false, [](NPnode* n, NPdata*) { n->tagMode = 2; },
       [](const NPnode* n) { EXPECT_EQ(n->tagMode, 0); }, "tag mode: 0"},
      {"hide of a hidden node shows it", kNPcmdHide, false, [](NPnode* n, NPdata*) { n->hide = 1; },
       [](const NPnode* n) { EXPECT_EQ(n->hide, 0); }, "Un-Hide"},
      {"hide", kNPcmdHide, false, nullptr, [](const NPnode* n) { EXPECT_EQ(n->hide, 1); }, "Hide"},
      {"freeze", kNPcmdFreeze, false, nullptr, [](const NPnode* n) { EXPECT_EQ(n->freeze, 1); }, "freeze"},
      {"set lower limit on every axis", kNPcmdSetLow, false,
       [](NPnode* n, NPdata*) { n->translate = {1, 2, 3}; },
       [](const NPnode* n) {
         // The three trigger flags are summed, so a total of 3 means that each axis was switched
         // on. The limit itself is copied from the node's position, here y = 2.
         EXPECT_EQ(n->triggerLo.x + n->triggerLo.y + n->triggerLo.z, 3);
         EXPECT_FLOAT_EQ(n->setLo.y, 2.0f);
       },
       "Set Lower Limit x: 1.000000   y: 2.000000   z: 3.000000   "},
      {"set upper limit on the x axis only", kNPcmdSetHigh, false,
       [](NPnode* n, NPdata* d) {
         // Only axes that are switched on take a limit. With y and z off, x gets 4 from the
         // position, triggerHi.y stays 0 and the message lists x alone.
         n->translate = {4, 5, 6};
         d->io.axisY = d->io.axisZ = 0;
       },
       [](const NPnode* n) {
         EXPECT_EQ(n->triggerHi.x, 1);
         EXPECT_EQ(n->triggerHi.y, 0);
         EXPECT_FLOAT_EQ(n->setHi.x, 4.0f);
       },
       "Set Upper Limit x: 4.000000   "},
      {"shift set lower limit turns it off", kNPcmdSetLow, true, nullptr,
       [](const NPnode* n) { EXPECT_EQ(n->triggerLo.z, 0); }, "Set Lower Limit OFF"},
      {"clear limits", kNPcmdClearLimits, false, [](NPnode* n, NPdata*) { n->triggerHi = {1, 1, 1}; },
       [](const NPnode* n) {
         EXPECT_EQ(n->triggerHi.x + n->triggerHi.y + n->triggerHi.z, 0);
         EXPECT_EQ(n->triggerLo.z, 0);
       },
       "Clear Limits"},
      {"shift segments stop at 0", kNPcmdSegments, true, nullptr,
       [](const NPnode* n) {
         // Shift steps segments down on each axis separately. X and y end at 15 while z ends at 0,
         // because the count is held there and never turns negative.
         EXPECT_EQ(n->segments.x, 15);
         EXPECT_EQ(n->segments.z, 0);
       },
       "segments x: 15   y: 15   z: 0"},
      {"line width wraps 5 to 0", kNPcmdLineWidth, false, [](NPnode* n, NPdata*) { n->lineWidth = 5; },
       [](const NPnode* n) { EXPECT_FLOAT_EQ(n->lineWidth, 0.0f); }, nullptr},
      {"shift shader wraps 0 to 6", kNPcmdShader, true, nullptr,
       [](const NPnode* n) { EXPECT_EQ(n->shader, 6); }, nullptr},
      {"texture next wraps past the loaded count", kNPcmdTextureNext, false,
       [](NPnode* n, NPdata* d) {
         // Texture IDs run from 0 up to and including the loaded count, so a count of 3 allows
         // four values. That is why 3 steps on to 0 here, and why the next row steps back from 0
         // to 3.
         d->io.textureCount = 3;
         n->textureID = 3;
       },
       [](const NPnode* n) { EXPECT_EQ(n->textureID, 0); }, "textureID: 0"},
      {"texture previous wraps 0 to the loaded count", kNPcmdTexturePrevious, false,
       [](NPnode*, NPdata* d) { d->io.textureCount = 3; }, [](const NPnode* n) { EXPECT_EQ(n->textureID, 3); },
       "textureID: 3"},
      {"channel step without channels gives 0", kNPcmdChannelNext, false, nullptr,
       [](const NPnode* n) { EXPECT_EQ(n->chInputID, 0); }, "channel: 0"},
  };
  for (const NodeCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row gets new scene data, since setups change shared settings such as the axes and
    // textureCount, which would otherwise leak into later rows.
    data = npNewTestData();
    NPnode* pin = ActivePin();
    // Setup comes after the pin is created and made active, so the values it writes are the ones
    // the command finds.
    if (c.setup) c.setup(pin, data);
    // Capture starts only now, so that nothing posted while the pin was created, selected and set
    // up can satisfy or spoil the message check below.
    NPmsgCapture capture;
    Run(c.command, c.shift);
    c.check(pin);
    if (c.message) {
      // A failure prints the last post, which is usually the message with the wrong value. The
      // empty case is handled first because back() on an empty list is undefined.
      EXPECT_TRUE(capture.Has(c.message)) << (capture.posts().empty() ? "" : capture.posts().back().text);
    } else {
      // A row without a message demands silence: a single post fails it.
      EXPECT_TRUE(capture.posts().empty());
    }
  }
}

// One row of the table for commands that act on the scene data instead of a node. Here check may
// be empty as well as setup, for commands that are judged by their message alone.
struct GlobalCase {
  const char* name;
  int command;
  bool shift;
  std::function<void(NPdata*)> setup;
  std::function<void(const NPdata*)> check;
  const char* message;
};

TEST_F(NPctrlTest, ViewCommands) {
  const GlobalCase cases[] = {
      {"background to white", kNPcmdBackground, false, nullptr,
       [](const NPdata* d) {
         // The row has no setup, so it relies on fresh data starting with the black background;
         // the command toggles the flag and then fills in the matching colour.
         EXPECT_EQ(d->io.whiteBackground, 1);
         EXPECT_FLOAT_EQ(d->io.backgroundRGBA.g, 1.0f);
       },
       "Background White"},
      {"background back to black, alpha 0", kNPcmdBackground, false, [](NPdata* d) { d->io.whiteBackground = 1; },
       [](const NPdata* d) {
         // Toggling back has to reset alpha to 0 together with the colour, so both are checked.
         EXPECT_EQ(d->io.whiteBackground, 0);
         EXPECT_FLOAT_EQ(d->io.backgroundRGBA.r, 0.0f);
         EXPECT_FLOAT_EQ(d->io.backgroundRGBA.a, 0.0f);
       },
       "Background Black"},
      {"alpha mode wraps 3 to 0", kNPcmdAlphaMode, false, [](NPdata* d) { d->io.gl.alphaMode = 3; },
       [](const NPdata* d) { EXPECT_EQ(d->io.gl.alphaMode, 0); }, "alpha mode: 0 Transparency OFF"},
      {"alpha mode 1 to additive", kNPcmdAlphaMode, false, [](NPdata* d) { d->io.gl.alphaMode = 1; },
       [](const NPdata* d) { EXPECT_EQ(d->io.gl.alphaMode, 2); }, "alpha mode: 2 Transparency Additive"},
      {"subsample 1 halved stays 1", kNPcmdSubsample, true, [](NPdata* d) { d->io.gl.subsample = 1; },
       [](const NPdata* d) { EXPECT_EQ(d->io.gl.subsample, 1); }, "subsample nodes: 1"},
      {"subsample 4096 doubled stays 4096", kNPcmdSubsample, false, [](NPdata* d) { d->io.gl.subsample = 4096; },
       [](const NPdata* d) { EXPECT_EQ(d->io.gl.subsample, 4096); }, "subsample nodes: 4096"},
      {"subsample doubles", kNPcmdSubsample, false, [](NPdata* d) { d->io.gl.subsample = 3; },
       [](const NPdata* d) { EXPECT_EQ(d->io.gl.subsample, 6); }, "subsample nodes: 6"},
      {"normalize past 2 turns off", kNPcmdNormalize, false, [](NPdata* d) { d->io.gl.normalizeMode = 2; },
       [](const NPdata* d) { EXPECT_EQ(d->io.gl.normalizeMode, 0); }, "Disable Normalize: no rescaling"},
      {"normalize from 0 turns on", kNPcmdNormalize, false, [](NPdata* d) { d->io.gl.normalizeMode = 0; },
       [](const NPdata* d) { EXPECT_EQ(d->io.gl.normalizeMode, 1); }, "Enable Normalize: rescale normals"},
      {"shade mode wraps 2 to 1", kNPcmdShadeMode, false, [](NPdata* d) { d->io.gl.shadeModel = 2; },
       [](const NPdata* d) { EXPECT_EQ(d->io.gl.shadeModel, 1); }, "shader mode: 1"},
      {"HUD level wraps 3 to 0", kNPcmdHUDLevel, false, [](NPdata* d) { d->io.gl.hud.console.level = 3; },
       [](const NPdata* d) { EXPECT_EQ(d->io.gl.hud.console.level, 0); }, nullptr},
      {"screenshot request", kNPcmdScreenshot, false, nullptr,
       [](const NPdata* d) { EXPECT_EQ(d->io.gl.screenGrab, 1); }, nullptr},
      {"pause toggles on", kNPcmdPause, false, nullptr, [](const NPdata* d) { EXPECT_EQ(d->io.ch.paused, 1); },
       "pause: 1"},
      {"pause toggles off", kNPcmdPause, false, [](NPdata* d) { d->io.ch.paused = 1; },
       [](const NPdata* d) { EXPECT_EQ(d->io.ch.paused, 0); }, "pause: 0"},
      {"select hint", kNPcmdSelectHint, false, nullptr, nullptr, "Oops... Select ALL now '~' Tilda key"},
      {"web viz", kNPcmdWebViz, false, nullptr, nullptr, "WebViz not yet implemented"},
  };
  for (const GlobalCase& c : cases) {
    SCOPED_TRACE(c.name);
    data = npNewTestData();
    if (c.setup) c.setup(data);
    NPmsgCapture capture;
    Run(c.command, c.shift);
    if (c.check) c.check(data);
    // Unlike in the node table, a null message here makes no claim at all: the command may post or
    // stay silent.
    if (c.message) {
      EXPECT_TRUE(capture.Has(c.message));
    }
  }
}

// Tools run from 1 to 18. Shift reverses the next command, so 1 goes back to 18 and skips 0; the
// plain step then wraps 18 to 1, and the previous command gives 18 again.
TEST_F(NPctrlTest, ToolCyclingSkipsToolZero) {
  data->io.mouse.tool = 1;
  Run(kNPcmdToolNext, true);
  EXPECT_EQ(data->io.mouse.tool, 18);
  Run(kNPcmdToolNext);
  EXPECT_EQ(data->io.mouse.tool, 1);
  Run(kNPcmdToolPrevious);
  EXPECT_EQ(data->io.mouse.tool, 18);
}

TEST_F(NPctrlTest, AxesCycleReturnsAfterFiveSteps) {
  NPmsgCapture capture;
  for (int i = 0; i < 5; i++) Run(kNPcmdAxes);
  std::vector<std::string> seen;
  // rfind with position 0 is a prefix test. Filtering on it keeps other posts out, so the
  // comparison covers just the order of the axes messages.
  for (const NPpost& p : capture.posts())
    if (p.text.rfind("axes: ", 0) == 0) seen.push_back(p.text);
  EXPECT_EQ(seen, (std::vector<std::string>{"axes: XY", "axes: X", "axes: Y", "axes: Z", "axes: XYZ"}));
  EXPECT_TRUE(data->io.axisX && data->io.axisY && data->io.axisZ);
  // Any other combination goes back to all three.
  data->io.axisX = 0;
  data->io.axisY = 1;
  data->io.axisZ = 1;
  Run(kNPcmdAxes);
  EXPECT_TRUE(data->io.axisX && data->io.axisY && data->io.axisZ);
}

// A press sets a rate, and a release clears it only if the rate still points in that key's
// direction. This lets overlapping key presses hand over without a stop.
TEST_F(NPctrlTest, MotionPressAndReleasePairs) {
  NPnode* pin = ActivePin();
  float a = data->ctrl.nudge;
  // A, then D, then release A: still moving right.
  Run(kNPcmdMoveXMinus);
  EXPECT_FLOAT_EQ(pin->translateRate.x, -a);
  Run(kNPcmdMoveXPlus);
  // The second press has already turned the rate from -a to +a, so the release of the minus key
  // finds a rate that is not its own and leaves it. Only the plus release brings it to 0.
  Run(kNPcmdMoveXMinusOff);
  EXPECT_FLOAT_EQ(pin->translateRate.x, a);
  Run(kNPcmdMoveXPlusOff);
  EXPECT_FLOAT_EQ(pin->translateRate.x, 0.0f);

  // Shift picks nudgeFast as the rate. The release of the opposite key must not stop this motion
  // either, and it is sent without shift to show that the direction decides.
  Run(kNPcmdMoveZPlus, true);
  EXPECT_FLOAT_EQ(pin->translateRate.z, data->ctrl.nudgeFast);
  Run(kNPcmdMoveZMinusOff);
  EXPECT_FLOAT_EQ(pin->translateRate.z, data->ctrl.nudgeFast);

  // Alt turns the move keys into turns, and their releases too.
  Run(kNPcmdMoveXPlus, false, true);
  // The x key with alt drives rotation about y while the x translation rate stays 0. The release
  // needs alt as well, or it would act on the translation rate and the turn would go on.
  EXPECT_FLOAT_EQ(pin->rotateRate.y, a);
  EXPECT_FLOAT_EQ(pin->translateRate.x, 0.0f);
  Run(kNPcmdMoveXPlusOff, false, true);
  EXPECT_FLOAT_EQ(pin->rotateRate.y, 0.0f);
  Run(kNPcmdMoveYPlus, false, true);
  EXPECT_FLOAT_EQ(pin->rotateRate.x, -a);

  // Scale rate on the axes that are on; stop clears all three.
  data->io.axisY = data->io.axisZ = 0;
  Run(kNPcmdScaleRate, true);
  // Shift makes the scale rate negative, so the node shrinks. Y is switched off and keeps a rate
  // of 0.
  EXPECT_FLOAT_EQ(pin->scaleRate.x, -0.003f);
  EXPECT_FLOAT_EQ(pin->scaleRate.y, 0.0f);
  Run(kNPcmdScaleStop);
  EXPECT_FLOAT_EQ(pin->scaleRate.x, 0.0f);
}

// In camera pick mode the navigation commands become turning keys: next turns about y at -nudge,
// child about x at +nudge. The last check on the active node shows that child did not also walk
// down the tree.
TEST_F(NPctrlTest, CameraPickModeTurnsTheCameraWithArrows) {
  NPnode* cam = data->map.currentCam;
  data->io.mouse.pickMode = kNPmodeCamera;
  Run(kNPcmdNext);
  EXPECT_FLOAT_EQ(cam->rotateRate.y, -data->ctrl.nudge);
  Run(kNPcmdNextOff);
  EXPECT_FLOAT_EQ(cam->rotateRate.y, 0.0f);
  Run(kNPcmdChild);
  EXPECT_FLOAT_EQ(cam->rotateRate.x, data->ctrl.nudge);
  EXPECT_EQ(data->map.currentNode, cam);

  // Motion keys leave a pin alone while the pick mode is the camera.
  NPnode* pin = ActivePin();
  Run(kNPcmdMoveYPlus);
  EXPECT_FLOAT_EQ(pin->translateRate.y, 0.0f);
}

TEST_F(NPctrlTest, NodeCommandsApplyToTheSelection) {
  NPnode* a = ActivePin();
  NPnode* b = npNodeNew(kNodePin, nullptr, data);
  NPnode* c = npNodeNew(kNodePin, nullptr, data);
  // The command spreads to the whole selection because the active node is itself part of it. The
  // unselected third pin must stay at 0, and the walk has to leave the first pin active again.
  a->selected = b->selected = 1;
  Run(kNPcmdColorNext);
  EXPECT_EQ(a->colorIndex, 1);
  EXPECT_EQ(b->colorIndex, 1);
  EXPECT_EQ(c->colorIndex, 0);
  EXPECT_EQ(data->map.currentNode, a);

  // An unselected current node takes the command alone.
  a->selected = 0;
  Run(kNPcmdColorNext);
  EXPECT_EQ(a->colorIndex, 2);
  EXPECT_EQ(b->colorIndex, 1);
}

TEST_F(NPctrlTest, SelectionWalkVisitsALinkOnce) {
  NPnode* a = ActivePin();
  NPnode* b = npNodeNew(kNodePin, nullptr, data);
  NPnode* link = npNodeNewLink(a, b, data);
  ASSERT_NE(link, nullptr);
  a->selected = 1;
  data->io.mouse.tool = kNPtoolTag;
  // A colour command is sent on purpose: with the Text Tag tool and a selected active node it
  // steps tag modes instead, which is why the colour index is still 0 further down.
  Run(kNPcmdColorNext);
  // The Text Tag tool steps every node's tag mode, selected or not.
  EXPECT_EQ(a->tagMode, 1);
  EXPECT_EQ(b->tagMode, 1);
  // The link joins two nodes, so a walk over the scene could meet it from either end. A value of 1
  // shows a single visit; a second would have stepped it to 2.
  EXPECT_EQ(link->tagMode, 1);
  // This walk steps 3 to 1 and so passes over 0, unlike the tag mode command, which wraps 2 to 0.
  // Only the select-none command below turns the tags off.
  a->tagMode = 3;
  Run(kNPcmdColorNext);
  EXPECT_EQ(a->tagMode, 1);
  EXPECT_EQ(a->colorIndex, 0);
  Run(kNPcmdSelectNone);
  EXPECT_EQ(a->tagMode, 0);
  EXPECT_EQ(link->tagMode, 0);
}

// With the Hide tool, select none sets visibility by depth: the root and its direct child are
// shown, even though the child started hidden, and the grandchild is hidden. The active node does
// not change.
TEST_F(NPctrlTest, SelectNoneWithHideToolHidesDeepNodes) {
  NPnode* root = ActivePin();
  NPnode* child = npNodeNew(kNodePin, root, data);
  NPnode* grandchild = npNodeNew(kNodePin, child, data);
  child->hide = 1;
  data->io.mouse.tool = kNPtoolHide;
  NPmsgCapture capture;
  Run(kNPcmdSelectNone);
  EXPECT_EQ(root->hide, 0);
  EXPECT_EQ(child->hide, 0);
  EXPECT_EQ(grandchild->hide, 1);
  EXPECT_TRUE(capture.Has("Show ALL Nodes"));
  EXPECT_EQ(data->map.currentNode, root);
}

// Unknown codes take the node path, where the Hide tool shows every node
// of a selection; the exit command is an application command and leaves the scene alone.
TEST_F(NPctrlTest, UnknownCodesTakeTheNodePathExitDoesNot) {
  NPnode* root = ActivePin();
  NPnode* child = npNodeNew(kNodePin, root, data);
  child->hide = 1;
  // Only the root is selected, so the child becoming visible at the end shows that the node path
  // reaches unselected nodes too. The exit command runs first, while the child is still hidden, to
  // prove that it touches nothing.
  root->selected = 1;
  data->io.mouse.tool = kNPtoolHide;
  Run(kNPcmdExit);
  EXPECT_EQ(child->hide, 1);
  Run(4349);
  EXPECT_EQ(child->hide, 0);
  EXPECT_EQ(data->map.currentNode, root);
}

TEST_F(NPctrlTest, SelectAllMessageFollowsTheTool) {
  const struct {
    int tool;
    const char* message;
  } cases[] = {{kNPtoolCombo, "Select ALL"},
               {kNPtoolHide, "Hide ALL nodes with level > 1"},
               {kNPtoolTag, "Toggle ALL Text Tags"}};
  for (const auto& c : cases) {
    data->io.mouse.tool = c.tool;
    // A new capture for each tool keeps the message of an earlier pass from satisfying a later
    // one.
    NPmsgCapture capture;
    Run(kNPcmdSelectAll);
    EXPECT_TRUE(capture.Has(c.message)) << c.message;
  }
}

TEST_F(NPctrlTest, SelectFlagCommands) {
  NPnode* pin = ActivePin();
  Run(kNPcmdSelectOn);
  EXPECT_EQ(pin->selected, 1);
  Run(kNPcmdSelectToggle);
  EXPECT_EQ(pin->selected, 0);
  // The toggle has just left the flag at 0, so it is set by hand; otherwise the off command would
  // have nothing to clear and the check would pass without it.
  pin->selected = 1;
  Run(kNPcmdSelectOff);
  EXPECT_EQ(pin->selected, 0);
}

TEST_F(NPctrlTest, NewBuildsTreesAndChildren) {
  NPmsgCapture capture;
  Run(kNPcmdNew);
  // With no user tree, new builds a root and one child in a single step. The root count goes from
  // 4 to 5, and the root, not the child, becomes active.
  ASSERT_EQ(data->map.nodeRootCount, 5);
  NPnode* first = Root(4);
  EXPECT_EQ(first->childCount, 1);
  EXPECT_EQ(data->map.currentNode, first);
  char expected[64];
  // The id is left-aligned in seven columns, so the expected text needs the same padding to match
  // the post.
  snprintf(expected, sizeof expected, "New pin id: %-7d level: 1", first->id);
  EXPECT_TRUE(capture.Has(expected));

  // A root with children: a new tree; with shift: another child.
  Run(kNPcmdNew);
  EXPECT_EQ(data->map.nodeRootCount, 6);
  EXPECT_EQ(data->map.currentNode, Root(5));
  Run(kNPcmdNew, true);
  EXPECT_EQ(Root(5)->childCount, 2);
  EXPECT_EQ(data->map.currentNode, Root(5));

  // A child pin gets a child of its own; the selection stays.
  NPnode* child = Root(5)->child[0];
  npSelectNode(child, data);
  Run(kNPcmdNew);
  EXPECT_EQ(child->childCount, 1);
  EXPECT_EQ(data->map.currentNode, child);
}

TEST_F(NPctrlTest, NewCameraUnderTheCameraTree) {
  ActivePin();  // with no user tree, new always builds a pin tree
  NPnode* main = Root(1);
  npSelectNode(main, data);
  NPmsgCapture capture;
  Run(kNPcmdNew);
  // The main camera starts with three children, so the new one is at index 3. It becomes the
  // active node, whereas a new child pin leaves the selection where it was.
  ASSERT_EQ(main->childCount, 4);
  NPnode* cam = main->child[3];
  EXPECT_EQ(cam->type, kNodeCamera);
  EXPECT_EQ(data->map.currentNode, cam);
  EXPECT_TRUE(capture.HasPrefix("New camera id: "));
  // From a camera at level 1, the new camera is its sibling.
  Run(kNPcmdNew);
  EXPECT_EQ(main->childCount, 5);
}

TEST_F(NPctrlTest, NextStepsWithWrapAndShiftAccelerates) {
  NPnode* root = ActivePin();
  for (int i = 0; i < 10; i++) npNodeNew(kNodePin, root, data);
  // Stepping works from the parent's childIndex, so it is set to match the child selected next.
  // Previous then wraps from 0 to 9, the last of the ten children.
  root->childIndex = 0;
  npSelectNode(root->child[0], data);
  Run(kNPcmdPrevious);
  EXPECT_EQ(data->map.currentNode, root->child[9]);
  Run(kNPcmdNext);
  EXPECT_EQ(data->map.currentNode, root->child[0]);

  // The stride is the square of the repeat counter: 1, 4, 9. From index 0 this gives 1, then 5,
  // then 14, which is held at 9; a shifted step stops at the end where a plain one wraps.
  Run(kNPcmdNext, true);  // counter 1: +1
  EXPECT_EQ(root->childIndex, 1);
  Run(kNPcmdNext, true);  // counter 2: +4
  EXPECT_EQ(root->childIndex, 5);
  Run(kNPcmdNext, true);  // counter 3: +9, clamped to the last
  EXPECT_EQ(root->childIndex, 9);
  EXPECT_EQ(data->map.currentNode, root->child[9]);
  Run(kNPcmdNext);  // unshifted: counter reset, wraps
  EXPECT_EQ(data->io.key.skipCount, 0);
  EXPECT_EQ(data->map.currentNode, root->child[0]);
}

TEST_F(NPctrlTest, NextStepsThroughUserRoots) {
  NPnode* a = ActivePin();
  npNodeNew(kNodePin, nullptr, data);
  NPnode* c = npNodeNew(kNodePin, nullptr, data);
  // The active pin is the first user root, so previous wraps to the last user root and does not
  // enter the four fixed roots in front of it.
  Run(kNPcmdPrevious);
  EXPECT_EQ(data->map.currentNode, c);
  NPmsgCapture capture;
  Run(kNPcmdNext);
  EXPECT_EQ(data->map.currentNode, a);
  EXPECT_TRUE(capture.HasPrefix("solo    pin  level: 1"));
}

TEST_F(NPctrlTest, ChildAndParentNavigation) {
  // A root without children fails in both directions. Each failure posts its own code, and the
  // plain and shifted parent commands differ, so one capture can serve all three checks.
  NPnode* root = ActivePin();
  NPmsgCapture capture;
  Run(kNPcmdChild);
  EXPECT_TRUE(capture.Has("err 3582 - child node is NULL"));
  Run(kNPcmdParent);
  EXPECT_TRUE(capture.Has("err 3585 - parent node has NULL parent"));
  Run(kNPcmdParent, true);
  EXPECT_TRUE(capture.Has("err 3584 - parent node has NULL parent"));

  NPnode* child = npNodeNew(kNodePin, root, data);
  NPnode* leaf = npNodeNew(kNodePin, child, data);
  // Shift takes a walk to its end: child goes down to the deepest leaf and parent climbs to the
  // root, while the plain command moves a single level.
  Run(kNPcmdChild, true);
  EXPECT_EQ(data->map.currentNode, leaf);
  Run(kNPcmdParent);
  EXPECT_EQ(data->map.currentNode, child);
  npSelectNode(leaf, data);
  Run(kNPcmdParent, true);
  EXPECT_EQ(data->map.currentNode, root);
}

TEST_F(NPctrlTest, CameraModeSelectsAndCyclesCameras) {
  NPnode* main = Root(1);
  ActivePin();
  data->io.mouse.tool = kNPtoolCombo;
  NPmsgCapture capture;
  // The first press only enters the mode: it selects the active camera and changes the tool from
  // Combo to Move. Cycling starts with the next press.
  Run(kNPcmdCameraMode);
  EXPECT_EQ(data->io.mouse.pickMode, kNPmodeCamera);
  EXPECT_EQ(data->io.mouse.tool, kNPtoolMove);
  EXPECT_EQ(data->map.currentNode, main);
  EXPECT_TRUE(capture.Has("mode: Camera"));
  char expected[64];
  snprintf(expected, sizeof expected, "camera id: %d", main->id);
  EXPECT_TRUE(capture.Has(expected));

  // Main camera -> its children in turn -> back to the main camera.
  NPnode* seen[4];
  // The loop variable is a reference to a pointer, so each pass stores the camera reached into the
  // array for the checks below.
  for (NPnode*& s : seen) {
    Run(kNPcmdCameraMode);
    s = data->map.currentNode;
  }
  EXPECT_EQ(seen[0], main->child[0]);
  EXPECT_EQ(seen[1], main->child[1]);
  EXPECT_EQ(seen[2], main->child[2]);
  EXPECT_EQ(seen[3], main);

  // A child camera resets to the view it was built with, whatever the
  // main camera's childIndex says.
  Run(kNPcmdCameraMode);
  ASSERT_EQ(data->map.currentNode, main->child[0]);
  // Index 2 points at a different child from the active one. A reset that trusted it would load
  // the wrong preset, and the expected top view height would not come back.
  main->childIndex = 2;
  main->child[0]->translate = {0, 0, 0};
  Run(kNPcmdCameraMode, true);
  EXPECT_FLOAT_EQ(main->child[0]->translate.z, 571.75f);  // top view
  EXPECT_EQ(data->map.currentNode, main->child[0]);
  // Three presses finish the cycle from the first child: second child, third child, main camera.
  Run(kNPcmdCameraMode);
  Run(kNPcmdCameraMode);
  Run(kNPcmdCameraMode);
  ASSERT_EQ(data->map.currentNode, main);

  // Shift resets the camera to its preset.
  main->translate = {1, 2, 3};
  // Dropping the earlier posts means that the reset message has to come from the command that
  // follows.
  capture.Clear();
  Run(kNPcmdCameraMode, true);
  EXPECT_FLOAT_EQ(main->translate.x, -27.0f);
  snprintf(expected, sizeof expected, "Reset camera id: %d", main->id);
  EXPECT_TRUE(capture.Has(expected));
}

TEST_F(NPctrlTest, GridAndPinModes) {
  NPnode* grid = Root(2);
  NPmsgCapture capture;
  Run(kNPcmdGridMode);
  EXPECT_EQ(data->io.mouse.pickMode, kNPmodeGrid);
  EXPECT_EQ(data->map.currentNode, grid);
  EXPECT_TRUE(capture.Has("mode: Grid"));
  char expected[64];
  snprintf(expected, sizeof expected, "Select root grid id: %d", grid->id);
  Run(kNPcmdGridMode);
  EXPECT_TRUE(capture.Has(expected));

  // No user trees: pin mode falls back to the camera.
  Run(kNPcmdPinMode);
  EXPECT_EQ(data->io.mouse.pickMode, kNPmodePin);
  EXPECT_EQ(data->map.currentNode, data->map.currentCam);

  NPnode* a = npNodeNew(kNodePin, nullptr, data);
  NPnode* b = npNodeNew(kNodePin, nullptr, data);
  // Selecting the pin and then the camera leaves a remembered pin that is neither active nor the
  // first root. Pin mode must return to it, and a fallback to the first user root would fail the
  // check.
  npSelectNode(b, data);
  npSelectNode(data->map.currentCam, data);
  Run(kNPcmdPinMode);  // from a fixed tree: the last active pin
  EXPECT_EQ(data->map.currentNode, b);
  Run(kNPcmdPinMode);  // a root: the next root, wrapping
  EXPECT_EQ(data->map.currentNode, a);
  Run(kNPcmdPinMode, true);
  EXPECT_EQ(data->map.currentNode, b);
}

TEST_F(NPctrlTest, DeleteRemovesTheCurrentTree) {
  ActivePin();
  // Counted after the pin exists, so deleting it must take exactly one node away. With no user
  // tree left, the active node falls back to the camera.
  int before = data->map.nodeCount;
  Run(kNPcmdDelete);
  EXPECT_EQ(data->map.nodeRootCount, 4);
  EXPECT_EQ(data->map.nodeCount, before - 1);
  EXPECT_EQ(data->map.currentNode, data->map.currentCam);
}

TEST_F(NPctrlTest, TestSceneBuildsTheFullGrid) {
  int before = data->map.nodeCount;
  Run(kNPcmdTestGrid, false, true);  // alt: no offset
  // Each grid cell adds nine nodes: one root and the eight pins below it, counted by the checks
  // further down as 1 + 4 + 2 + 1.
  EXPECT_EQ(data->map.nodeCount - before, kNPtestGridX * kNPtestGridY * kNPtestGridZ * 9);
  ASSERT_EQ(data->map.nodeRootCount, 4 + 24576);
  NPnode* first = Root(4);
  EXPECT_FLOAT_EQ(first->translate.x, -80.0f);
  EXPECT_FLOAT_EQ(first->translate.y, -80.0f);
  EXPECT_FLOAT_EQ(first->translate.z, 0.0f);
  // The roots are appended in grid order, so the last one holds the far corner of the grid and the
  // first one the near corner.
  NPnode* last = Root(data->map.nodeRootCount - 1);
  EXPECT_FLOAT_EQ(last->translate.x, 75.0f);
  EXPECT_FLOAT_EQ(last->translate.z, 230.0f);

  // The subtree of eight pins with its colour indexes.
  ASSERT_EQ(first->childCount, 1);
  NPnode* a = first->child[0];
  EXPECT_EQ(a->colorIndex, 14);
  ASSERT_EQ(a->childCount, 4);
  const int bIndex[4] = {1, 14, 1, 2};
  for (int i = 0; i < 4; i++) EXPECT_EQ(a->child[i]->colorIndex, bIndex[i]);
  // Only the last of the four children is followed further; it has two children, and the second of
  // those carries the final pin.
  NPnode* b = a->child[3];
  ASSERT_EQ(b->childCount, 2);
  EXPECT_EQ(b->child[0]->colorIndex, 1);
  EXPECT_EQ(b->child[1]->colorIndex, 3);
  ASSERT_EQ(b->child[1]->childCount, 1);
  EXPECT_EQ(b->child[1]->child[0]->colorIndex, 4);

  // The last root was selected, then camera mode took the active camera.
  EXPECT_EQ(data->map.selectedPinNode, last);
  EXPECT_EQ(data->map.currentNode, data->map.currentCam);
  EXPECT_EQ(data->io.mouse.pickMode, kNPmodeCamera);
}

TEST_F(NPctrlTest, TestSceneOffsetByTheActiveTree) {
  npNodeNew(kNodePin, nullptr, data);
  NPnode* anchor = npNodeNew(kNodePin, nullptr, data);  // root 5, not the first user root
  anchor->translate = {100, 200, 1};
  npSelectNode(anchor, data);
  Run(kNPcmdTestGrid);
  // Two user roots already take indexes 4 and 5, so the grid starts at 6. Its first corner is the
  // plain one plus the anchor's position: -80 + 100 = 20, -80 + 200 = 120 and 0 + 1 = 1.
  EXPECT_FLOAT_EQ(Root(6)->translate.x, 20.0f);
  EXPECT_FLOAT_EQ(Root(6)->translate.y, 120.0f);
  EXPECT_FLOAT_EQ(Root(6)->translate.z, 1.0f);
}

}  // namespace

namespace {

// A table may give any int to these fields; every step command used to
// overflow on the extremes (undefined behaviour, caught by the sanitizer
// build, where the suite stops at the first report).
TEST_F(NPctrlTest, StepCommandsOnExtremeLoadedValues) {
  const int commands[] = {kNPcmdTagMode,      kNPcmdColorNext,       kNPcmdColorPrevious, kNPcmdAlphaUp,
                          kNPcmdAlphaDown,    kNPcmdTextureNext,     kNPcmdTexturePrevious, kNPcmdLineWidth,
                          kNPcmdPointSize,    kNPcmdSegments,        kNPcmdShader,        kNPcmdGeometryNext,
                          kNPcmdGeometryPrevious, kNPcmdTopoNext,    kNPcmdTopoPrevious,  kNPcmdNext,
                          kNPcmdPrevious,     kNPcmdChild,           kNPcmdParent,        kNPcmdRatio,
                          kNPcmdChannelNext,  kNPcmdChannelPrevious, kNPcmdToolNext,      kNPcmdToolPrevious,
                          kNPcmdHUDLevel,     kNPcmdSubsample,       kNPcmdScaleRate};
  for (int extreme : {INT_MAX, INT_MIN}) {
    NPnode* pin = ActivePin();
    // These fields are stepped or used as an index by the commands above, so both ends of the int
    // range are tried on all of them at once.
    for (int* field : {&pin->geometry, &pin->colorIndex, &pin->topo, &pin->tagMode, &pin->shader,
                       &pin->facet, &pin->textureID, &pin->segments.x, &pin->segments.y, &pin->segments.z})
      *field = extreme;
    // What a table says is what the node keeps, whatever the command later does.
    char row[kNPnodeRowMax];
    // The row is written while the length argument is evaluated, and the string is built only
    // afterwards, so it copies a filled buffer of exactly that length.
    std::string text(row, static_cast<size_t>(npWriteNodeRow(row, pin, data)));
    // The original pin is removed before the load, so the node tested afterwards can only come
    // from the table row. The old pointer must not be used from here until it is set again.
    npNodeRemove(true, pin, data);
    {
      NPquietStdout quiet;
      npMapSortClear(data);
      ASSERT_EQ(npLoadMapFile(text.c_str(), static_cast<int>(text.size()), kNPmapNode, data), 1);
    }
    // The loaded pin is appended as the last root. The checks that follow make sure the loader
    // kept the extremes unchanged; a clamped value would leave the commands nothing hard to step.
    pin = data->map.node[data->map.nodeRootCount - 1];
    EXPECT_EQ(pin->geometry, extreme);
    EXPECT_EQ(pin->tagMode, extreme);
    EXPECT_EQ(pin->segments.z, extreme);
    npSelectNode(pin, data);
    NPmsgCapture quietPosts;
    NPquietStdout quiet;
    // Three passes over 27 commands, plain and shifted, make 162 runs for each extreme. Later
    // passes also meet the values that earlier commands left behind.
    for (int pass = 0; pass < 3; pass++)
      for (int command : commands)
        for (bool shift : {false, true}) {
          // The navigation commands in the list can move the active node, so the pin is selected
          // again before each run; otherwise later commands could step some other node.
          npSelectNode(pin, data);
          Run(command, shift);
        }
    // Not overflowing is not enough: the colour index must end within the palette's 0 to 19 and
    // the shader within 0 to 6, wherever the extremes started.
    EXPECT_GE(pin->colorIndex, 0);
    EXPECT_LT(pin->colorIndex, 20);
    EXPECT_GE(pin->shader, 0);
    EXPECT_LE(pin->shader, 6);
  }
}

}  // namespace
