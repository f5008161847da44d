// The on-screen console: the command console, the text-tag editor and the
// hand-over to the database menu. All of it runs on the window thread.
#pragma once
#include "console/npconsolestate.h"
#include <cstdint>

struct NPdata;


void npInitConsole(NPconsole* console);
// The console's side of the message queue: a post of this kind is queued for
// the screen now (the database menu shows only console lines), and a queued
// line enters the ring at the drain.
bool npConsoleTakes(int kind, NPdata* dataRef);
void npConsoleAddLine(const char* text, NPdata* dataRef);

// Opens the console: the tag editor when the Text Tag tool is active, else
// the command console.
void npConsoleCmd(NPconsole* console, NPdata* dataRef);
// Clears the console and posts the header of its mode.
void npConsoleMenu(NPconsole* console, NPdata* dataRef);
// A key while the console is open: kind 5 for characters, 7 for the arrows
// (123 left, 124 right, 125 down, 126 up).
void npConsoleKey(int key, int keyKind, NPdata* dataRef);
// Runs the input line: the tag commit in the tag editor, else the commands.
// Closes the undo step of the tag editor's typing, if one is open.
void npConsoleTagStepEnd(NPconsole* console, NPdata* dataRef);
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
