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
  char line[kNPconsoleLineMax][kNPconsoleCharPerLine + 1];
  char input[kNPconsoleInputMax + 1];
  int inputLength;
  int cursor;
  uint8_t visible;     // an input line is shown
  int inputSelected;   // the whole input is selected
  int cursorRow, cursorColumn;  // cursor within the input rows, for the HUD
  char inputRow[kNPconsoleInputRows][kNPconsoleCharPerLine + 1];
  int inputRowCount;
  void* menu;  // the database menu list
  int page;    // page of the database menu
  uint8_t undoOpen;  // the tag editor's typing is an open undo step
  int size;
};
