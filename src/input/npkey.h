// Keyboard state and the key-to-command tables.
#pragma once
#include <cstdint>

struct NPdata;

constexpr int kNPkeyMapRows = 8;     // event rows; 1 holds presses, 3 releases
constexpr int kNPkeyMapSize = 256;   // entries per row, by key index
constexpr int kNPkeyIndexMax = 128;  // key indexes run 0..127

enum NPkeyEvent { kNPkeyDown = 1, kNPkeyUp = 2, kNPspecialDown = 3, kNPspecialUp = 4 };
enum NPkeyTable { kNPkeyTableChar = 1, kNPkeyTableSpecial = 2 };

// Key kinds handed to the console (npConsoleKey): characters, and the
// arrows as the codes 123 left, 124 right, 125 down, 126 up.
constexpr int kNPconsoleKeyChar = 5;
constexpr int kNPconsoleKeyArrow = 7;

// Ctrl+Q as the toolkit reports it; issues the exit command.
constexpr int kNPkeyCtrlQ = 17;

// Toolkit codes of the modifier keys reported as special keys.
enum NPkeyModifierCode {
  kNPkeyShiftLeft = 112,
  kNPkeyShiftRight = 113,
  kNPkeyCtrlLeft = 114,
  kNPkeyCtrlRight = 115,
  kNPkeyAltLeft = 116,
  kNPkeyAltRight = 117
};

struct NPkey {
  uint8_t modShift;     // either shift key held
  uint8_t modCtrl;      // either ctrl key held
  uint8_t modAlt;       // either alt key held
  uint8_t modCommand;
  uint8_t modCapsLock;  // caps lock on
  uint8_t upperCase;    // shift differs from caps lock
  uint8_t modShiftLeft, modShiftRight;
  uint8_t modCtrlLeft, modCtrlRight;
  uint8_t modAltLeft, modAltRight;
  // Set by the toolkit callbacks when caps lock comes from the window
  // system; the character codes 16, 17, 18 and 20 are then ordinary
  // control characters.
  uint8_t toolkitLocks;
  int skipCount;  // accelerated navigation step counter
  int map[kNPkeyMapRows][kNPkeyMapSize];
  // Keys pressed in game mode and not yet released, with the alt state of
  // the press: a repeated press of a hold-to-move key changes nothing, and
  // the release undoes what the press did.
  uint8_t held[kNPkeyIndexMax];
  uint8_t heldAlt[kNPkeyIndexMax];
  int size;
};

void npInitKeyMap(NPdata* dataRef);

// Toolkit callbacks.
void npKeyDown(unsigned char key, int x, int y);
void npKeyUp(unsigned char key, int x, int y);
void npSpecialDown(int key, int x, int y);
void npSpecialUp(int key, int x, int y);

// Updates the modifier state, then issues the key's command or hands the
// key to the open console.
void npKeyEvent(int key, int x, int y, int event, int modifiers, NPdata* dataRef);
// Key index 0..127 of a character (table 1) or a special key (table 2), or -1.
int npKeyToIndex(int key, int table);
// Issues the command bound to a key index in a row; -1 or 0 does nothing.
void npKeyCommand(int keyIndex, int row, NPdata* dataRef);
