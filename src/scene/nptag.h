// Text tags: a node's label, and the record tags loaded from tag tables.
#pragma once
#include "scene/npscenestate.h"
#include <cstdint>

struct NPdata;

struct NPnode;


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
