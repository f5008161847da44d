// Text tags: a node's label, and the record tags loaded from tag tables.
#pragma once
#include <cstdint>

struct NPdata;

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

void npInitTags(NPtags* tags);  // ends the process when the lists cannot be allocated
void npFreeTagIndex(NPtags* tags);
void npInitTagValues(NPtag* tag);
NPtag* npAllocTag();
void npFreeTag(NPtag* tag);
void npTagSetTitle(NPtag* tag, const char* text);
NPrecordTag* npNewTag(NPdata* dataRef);
void npTagListAdd(NPrecordTag* recordTag, NPdata* dataRef);
// The first record tag of (recordID, tableID), the one nodes show, or null.
NPrecordTag* npGetRecordTag(int recordID, int tableID, NPdata* dataRef);
void npSetNodeTag(NPnode* node, NPdata* dataRef);
// The node shows the "record: n" title of a record no tag table has named.
bool npHasPlaceholderTitle(const NPnode* node);
void npUpdateTagText(NPtag* tag);
// Labels every node from the record tags, on up to threads threads; the
// nodes from ID labelledFrom on (when above 0) are known to be labelled
// already and are only counted.
void npSyncTags(NPdata* dataRef, int threads = 1, int labelledFrom = 0);
// A node load labels every node it makes as it makes it, so the sync at its
// end need not label them again. npTagsLoadBegins marks the start of one;
// npTagsLoadLabelled gives the first ID of the nodes it made, or 0 when the
// record tags changed since it began (their labels may be out of date) or no
// load was marked. The mark is used up.
void npTagsLoadBegins(NPdata* dataRef);
int npTagsLoadLabelled(NPdata* dataRef);
// The record tag of the node's record takes the node's tag title (a new
// record tag when the list has none), so a later sync keeps the title.
void npRecordTagPut(const NPnode* node, NPdata* dataRef);
// Frees every record tag; nodes keep their titles until the next sync.
void npClearRecordTags(NPdata* dataRef);
// Visible part of a title (the text of a link, or the whole title).
int npTagVisibleText(const NPtag* tag, char* dst, int dstSize);

// One tag table row, "number,record,table,"title","description"" and a line
// feed, title and description cut at their limits and a quote inside them
// doubled so the row reads back whole. At most kNPtagRowMax characters and
// a NUL go to dst; returns the characters written.
constexpr int kNPtagRowMax = 3 * 12 + 2 * (kNPtagTitleMax + kNPtagDescMax) + 8;
int npTagRow(char* dst, int number, int recordID, int tableID, const char* title, const char* desc);
