// Keyboard state and the key-to-command tables.
#pragma once
#include "input/npinputstate.h"
#include <cstdint>

struct NPdata;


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
// The name of a key index as the key help shows it ("A", "Enter", "F4"), or "".
const char* npKeyName(int keyIndex);
// The key help: each bound key with its command, then the tools with their
// clicks, one line each; valid until the next call.
const char* npKeyHelpText(NPdata* dataRef);
// Issues the command bound to a key index in a row; -1 or 0 does nothing.
void npKeyCommand(int keyIndex, int row, NPdata* dataRef);
