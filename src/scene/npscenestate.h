// The scene's records in the context beyond the node itself: the text tags
// of nodes, the record tags loaded from tag tables, and the last search.
#pragma once
#include <cstdint>

struct NPnode;

constexpr int kNPtagTitleMax = 333;
constexpr int kNPtagDescMax = 8;
constexpr int kNPtagMax = 2097151;
constexpr int kNPscreenTagMax = 16383;

// The title is held in a buffer sized to its text (at most kNPtagTitleMax
// characters), so millions of short "id: n" labels stay small; change it
// through npTagSetTitle.
struct NPtag {
  int tableID;
  int recordID;
  char* title;
  char desc[kNPtagDescMax + 1];
  int titleSize;  // characters in the title
  int recordInt;  // copied from the record tag
  int linkStart;
  int linkEnd;
  int visibleLength;
  int layoutA;    // 2
  int layoutB;    // 1
  float layoutScale;  // 1.0
  float boxWidth;
  float boxHeight;
  uint8_t color[4];
  uint8_t boxColor[4];
  uint8_t lineColor[4];
  int titleCap;   // bytes allocated for title
};

struct NPrecordTag {
  int id;
  int recordID;
  int tableID;
  char title[kNPtagTitleMax + 1];
  char desc[kNPtagDescMax + 1];
  int titleSize;
  int recordInt;
  int size;  // 372
};

struct NPtags {
  NPnode** screenList;  // kNPscreenTagMax entries, refilled each frame
  int screenCount;
  NPrecordTag** recordList;  // kNPnodeMax entries
  int recordCount;
  void* recordIndex;  // first tag of each (record ID, table ID), for constant-time matching
  int indexedCount;   // recordList entries already entered in recordIndex
  // Changes to the record tags (added, handed out for change, cleared), so
  // that labels given since a count are known to be current while it stays.
  unsigned recordChanges;
  // The node load under way: its first node ID (0 for none) and the change
  // count when it began.
  int loadFirstID;
  unsigned loadChanges;
};

// The legend: what the colours and sizes of the scene's pins stand for, set
// by whoever maps a column onto them (an import, a graph measure) and drawn
// on the HUD (scene/nplegend.h). Plain arrays, as the context is a plain
// record.
constexpr int kNPlegendNameMax = 63;
constexpr int kNPlegendCategoryMax = 64;  // kept; the HUD draws the first 20
constexpr int kNPlegendRampStops = 8;

enum NPlegendColor : uint8_t { kNPlegendColorNone, kNPlegendColorRamp, kNPlegendColorCategories };

struct NPlegendCategory {
  char name[kNPlegendNameMax + 1];
  uint8_t color[3];
  int count;  // pins in it, 0 when not counted
};

struct NPlegend {
  uint8_t show;  // the user's switch (legend on|off, F2)
  NPlegendColor colorKind;
  char colorColumn[kNPlegendNameMax + 1];
  // A ramp: its ends in the column's units and the colours along it,
  // lowest first.
  double colorMin;
  double colorMax;
  uint8_t ramp[kNPlegendRampStops][3];
  int rampStops;
  // Categories in the order their colours were given; beyond the kept ones
  // (or beyond the palette) the rest are counted, and share restColor.
  NPlegendCategory category[kNPlegendCategoryMax];
  int categoryCount;
  int categoriesMore;
  uint8_t restColor[3];
  // Size: the column and the scales its ends were given.
  char sizeColumn[kNPlegendNameMax + 1];
  double sizeMin;
  double sizeMax;
  float scaleMin;
  float scaleMax;
};

// The last search by tag text: its text and the match that is current, by
// node ID. Steps look the matches up again, so deleted or relabelled nodes
// drop out on their own.
struct NPfind {
  char text[kNPtagTitleMax + 1];  // empty before the first search
  int currentID;
};
