// The on-screen console: the command console, the text-tag editor and the
// hand-over to the database menu. All of it runs on the window thread.
#pragma once
#include <cstdint>

struct NPdata;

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
  int size;
};

void npInitConsole(NPconsole* console);

// Opens the console: the tag editor when the Text Tag tool is active, else
// the command console.
void npConsoleCmd(NPconsole* console, NPdata* dataRef);
// Clears the console and posts the header of its mode.
void npConsoleMenu(NPconsole* console, NPdata* dataRef);
// A key while the console is open: kind 5 for characters, 7 for the arrows
// (123 left, 124 right, 125 down, 126 up).
void npConsoleKey(int key, int keyKind, NPdata* dataRef);
// Runs the input line: the tag commit in the tag editor, else the commands.
void npConsoleExecute(NPconsole* console, NPdata* dataRef);
void npConsoleEndCommand(NPconsole* console, NPdata* dataRef);
// Composes the input rows and the cursor position; in the tag editor the
// current node's tag follows the input.
void npConsoleRedraw(NPconsole* console, NPdata* dataRef);

// Applies the command grammar to the input line (npconsolecmd.cpp).
void npConsoleCommand(NPconsole* console, NPdata* dataRef);


// The database menu (mode 4) is the database console's; these are the only
// places where the console enters it and hands it keys.
void npConsoleMenuOpen(NPconsole* console, NPdata* dataRef);
void npConsoleMenuKey(int key, int keyKind, NPconsole* console, NPdata* dataRef);
