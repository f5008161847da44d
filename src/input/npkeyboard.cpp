// Keyboard: modifier bookkeeping, layout-neutral key indexes, the command
// table and routing to the console.
#include <cstring>

#include "console/npconsole.h"
#include "core/npdata.h"
#include "input/npctrl.h"
#include "input/npkey.h"
#include "platform/nposkeys.h"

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

// freeglut special key codes to key indexes.
int npSpecialIndex(int key) {
  switch (key) {
    case 1: return 122;    // F1
    case 2: return 120;    // F2
    case 3: return 99;     // F3
    case 4: return 118;    // F4
    case 5: return 96;     // F5
    case 6: return 97;     // F6
    case 7: return 98;     // F7
    case 8: return 100;    // F8
    case 100: return 123;  // left
    case 101: return 126;  // up
    case 102: return 124;  // right
    case 103: return 125;  // down
    case 104: return 116;  // page up
    case 105: return 121;  // page down
    case 106: return 115;  // home
    case 107: return 119;  // end
    default: return -1;
  }
}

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
    {118, kNPcmdScreenshot, 0},                  // F4
    {96, kNPcmdCapture, 0},                      // F5
    {124, kNPcmdNext, kNPcmdNextOff},            // right arrow
    {123, kNPcmdPrevious, kNPcmdPreviousOff},    // left arrow
    {126, kNPcmdChild, kNPcmdChildOff},          // up arrow
    {125, kNPcmdParent, kNPcmdParentOff},        // down arrow
    {115, kNPcmdFrame, 0},                       // Home
};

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
  if (index >= 0 && index < kNPkeyIndexMax && k.held[index]) {
    k.modAlt = k.heldAlt[index];
    k.held[index] = 0;
  }
  npKeyCommand(index, 3, data);
  k.modAlt = alt;
}

void npGameKey(int index, int event, NPdata* data) {
  NPkey& k = data->io.key;
  bool press = event == kNPkeyDown || event == kNPspecialDown;
  if (!press) {
    npRelease(index, data);
    return;
  }
  if (index < 0) return;
  if (k.held[index] && npIsHoldToMove(k.map[1][index])) return;  // toolkit repeat
  k.held[index] = 1;
  k.heldAlt[index] = k.modAlt;
  npKeyCommand(index, 1, data);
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

}  // namespace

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
