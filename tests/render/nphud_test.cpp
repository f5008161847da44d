// HUD item texts and colours, console layout and the frame-rate tag,
// computed without a GL context.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "input/npmouse.h"
#include "render/nphud.h"
#include "scene/nplegend.h"
#include "scene/npselect.h"
#include "scene/nptree.h"
#include "support/nptest.h"

namespace {

// Checks what the HUD writes into its item nodes and tags, how tall the console gets, and which
// rows the legend yields. The item tests share one path: set the camera, tool, axis flags or mouse
// button in the data tree, call npUpdateHUDItems, then read the children of the HUD root. They
// call it again after each change of input, before looking at the result. The legend test works on
// the map's NPlegend instead and compares the rows that npLegendRows builds from it.
const uint8_t kGreen[4] = {0, 100, 0, 127};
const uint8_t kGrey[4] = {127, 127, 127, 127};
const uint8_t kBlack[4] = {0, 0, 0, 85};
const uint8_t kRed[4] = {255, 0, 0, 200};
const uint8_t kYellow[4] = {255, 255, 0, 220};

// Items are addressed by child index: 5 is the compass, 6 to 9 the values of the current node, 10
// and 11 the mode and tool. Each has two separate colours: Box reads the one in its tag, Outline
// the one of the node itself.
class NPhudTest : public NPdataTest {
 protected:
  NPnode* Item(int k) { return data->map.node[kNProotHUD]->child[k]; }
  std::string Text(int k) { return Item(k)->tag->title; }
  bool Box(int k, const uint8_t* c) { return std::memcmp(Item(k)->tag->boxColor, c, 4) == 0; }
  bool Outline(int k, const uint8_t* c) {
    const NPubyteRGBA& o = Item(k)->color;
    return o.r == c[0] && o.g == c[1] && o.b == c[2] && o.a == c[3];
  }
  // Items 6 to 9 describe the current node, so the pin has to be selected and not just created.
  // The null parent makes it a root, which the coordinate boxes treat differently from a child.
  NPnode* CurrentPin() {
    NPnode* pin = npNodeNew(kNodePin, nullptr, data);
    npSelectNode(pin, data);
    return pin;
  }
};

TEST_F(NPhudTest, CompassSectorsAtTheirBoundaries) {
  struct Case {
    float heading;
    const char* text;
  };
  // Sectors are 45 degrees wide and centred on their direction, and the upper bound belongs to the
  // sector below it: 202.5 (180 + 22.5) is still S, 202.6 is SW. North wraps round zero, from just
  // above 337.5 to 22.5.
  const Case cases[] = {
      {200.0f, "   200.00 S    "}, {202.5f, "   202.50 S    "}, {202.6f, "   202.60 SW   "},
      {22.5f, "    22.50 N    "},  {67.5f, "    67.50 NE   "},  {67.6f, "    67.60 E    "},
      {0.0f, "     0.00 N    "},   {337.5f, "   337.50 NW   "}, {337.6f, "   337.60 N    "},
      {112.6f, "   112.60 SE   "}, {270.0f, "   270.00 W    "},
  };
  NPnode* cam = data->map.currentCam;
  for (const Case& c : cases) {
    cam->rotate.y = c.heading;
    npUpdateHUDItems(data);
    EXPECT_EQ(Text(5), c.text) << c.heading;
  }
  // The item's childIndex selects between two texts for the same angle, compass or plain heading.
  Item(5)->childIndex = 1;
  cam->rotate.y = 200.0f;
  npUpdateHUDItems(data);
  EXPECT_EQ(Text(5), "Heading: 200.00");
}

TEST_F(NPhudTest, SizeToolShowsRatioAndScaleWithAxisBoxes) {
  NPnode* pin = CurrentPin();
  pin->ratio = 0.25f;
  pin->scale = {1, 2, 3};
  data->io.mouse.tool = kNPtoolSize;
  // An axis that is off turns its box black, but its value is still written.
  data->io.axisX = 0;
  npUpdateHUDItems(data);
  EXPECT_EQ(Text(6), "Ratio:     0.25");
  EXPECT_EQ(Text(7), "Scale X:   1.00");
  EXPECT_EQ(Text(9), "Scale Z:   3.00");
  EXPECT_TRUE(Box(6, kGrey));
  EXPECT_TRUE(Box(7, kBlack)) << "axis off";
  EXPECT_TRUE(Box(8, kGreen));

  // Holding the right button swaps the roles: the ratio box goes from grey to green and the Y
  // scale box from green to grey.
  data->io.mouse.buttonR = 1;
  npUpdateHUDItems(data);
  EXPECT_TRUE(Box(6, kGreen));
  EXPECT_TRUE(Box(8, kGrey));
}

TEST_F(NPhudTest, RotateAndCoordLines) {
  NPnode* pin = CurrentPin();
  pin->rotate = {10, 20, 30};
  pin->translate = {1, -2, 3};
  data->io.mouse.tool = kNPtoolRotate;
  npUpdateHUDItems(data);
  EXPECT_EQ(Text(6), "Tilt:     10.00");
  EXPECT_EQ(Text(8), "RotateY:  20.00");
  EXPECT_TRUE(Box(9, kGrey)) << "z on with x and y on, right up";
  // With X and Y both on, Z is left grey; turning Y off hands the second drag direction to Z, so
  // its box goes green.
  data->io.axisY = 0;
  npUpdateHUDItems(data);
  EXPECT_TRUE(Box(9, kGreen));

  // Item 6 shows rotate.x as tilt for childIndex 0 and rotate.z as roll for 1. It stays a rotation
  // under the move tool, while items 7 to 9 change to coordinates.
  Item(6)->childIndex = 1;
  data->io.mouse.tool = kNPtoolMove;
  data->io.axisY = 1;
  npUpdateHUDItems(data);
  EXPECT_EQ(Text(6), "Roll:     30.00");
  EXPECT_EQ(Text(7), "Coord X:   1.00");
  EXPECT_EQ(Text(8), "Coord Y:  -2.00");
  EXPECT_TRUE(Box(8, kGreen)) << "root pin: y on with x on";
  EXPECT_TRUE(Box(9, kGrey)) << "x and y on";

  // The camera shows plain axis colours
  npSelectNode(data->map.currentCam, data);
  data->io.axisZ = 0;
  npUpdateHUDItems(data);
  EXPECT_TRUE(Box(7, kGreen));
  EXPECT_TRUE(Box(9, kBlack));
}

// Coord boxes under the moving tools show which axes a drag will change.
TEST_F(NPhudTest, CoordBoxesByParentAxesAndButton) {
  struct Case {
    const char* name;
    int parentTopo;  // -1: a root
    bool ax, ay, az, right;
    const uint8_t* x;
    const uint8_t* y;
    const uint8_t* z;
  };
  // Green marks an axis the drag moves, grey one that is on but left alone, black one that is off.
  // The right button brings in Z for a cube's child even with its flag off, so that row is green
  // throughout, while a pin's child keeps a black Z.
  const Case cases[] = {
      {"child of a pin", 5, 1, 1, 1, 0, kGreen, kGrey, kGrey},
      {"child of a cube", 1, 1, 1, 1, 0, kGreen, kGreen, kGrey},
      {"cube child, y and z", 1, 0, 1, 1, 0, kBlack, kGreen, kGreen},
      {"cube child, z off, right", 1, 1, 1, 0, 1, kGreen, kGreen, kGreen},
      {"pin child, z off, right", 5, 1, 1, 0, 1, kGreen, kGrey, kBlack},
      {"root, y and z", -1, 0, 1, 1, 0, kBlack, kGreen, kGrey},
      {"root, x and z", -1, 1, 0, 1, 0, kGreen, kBlack, kGreen},
  };
  data->io.mouse.tool = kNPtoolMove;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NPnode* n = npNodeNew(kNodePin, nullptr, data);
    if (c.parentTopo >= 0) {
      // The topology goes on the root, which then becomes the parent; n moves on to the new child,
      // and that is the node selected.
      n->topo = c.parentTopo;
      n = npNodeNew(kNodePin, n, data);
    }
    npSelectNode(n, data);
    data->io.axisX = c.ax;
    data->io.axisY = c.ay;
    data->io.axisZ = c.az;
    data->io.mouse.buttonR = c.right;
    npUpdateHUDItems(data);
    EXPECT_EQ(Text(7).rfind("Coord X:", 0), 0u);
    EXPECT_TRUE(Box(7, c.x));
    EXPECT_TRUE(Box(8, c.y));
    EXPECT_TRUE(Box(9, c.z));
  }
}

TEST_F(NPhudTest, ModeToolAndButtonItems) {
  data->io.mouse.pickMode = kNPmodeCamera;
  npUpdateHUDItems(data);
  EXPECT_EQ(Text(10), "mode: Camera   ");
  EXPECT_TRUE(Outline(10, kRed));
  EXPECT_EQ(Text(11), "tool: Target   ");

  data->io.mouse.pickMode = kNPmodePin;
  data->io.mouse.tool = kNPtoolLink;
  npUpdateHUDItems(data);
  EXPECT_EQ(Text(10), "mode: Pin      ");
  EXPECT_EQ(Text(11), "tool: Link     ");
  EXPECT_EQ(Text(12), "Save Selected  ");
  EXPECT_EQ(Item(12)->tag->boxColor[0], 127);
  EXPECT_EQ(Text(13), "Select Region  ");
  EXPECT_EQ(Text(25), "Text Tag       ");
  EXPECT_TRUE(Outline(15, kYellow));
  EXPECT_TRUE(Outline(16, kGrey));

  // The flag alone changes both the text and the box, whose first channel rises from 127 to 255.
  data->io.saveSelected = 1;
  npUpdateHUDItems(data);
  EXPECT_EQ(Text(12), "Saving.....    ");
  EXPECT_EQ(Item(12)->tag->boxColor[0], 255);
}

TEST_F(NPhudTest, ConsoleLinesAndLayoutByLevel) {
  struct Case {
    int level, mode, lines;
    float height;
  };
  // Height is 15 pixels a line plus 8: 3 lines give 53, 40 give 608. The order of rows matters,
  // since level 0 expects the 608 left by level 3. The mode is passed to npConsoleLinesShown only
  // and not stored in the HUD, so the last row has 40 lines but a height of 23.
  const Case cases[] = {
      {1, 0, 1, 23}, {2, 0, 3, 53}, {3, 0, 40, 608}, {0, 0, 0, 608}, {1, 4, 40, 23},
  };
  NPhud* hud = &data->io.gl.hud;
  data->io.gl.width = 800;
  data->io.gl.height = 600;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    EXPECT_EQ(npConsoleLinesShown(c.level, c.mode), c.lines);
    hud->console.level = c.level;
    npLayoutHUD(data);
    EXPECT_FLOAT_EQ(hud->consoleHeight, c.height) << "level 0 keeps the last height";
  }
  // The position is measured from the window's centre, hence half of 800 and half of 600.
  EXPECT_FLOAT_EQ(hud->consolePosX, hud->consoleX - 400.0f);
  EXPECT_FLOAT_EQ(hud->consolePosY, hud->consoleY - 300.0f);
}

TEST_F(NPhudTest, FrameRateTag) {
  // The rate is the inverse of the frame time, 1 / 0.02 = 50. The box takes 9 pixels for each of
  // the ten characters plus 10, so 100.
  data->io.clock.deltaTime = 0.02;
  npUpdateFPSTag(data);
  EXPECT_STREQ(data->io.gl.hud.fps.title, "FPS: 50.00");
  EXPECT_FLOAT_EQ(data->io.gl.hud.fps.boxWidth, 10 * 9 + 10);
  // A zero frame time has to give a rate of zero, not a division by it.
  data->io.clock.deltaTime = 0.0;
  npUpdateFPSTag(data);
  EXPECT_STREQ(data->io.gl.hud.fps.title, "FPS:  0.00");
}

}  // namespace

namespace {

// Flattens each row to one string, joining the left and right text with a bar only when there is a
// right text.
std::vector<std::string> npLegendTexts(const NPlegend& legend) {
  std::vector<NPlegendRow> rows;
  npLegendRows(legend, &rows);
  std::vector<std::string> texts;
  for (const NPlegendRow& row : rows) texts.push_back(row.text + (row.right.empty() ? "" : " | " + row.right));
  return texts;
}

}  // namespace

// What the legend says for a numeric and a categorical mapping, as an
// import or a graph measure fills it.
TEST_F(NPhudTest, LegendNamesTheColumnItsRangeOrItsCategoriesAndTheSizeScale) {
  NPlegend& legend = data->map.legend;
  EXPECT_TRUE(npLegendTexts(legend).empty());
  EXPECT_FALSE(npLegendVisible(legend));

  const uint8_t ramp[2][3] = {{0, 0, 255}, {255, 0, 0}};
  npLegendSetRamp(legend, "mag", 4.0, 6.4, ramp, 2);
  npLegendSetSize(legend, "stations", 10, 132, 0.5f, 2.0f);
  // The empty string is the ramp row, which has a colour bar and no text; the range follows it as
  // one row with two ends.
  std::vector<std::string> numeric = {"colour: mag", "", "4 | 6.4", "size: stations", "10", "132"};
  EXPECT_EQ(npLegendTexts(legend), numeric);
  std::vector<NPlegendRow> rows;
  npLegendRows(legend, &rows);
  EXPECT_EQ(rows[1].kind, kNPlegendRowRamp);
  EXPECT_FLOAT_EQ(rows[4].scale, 0.5f);
  EXPECT_FLOAT_EQ(rows[5].scale, 2.0f);

  // Categories replace the ramp; the size half stays. Three species, then
  // more than the legend shows and more than it keeps.
  struct Case {
    int categories;
    std::vector<std::string> tail;  // the rows before the size scale's ends
  };
  // The constants can be read off the rows: c19 as last name means 20 are shown, and 54 more out
  // of the maximum plus 10 means 64 are kept. Categories past that maximum are dropped but still
  // counted.
  const Case cases[] = {
      {3, {"virginica (50)", "size: stations"}},
      {kNPlegendShown, {"c19 (20)", "size: stations"}},
      {kNPlegendShown + 1, {"\xe2\x80\xa6 1 more", "size: stations"}},
      {kNPlegendCategoryMax + 10, {"\xe2\x80\xa6 54 more", "size: stations"}},
  };
  for (const Case& c : cases) {
    // This also has to empty the list of the previous round, or the first row below would not be
    // c0 again.
    npLegendSetCategories(legend, "Species");
    for (int i = 0; i < c.categories; i++) {
      const char* iris[] = {"setosa", "versicolor", "virginica"};
      std::string name = c.categories == 3 ? iris[i] : "c" + std::to_string(i);
      const uint8_t color[3] = {static_cast<uint8_t>(i), 1, 2};
      npLegendAddCategory(legend, name.c_str(), color, c.categories == 3 ? 50 : i + 1);
    }
    auto texts = npLegendTexts(legend);
    SCOPED_TRACE(c.categories);
    ASSERT_GE(texts.size(), 5u);
    EXPECT_EQ(texts[0], "colour: Species");
    EXPECT_EQ(texts[1], c.categories == 3 ? "setosa (50)" : "c0 (1)");
    // The last two rows are the ends of the size scale, so this slice holds the last colour row
    // and the size title.
    EXPECT_EQ(std::vector<std::string>(texts.end() - 4, texts.end() - 2), c.tail);
    int swatches = 0;
    // The vector still holds rows from before; npLegendRows must replace them, or the swatch count
    // would grow with each round.
    npLegendRows(legend, &rows);
    for (const NPlegendRow& row : rows) swatches += row.kind == kNPlegendRowCategory;
    EXPECT_EQ(swatches, std::min(c.categories, kNPlegendShown));
    EXPECT_EQ(rows[2].color[0], 1);  // the second category's own colour
  }
  legend.show = 0;
  EXPECT_FALSE(npLegendVisible(legend));
}
