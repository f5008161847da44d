// Keyboard: modifier bookkeeping, layout-neutral key indexes, the command
// table and routing to the console.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "console/npconsole.h"
#include "core/npdata.h"
#include "input/npctrl.h"
#include "input/npkey.h"
#include "platform/nposkeys.h"
#include "render/nphud.h"
#include "scene/npundo.h"

namespace {

// Key indexes of the characters, by character code; -1 for none.
struct NPcharIndex {
  const char* chars;
  int index;
};

const NPcharIndex kNPcharIndex[] = {
    {"aA", 0},  {"sS", 1},  {"dD", 2},  {"fF", 3},  {"hH", 4},  {"gG", 5},   {"zZ", 6},   {"xX", 7},
    {"cC", 8},  {"vV", 9},  {"bB", 11}, {"qQ", 12}, {"wW", 13}, {"eE", 14},  {"rR", 15},  {"yY", 16},
    {"tT", 17}, {"1!", 18}, {"2@", 19}, {"3#", 20}, {"4$", 21}, {"6^", 22},  {"5%", 23},  {"=+", 24},
    {"9(", 25}, {"7&", 26}, {"-_", 27}, {"8*", 28}, {"0)", 29}, {"]}", 30},  {"oO", 31},  {"uU", 32},
    {"[{", 33}, {"iI", 34}, {"pP", 35}, {"\r", 36}, {"lL", 37}, {"jJ", 38},  {"'\"", 39}, {"kK", 40},
    {";:", 41}, {"\\|", 42}, {",<", 43}, {"/?", 44}, {"nN", 45}, {"mM", 46}, {".>", 47},  {"\t", 48},
    {" ", 49},  {"`~", 50}, {"\x7f", 51}, {"\b", 52}, {"\x1b", 53},
};

struct NPcharTable {
  int index[256];
  NPcharTable() {
    for (int& i : index) i = -1;
    for (const NPcharIndex& e : kNPcharIndex)
      for (const char* c = e.chars; *c; c++) index[static_cast<unsigned char>(*c)] = e.index;
  }
};

const NPcharTable kNPcharTable;

// freeglut special key codes to key indexes, with the names the key help uses.
struct NPspecialKey {
  int code;
  int index;
  const char* name;
};

const NPspecialKey kNPspecialKeys[] = {
    {1, 122, "F1"},       {2, 120, "F2"},        {3, 99, "F3"},       {4, 118, "F4"},
    {5, 96, "F5"},        {6, 97, "F6"},         {7, 98, "F7"},       {8, 100, "F8"},
    {100, 123, "Left"},   {101, 126, "Up"},      {102, 124, "Right"}, {103, 125, "Down"},
    {104, 116, "PageUp"}, {105, 121, "PageDown"}, {106, 115, "Home"}, {107, 119, "End"},
};

int npSpecialIndex(int key) {
  for (const NPspecialKey& s : kNPspecialKeys)
    if (s.code == key) return s.index;
  return -1;
}

// Characters that print as nothing, or as themselves too plainly to read.
struct NPcharName {
  char c;
  const char* name;
};

const NPcharName kNPcharNames[] = {
    {'\r', "Enter"}, {'\t', "Tab"},    {' ', "Space"}, {'\x7f', "Delete"},
    {'\b', "Backspace"}, {'\x1b', "Esc"}, {'`', "`"},
};

struct NPbinding {
  int index;
  int press;
  int release;
};

const NPbinding kNPbindings[] = {
    {0, kNPcmdMoveXMinus, kNPcmdMoveXMinusOff},  // A
    {2, kNPcmdMoveXPlus, kNPcmdMoveXPlusOff},    // D
    {1, kNPcmdMoveYMinus, kNPcmdMoveYMinusOff},  // S
    {13, kNPcmdMoveYPlus, kNPcmdMoveYPlusOff},   // W
    {12, kNPcmdMoveZMinus, kNPcmdMoveZMinusOff}, // Q
    {14, kNPcmdMoveZPlus, kNPcmdMoveZPlusOff},   // E
    {6, kNPcmdScaleRate, kNPcmdScaleStop},       // Z
    {7, kNPcmdAxes, 0},                          // X
    {8, kNPcmdCameraMode, 0},                    // C
    {5, kNPcmdGridMode, 0},                      // G
    {48, kNPcmdPinMode, 0},                      // Tab
    {45, kNPcmdNew, 0},                          // N
    {51, kNPcmdDelete, 0},                       // Delete
    {52, kNPcmdDelete, 0},                       // Backspace
    {46, kNPcmdHUDLevel, 0},                     // M
    {3, kNPcmdFreeze, 0},                        // F
    {4, kNPcmdHide, 0},                          // H
    {9, kNPcmdTextureNext, 0},                   // V
    {11, kNPcmdBackground, 0},                   // B
    {15, kNPcmdRatio, 0},                        // R
    {16, kNPcmdSegments, 0},                     // Y
    {17, kNPcmdToolNext, 0},                     // T
    {31, kNPcmdGeometryNext, 0},                 // O
    {38, kNPcmdTopoNext, 0},                     // J
    {34, kNPcmdTagMode, 0},                      // I
    {32, kNPcmdOpenLink, 0},                     // U
    {35, kNPcmdChannelFiles, 0},                 // P
    {37, kNPcmdFileOpen, 0},                     // L
    {40, kNPcmdSaveStamped, 0},                  // K
    {18, kNPcmdSet1, 0},                         // 1
    {19, kNPcmdSet2, 0},                         // 2
    {20, kNPcmdSet3, 0},                         // 3
    {21, kNPcmdSelectHint, 0},                   // 4
    {23, kNPcmdFileViz, 0},                      // 5
    {22, kNPcmdGitViz, 0},                       // 6
    {26, kNPcmdTestGrid, 0},                     // 7
    {28, kNPcmdAlphaMode, 0},                    // 8
    {25, kNPcmdAlphaDown, 0},                    // 9
    {29, kNPcmdAlphaUp, 0},                      // 0
    {24, kNPcmdColorNext, 0},                    // =
    {27, kNPcmdColorPrevious, 0},                // -
    {33, kNPcmdSetLow, 0},                       // [
    {30, kNPcmdSetHigh, 0},                      // ]
    {41, kNPcmdDatabaseUpdate, 0},               // ;
    {44, kNPcmdDatabase, 0},                     // /
    {43, kNPcmdChannelPrevious, 0},              // ,
    {47, kNPcmdChannelNext, 0},                  // .
    {42, kNPcmdSubsample, 0},                    // backslash
    {49, kNPcmdPause, 0},                        // Space
    {50, kNPcmdSelectAll, 0},                    // grave accent
    {36, kNPcmdConsole, 0},                      // Enter
    {53, kNPcmdFullscreen, 0},                   // Esc
    {122, kNPcmdKeyHelp, 0},                     // F1
    {120, kNPcmdLegend, 0},                      // F2
    {99, kNPcmdLabels, 0},                       // F3
    {118, kNPcmdScreenshot, 0},                  // F4
    {96, kNPcmdCapture, 0},                      // F5
    {97, kNPcmdFindNext, 0},                     // F6
    {124, kNPcmdNext, kNPcmdNextOff},            // right arrow
    {123, kNPcmdPrevious, kNPcmdPreviousOff},    // left arrow
    {126, kNPcmdChild, kNPcmdChildOff},          // up arrow
    {125, kNPcmdParent, kNPcmdParentOff},        // down arrow
    {115, kNPcmdFrame, 0},                       // Home
    {119, kNPcmdLayoutStop, 0},                  // End
};

// Keys whose press with shift issues a command of its own; the key map
// holds the unshifted one.
const NPbinding kNPshiftBindings[] = {
    {51, kNPcmdDeleteSelected, 0},  // Shift+Delete
};

int npShiftCommand(int index) {
  for (const NPbinding& b : kNPshiftBindings)
    if (b.index == index) return b.press;
  return 0;
}

bool npIsHoldToMove(int command) { return command >= kNPcmdMoveXPlus && command <= kNPcmdScaleStop; }

void npModifiers(int key, int event, NPkey& k) {
  if (event == kNPkeyUp && !k.toolkitLocks) {
    if (key == 16) k.modShiftLeft = k.modShiftRight = 0;
    if (key == 17) k.modCtrlLeft = k.modCtrlRight = 0;
    if (key == 18) k.modAltLeft = k.modAltRight = 0;
    if (key == 20) k.modCapsLock = !k.modCapsLock;
  }
  if (event == kNPspecialDown || event == kNPspecialUp) {
    uint8_t on = event == kNPspecialDown;
    switch (key) {
      case kNPkeyShiftLeft: k.modShiftLeft = on; break;
      case kNPkeyShiftRight: k.modShiftRight = on; break;
      case kNPkeyCtrlLeft: k.modCtrlLeft = on; break;
      case kNPkeyCtrlRight: k.modCtrlRight = on; break;
      case kNPkeyAltLeft: k.modAltLeft = on; break;
      case kNPkeyAltRight: k.modAltRight = on; break;
      default: break;
    }
  }
  k.modShift = k.modShiftLeft || k.modShiftRight;
  k.modCtrl = k.modCtrlLeft || k.modCtrlRight;
  k.modAlt = k.modAltLeft || k.modAltRight;
  k.upperCase = k.modShift != k.modCapsLock;
}

// A release issues its command with the alt state of its press, so that a
// motion started with alt is also stopped when alt went up first.
void npRelease(int index, NPdata* data) {
  NPkey& k = data->io.key;
  uint8_t alt = k.modAlt;
  bool moving = false;
  if (index >= 0 && index < kNPkeyIndexMax && k.held[index]) {
    k.modAlt = k.heldAlt[index];
    k.held[index] = 0;
    moving = npIsHoldToMove(k.map[1][index]);
  }
  npKeyCommand(index, 3, data);
  k.modAlt = alt;
  // The motion its press started is over: the move is one step.
  if (moving) npUndoEnd(data);
}

void npGameKey(int index, int event, NPdata* data) {
  NPkey& k = data->io.key;
  bool press = event == kNPkeyDown || event == kNPspecialDown;
  if (!press) {
    npRelease(index, data);
    return;
  }
  if (index < 0) return;
  // The toolkit repeats a held key: motion goes on as it is, and the key
  // help does not flicker on and off.
  int command = k.map[1][index];
  if (k.held[index] && (npIsHoldToMove(command) || command == kNPcmdKeyHelp)) return;
  k.held[index] = 1;
  k.heldAlt[index] = k.modAlt;
  // A motion key moves its nodes until its release, which closes the step.
  npUndoBegin(data);
  if (int shifted = k.modShift ? npShiftCommand(index) : 0)
    npCtrlCommand(shifted, data);
  else
    npKeyCommand(index, 1, data);
  if (!npIsHoldToMove(command)) npUndoEnd(data);
}

void npConsoleRoute(int key, int index, int event, NPdata* data) {
  bool release = event == kNPkeyUp || event == kNPspecialUp;
  // A key pressed before the console opened still stops what it started.
  if (release) {
    if (index >= 0 && data->io.key.held[index]) npRelease(index, data);
    return;
  }
  if (event == kNPkeyDown)
    npConsoleKey(key, kNPconsoleKeyChar, data);
  else if (index >= 123 && index <= 126)  // the arrows' key indexes are the console's arrow codes
    npConsoleKey(index, kNPconsoleKeyArrow, data);
}

// Reads what only the window system knows before an event is handled.
void npToolkitState(NPdata* data) {
  int caps = npKeyStateCapsLock();
  if (caps >= 0) {
    data->io.key.modCapsLock = static_cast<uint8_t>(caps);
    data->io.key.toolkitLocks = 1;
  }
}

// Key names by key index, made once from the two tables above.
struct NPkeyNames {
  char name[kNPkeyIndexMax][12] = {};
  NPkeyNames() {
    for (const NPcharIndex& e : kNPcharIndex) {
      char* dst = name[e.index];
      dst[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(e.chars[0])));
      for (const NPcharName& n : kNPcharNames)
        if (n.c == e.chars[0]) std::snprintf(dst, sizeof name[0], "%s", n.name);
    }
    for (const NPspecialKey& s : kNPspecialKeys) std::snprintf(name[s.index], sizeof name[0], "%s", s.name);
  }
};

const NPkeyNames kNPkeyNames;

}  // namespace

const char* npKeyName(int keyIndex) {
  if (keyIndex < 0 || keyIndex >= kNPkeyIndexMax) return "";
  return kNPkeyNames.name[keyIndex];
}

const char* npKeyHelpText(NPdata* dataRef) {
  static std::string text;
  const NPkey& k = dataRef->io.key;
  char line[160];
  text = "Keys (F1 hides them)\n";
  // The bindings' order groups the keys; the commands come from the live map.
  for (const NPbinding& b : kNPbindings) {
    int command = k.map[1][b.index];
    if (!command) continue;
    std::snprintf(line, sizeof line, "  %-9s %s%s\n", npKeyName(b.index), npCmdName(command),
                  k.map[3][b.index] ? " (hold)" : "");
    text += line;
  }
  text += "  Ctrl+Z    undo\n";
  text += "  Ctrl+Shift+Z redo\n";
  text += "  Ctrl+Q    quit\n";
  text += "Tools (T, Shift+T, the wheel)\n";
  for (int tool = 1; tool < kNPtoolCount; tool++) {
    std::string name = npToolName(tool);
    name.erase(name.find_last_not_of(' ') + 1);
    std::snprintf(line, sizeof line, "  %2d %-9s %s\n", tool, name.c_str(), npToolHint(tool));
    text += line;
  }
  text += "Console commands: Enter, then 'help'\n";
  return text.c_str();
}

int npKeyToIndex(int key, int table) {
  if (table == kNPkeyTableChar) return (key >= 0 && key < 256) ? kNPcharTable.index[key] : -1;
  if (table == kNPkeyTableSpecial) return npSpecialIndex(key);
  return -1;
}

void npKeyCommand(int keyIndex, int row, NPdata* dataRef) {
  if (keyIndex < 0 || keyIndex >= kNPkeyMapSize || row < 0 || row >= kNPkeyMapRows) return;
  int command = dataRef->io.key.map[row][keyIndex];
  if (command) npCtrlCommand(command, dataRef);
}

void npKeyEvent(int key, int x, int y, int event, int modifiers, NPdata* dataRef) {
  (void)x;
  (void)y;
  (void)modifiers;
  NPdata* data = dataRef;
  npModifiers(key, event, data->io.key);
  // Ctrl+Q quits, console open or not; the toolkit hands it over as the
  // control character 17.
  if (event == kNPkeyDown && key == kNPkeyCtrlQ && data->io.key.modCtrl) {
    npCtrlCommand(kNPcmdExit, data);
    return;
  }
  // Ctrl+Z and Ctrl+Shift+Z, but not while a tag is typed: its text is
  // one step, undone once the editor closes.
  if (event == kNPkeyDown && key == kNPkeyCtrlZ && data->io.key.modCtrl &&
      data->io.gl.hud.console.mode != kNPconsoleTag && data->io.gl.hud.console.mode != kNPconsoleMenu) {
    if (data->io.key.modShift)
      npRedo(data);
    else
      npUndo(data);
    return;
  }
  int table = (event == kNPkeyDown || event == kNPkeyUp) ? kNPkeyTableChar : kNPkeyTableSpecial;
  int index = npKeyToIndex(key, table);
  if (data->io.gl.hud.console.mode != kNPconsoleMessage)
    npConsoleRoute(key, index, event, data);
  else
    npGameKey(index, event, data);
}

void npInitKeyMap(NPdata* dataRef) {
  NPkey& k = dataRef->io.key;
  std::memset(&k, 0, sizeof(k));
  for (const NPbinding& b : kNPbindings) {
    k.map[1][b.index] = b.press;
    k.map[3][b.index] = b.release;
  }
  k.size = sizeof(NPkey);
}

void npKeyDown(unsigned char key, int x, int y) {
  NPdata* data = npGetDataRef();
  npToolkitState(data);
  npKeyEvent(key, x, y, kNPkeyDown, 0, data);
}

void npKeyUp(unsigned char key, int x, int y) {
  NPdata* data = npGetDataRef();
  // Auto-repeat sends a release while the key is still held: skip it, and
  // the press that follows counts as a repeat.
  if (npKeyStateIsDown(key, false) == 1) return;
  npToolkitState(data);
  npKeyEvent(key, x, y, kNPkeyUp, 0, data);
}

void npSpecialDown(int key, int x, int y) {
  NPdata* data = npGetDataRef();
  npToolkitState(data);
  npKeyEvent(key, x, y, kNPspecialDown, 0, data);
}

void npSpecialUp(int key, int x, int y) {
  NPdata* data = npGetDataRef();
  if (npKeyStateIsDown(key, true) == 1) return;
  npToolkitState(data);
  npKeyEvent(key, x, y, kNPspecialUp, 0, data);
}
