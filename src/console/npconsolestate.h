// The console record of the context: the message ring and the input line.
#pragma once
#include <cstdint>

constexpr int kNPconsoleInputMax = 4096;
constexpr int kNPconsoleLineMax = 40;
constexpr int kNPconsoleCharPerLine = 80;
// The longest line a user can type; the last byte of input holds the NUL.
constexpr int kNPconsoleTypeMax = kNPconsoleInputMax - 2;
// Rows the wrapped input needs at most: ">" and 79 characters, then 80 a row,
// plus the record line of the tag editor.
constexpr int kNPconsoleInputRows = 2 + (kNPconsoleTypeMax + 1 + kNPconsoleCharPerLine - 1) / kNPconsoleCharPerLine;
// A row holds kNPconsoleCharPerLine cells of UTF-8, up to four bytes each.
constexpr int kNPconsoleRowBytes = 4 * kNPconsoleCharPerLine + 1;
constexpr int kNPconsoleReplyQuote = 20;  // characters of a line quoted in a reply

enum NPconsoleMode {
  kNPconsoleMessage = 0,
  kNPconsoleCmd = 1,
  kNPconsoleTag = 2,
  kNPconsoleEdit = 3,
  kNPconsoleMenu = 4
};

// The message ring (line, lineIndex) is filled by the message drain and
// holds what was posted; the input rows are composed by npConsoleRedraw from
// the input. The HUD shows the input rows under the newest messages.
struct NPconsole {
  int mode;
  int level;
  int lineIndex;  // ring index of the newest line
  char line[kNPconsoleLineMax][kNPconsoleRowBytes];
  char input[kNPconsoleInputMax + 1];
  int inputLength;
  int cursor;  // byte offset, always at the start of a character
  uint8_t visible;     // an input line is shown
  int inputSelected;   // the whole input is selected
  int cursorRow, cursorColumn;  // cursor within the input rows in cells, for the HUD
  char inputRow[kNPconsoleInputRows][kNPconsoleRowBytes];
  int inputRowCount;
  void* menu;  // the database menu list
  int page;    // page of the database menu
  int size;
};
