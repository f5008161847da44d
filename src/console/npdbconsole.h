// The database console: the on-screen console's mode 4, a numbered menu of
// the databases on the current host and one-line commands on them.
//
// The command console hands over to it: the database command calls
// npConsoleDbOpen; in mode 4 every key goes to npConsoleDbKey, which edits
// the line, runs it on Enter (npConsoleDbCommand), pages on the down and up
// arrows (npConsoleDbPage) and leaves on Esc (npConsoleDbExit). The menu and
// its page live in the database layer (data->io.db.menu).
#pragma once

struct NPdata;

struct NPconsole;

// Rebuilds the menu from the current host and opens the console on it;
// false when the menu cannot be built (the console stays closed).
bool npConsoleDbOpen(NPdata* dataRef);
// Sets the menu's item action, page 0 and mode 4, then shows the menu.
void npConsoleDbMenu(int (*callback)(int item, NPdata* dataRef), NPconsole* console, NPdata* dataRef);
void npConsoleDbShow(NPconsole* console, NPdata* dataRef);
// Moves the menu by delta pages (wrapping both ways) and shows it.
void npConsoleDbPage(NPconsole* console, int delta, NPdata* dataRef);
// One key in mode 4: a character (keyKind kNPconsoleKeyChar) or an arrow
// (kNPconsoleKeyArrow, codes 123 left, 124 right, 125 down, 126 up).
void npConsoleDbKey(NPconsole* console, int key, int keyKind, NPdata* dataRef);
// Runs the typed line (console->input).
void npConsoleDbCommand(NPconsole* console, NPdata* dataRef);
// The database name of a typed name or item number, or null (the reply is
// already posted).
const char* npConsoleDbItem(NPconsole* console, const char* text, NPdata* dataRef);
void npConsoleDbEcho(NPconsole* console, NPdata* dataRef);
void npConsoleDbClear(NPconsole* console, NPdata* dataRef);
void npConsoleDbExit(NPconsole* console, NPdata* dataRef);
