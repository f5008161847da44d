// Parsers shared by every table reader, and the file-kind table.
//
// The cursor parsers read text that ends with a NUL: they stop at it and never
// step over it, so a reader whose block is NUL-terminated cannot run past the
// block whatever the bytes are. The loader terminates every run of rows it
// hands out.
#pragma once

struct NPdata;

// File categories of npGetFileType.
enum NPfileCategory {
  kNPfileUnknown = 0,
  kNPfileExecutable = 1,
  kNPfileSource = 2,
  kNPfileImage = 3,
  kNPfileCSV = 4,
  kNPfileText = 5,
  kNPfileMarkup = 6,
  kNPfileModel = 7,
  kNPfileAudio = 8,
  kNPfileVideo = 10
};

constexpr int kNPformatCSV = 13;

// One integer field; fast paths for "0" and "1", then letters and one comma
// after the number are skipped.
int npCSVtoInt(const char** cursor);
// One float field, correctly rounded; fast paths for 0 and 1 written as
// "0", "0.000000", "1", "1.0" directly followed by a comma. One comma after
// the number is skipped.
float npCSVtoFloat(const char** cursor);
int npStrToInt(const char* text);

// The same readers with their most common cases ("0," and "1,", and the
// writer's "0.000000," and "1.000000,") inlined for the node row reader.
inline int npCSVtoIntQuick(const char** cursor) {
  const char* p = *cursor;
  if ((p[0] == '0' || p[0] == '1') && p[1] == ',') {
    *cursor = p + 2;
    return p[0] - '0';
  }
  return npCSVtoInt(cursor);
}
inline float npCSVtoFloatQuick(const char** cursor) {
  const char* p = *cursor;
  if ((p[0] == '0' || p[0] == '1') && p[1] == '.' && p[2] == '0' && p[3] == '0' && p[4] == '0' &&
      p[5] == '0' && p[6] == '0' && p[7] == '0' && p[8] == ',') {
    *cursor = p + 9;
    return p[0] == '0' ? 0.0f : 1.0f;
  }
  return npCSVtoFloat(cursor);
}
float npStrToFloat(const char* text);

// Copies one text field of at most limit characters into dst (which holds
// limit + 1) and moves the cursor past the field and its comma. A quoted
// field may hold commas and line breaks (stored as carriage returns).
int npCSVstrncpy(char* dst, const char** cursor, int limit);
// The same for a tag table's title and description, whose quotes inside are
// doubled: a doubled quote reads as one. Files written before that keep
// reading as they did: a lone quote inside stays, and a doubled one before
// the next quoted field ends the field after one quote.
int npCSVtagText(char* dst, const char** cursor, int limit);
// Where the quoted tag field whose text starts at from ends: the index of its
// closing quote, or -1 when it does not close before length (or, unless the
// text is whole, when more text is needed to tell). The text goes to dst
// (limit characters and a NUL) when it is given; *copied gets its length.
int npTagQuotedEnd(const char* text, int from, int length, bool whole, char* dst, int limit, int* copied);
// A fresh copy (free() it); an empty text for null; null when out of memory.
char* npNewStrcpy(const char* text, NPdata* dataRef);

inline bool npIsLineEnd(char c) { return c == '\n' || c == '\r'; }
const char* npSkipWhite(const char* text, int length);
// Length of the first line including its line end ("\r\n" counts two).
int npLineLength(const char* text, int length);
// Position of the last CR or LF before position, or 0.
int npLastLineEnd(const char* text, int position);
int npFieldLength(const char* text);
bool npIsNumber(const char* text, int length);
int npParseRange(int* low, int* high, const char* text, int length);

// Format code of a path by its extension (case-insensitive); the category is
// stored in *category.
int npGetFileType(int* category, const char* path, NPdata* dataRef);

// Internal helpers the loader shares with its tests.
// End of the row that starts at text (index of its last character, the line
// feed), honouring quoted fields; -1 when the row does not end before length.
int npRowEnd(const char* text, int length);
// In a row that cannot end before length because a quoted field never
// closes: the index of the first line end after that field's opening quote
// (the row is taken to end there), else -1.
int npUnclosedQuoteEnd(const char* text, int length);
// Index of the last line end of the last whole row in text, or -1. Quoted
// fields are honoured when quoted is true (tag tables).
int npLastRowEnd(const char* text, int length, bool quoted);
