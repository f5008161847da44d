// Finding nodes by the text of their tags.
#pragma once

struct NPdata;

// Whether title holds text, ASCII letters matching in either case and every
// other byte as it is. A match starts and ends on code point boundaries, so
// part of a multi-byte character never matches; empty text matches nothing.
bool npTextContains(const char* title, const char* text);

// Selects every node of the user's trees whose tag title contains text,
// in place of the selection, makes the one with the lowest ID current and
// the camera's target, and says how many matched. With no match nothing
// changes. Returns the matches.
int npFindNodes(const char* text, NPdata* dataRef);

// Makes the next (dir 1) or previous (dir -1) match of the last search in
// ID order current, wrapping at either end, and says which of how many it
// is. Returns its position from 1, or 0 when nothing matches.
int npFindStep(int dir, NPdata* dataRef);
