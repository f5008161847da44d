// The on-screen command console record.
#pragma once
#include <cstdint>

constexpr int kNPconsoleInputMax = 4096;
constexpr int kNPconsoleLineMax = 40;
constexpr int kNPconsoleCharPerLine = 80;

enum NPconsoleMode {
  kNPconsoleMessage = 0,
  kNPconsoleCmd = 1,
  kNPconsoleTag = 2,
  kNPconsoleEdit = 3,
  kNPconsoleMenu = 4
};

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
  int cursorRow, cursorColumn;  // cursor within the wrapped input, for the HUD
  int size;
};

void npInitConsole(NPconsole* console);

// The command console's entry points; the typed-command grammar arrives with
// the console itself, until then these keep the record consistent only.
void npConsoleCmd(NPconsole* console, void* dataRef);
void npConsoleKey(int key, int keyKind, void* dataRef);
void npConsoleExecute(NPconsole* console, void* dataRef);
void npConsoleEndCommand(NPconsole* console, void* dataRef);
void npConsoleRedraw(NPconsole* console, void* dataRef);
