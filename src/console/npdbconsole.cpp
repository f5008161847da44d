// The database console. Every reply is posted as console output (kind 5)
// so it shows while the menu covers the console.
#include "console/npdbconsole.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console/npconsole.h"
#include "core/npcmd.h"
#include "core/npdata.h"
#include "core/nphooks.h"
#include "core/npmsgcodes.h"
#include "db/npdb.h"
#include "db/npdbsync.h"

namespace {

// npConsoleDbShow and npConsoleDbPage both divide by this, so they agree on where the list ends:
// 20 items give last page 0, 21 items give last page 1.
constexpr int kNPdbMenuPage = 20;

void npSay(const char* text, NPdata* dataRef) { npPostMsg(text, kNPmsgConsole, dataRef); }

NPdbMenu& npMenu(NPdata* dataRef) { return dataRef->io.db.menu; }

// The host the console works on: the active database's, else the first
// connected one.
NPdbHost* npConsoleHost(NPdata* dataRef) { return npdbFindConnectedHost(&dataRef->io.db); }

// Text, length, cursor and selection mark are reset together, since npConsoleDbKey writes at
// inputLength and tests inputSelected. Whatever still has to quote the input must be posted before
// this runs.
void npClearInput(NPconsole* console) {
  console->input[0] = '\0';
  console->inputLength = 0;
  console->cursor = 0;
  console->inputSelected = 0;
}

// False for null and for empty text, so a caller that passes the result on to atoi has at least
// one digit and no sign, blank or trailing letters: "12" passes, "12a" and "-1" do not.
bool npAllDigits(const char* text) {
  if (!text || !*text) return false;
  for (const char* p = text; *p; p++)
    if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
  return true;
}

// The menu item of a name on the current host, 0 when there is none; the
// last equal name wins.
int npMenuItemByName(const char* name, NPdata* dataRef) {
  NPdbs& dbs = dataRef->io.db;
  int found = 0;
  // Items count from 1, which leaves 0 free to mean "not found". The index stays below dbCount and
  // at most at the menu's count: with dbCount 6 and count 4, items 1 to 4 are compared. The
  // comparison is case-sensitive.
  for (int i = 1; i < dbs.dbCount && i <= npMenu(dataRef).count; i++)
    if (dbs.item[i] && std::strcmp(dbs.item[i]->name, name) == 0) found = i;
  return found;
}

// With echo the refused line stays in the input, marked for retyping; without it the input is
// emptied and a fresh prompt posted.
void npRefuseRange(NPconsole* console, bool echo, NPdata* dataRef) {
  npPostMsgf(kNPmsgConsole, dataRef, "unknown command or item # (range 1 to %d)", npMenu(dataRef).count);
  if (echo)
    npConsoleDbEcho(console, dataRef);
  else
    npConsoleDbClear(console, dataRef);
}

// Reloads the scene from the database after a statement changed its rows. The "Done" line appears
// only when the load returns 0; a failure adds no line here.
void npRefreshScene(NPdata* dataRef) {
  int err = npdbLoadUpdate(dataRef);
  if (err == 0) npPostMsgf(kNPmsgConsole, dataRef, "Done Updating DB: %s", dataRef->io.db.activeName);
}

// Needs an active database with a name. The clause is what followed "set ", and the scene is
// reloaded only after the update succeeded. Each outcome ends with an empty input, so a failed
// clause has to be typed again.
void npCommandSet(NPconsole* console, const char* clause, NPdata* dataRef) {
  NPdbs& dbs = dataRef->io.db;
  if (!dbs.activeDB || !dbs.activeName[0]) {
    npSay("No Active DB - LOAD, SAVE or USE to set Active DB", dataRef);
  } else if (npdbUpdateTable(clause, dataRef) == 0) {
    npSay("UPDATE node_tbl", dataRef);
    npPostMsgf(kNPmsgConsole, dataRef, "SET %.200s", clause);
    npRefreshScene(dataRef);
  } else {
    npSay("err 5627 - SET failed", dataRef);
  }
  npConsoleDbClear(console, dataRef);
}

// Works like npCommandSet, but the clause is only the condition. The reload in npRefreshScene
// follows the database change, so it must stay after the successful call.
void npCommandSelect(NPconsole* console, const char* clause, NPdata* dataRef) {
  NPdbs& dbs = dataRef->io.db;
  if (!dbs.activeDB || !dbs.activeName[0]) {
    npSay("No Active DB - LOAD, SAVE or USE to set Active DB", dataRef);
  } else if (npdbSelectWhere(clause, dataRef) == 0) {
    // Said once it ran: a clause the safety check refuses shows no UPDATE.
    npSay("UPDATE node_tbl", dataRef);
    npSay("SET selected=1", dataRef);
    npPostMsgf(kNPmsgConsole, dataRef, "WHERE %.200s", clause);
    npRefreshScene(dataRef);
  } else {
    npSay("err 5628 - SELECT failed", dataRef);
  }
  npConsoleDbClear(console, dataRef);
}

void npCommandCSV(NPconsole* console, const char* text, NPdata* dataRef) {
  NPdbs& dbs = dataRef->io.db;
  int item = npMenuItemByName(text, dataRef);
  // The name is tried before the number, so a database whose name is "7" is found by name even
  // when it is not item 7.
  if (!item) {
    item = std::isdigit(static_cast<unsigned char>(text[0])) ? std::atoi(text) : 0;
    // The range tests stand before the array access, so item 0, the result for text that is
    // neither a listed name nor a number, is refused without reading its slot.
    if (item < 1 || item > npMenu(dataRef).count || !dbs.item[item]) {
      npRefuseRange(console, false, dataRef);
      return;
    }
  }
  NPdbItem* db = dbs.item[item];
  char name[kNPdbNameMax];
  // A local copy, cut to the buffer if need be, serves the protection check, the export and the
  // messages after it.
  std::snprintf(name, sizeof name, "%s", db->name);
  // A protected database is refused before any table is read, and the line stays in the input for
  // retyping.
  if (npdbIsProtected(name)) {
    npSay("Command Blocked : Protected DB", dataRef);
    npConsoleDbEcho(console, dataRef);
    return;
  }
  npPostMsgf(kNPmsgConsole, dataRef, "Saving CSV file : %s.csv", name);
  // The input is emptied before the export starts, so both the success and the failure paths below
  // can return without touching the console again.
  npConsoleDbClear(console, dataRef);
  if (npdbSetTables(db) != 0) {
    std::printf("\nnpdbGetTbls failed");
    npPostMsgf(kNPmsgConsole, dataRef, "Saving CSV file %s.csv failed", name);
    return;
  }
  if (int err = npdbNodeTableToCSV(db, name, dataRef)) {
    std::printf("\nerr : %d ", err);
    npPostMsgf(kNPmsgConsole, dataRef, "Saving CSV file %s.csv failed", name);
    return;
  }
  npPostMsgf(kNPmsgConsole, dataRef, "Saved CSV file : %s.csv", name);
}

// SYNC and AUTO name a database by name or by its menu number.
void npCommandShare(const char* text, bool sync, NPdata* dataRef) {
  NPdbs& dbs = dataRef->io.db;
  // "sync" and "auto" both have four letters, so one offset serves both and args keeps the blank
  // that follows.
  std::string args = text + 4;
  size_t first = args.find_first_not_of(' ');
  // Without an argument both positions are npos and the word is empty. When the word ends the
  // line, end is npos and the length end - first is cut at the end of the string by substr and
  // replace.
  size_t end = first == std::string::npos ? first : args.find(' ', first);
  std::string word = first == std::string::npos ? "" : args.substr(first, end - first);
  if (npAllDigits(word.c_str())) {
    int item = std::atoi(word.c_str());
    // Only the first word is exchanged, the rest stays: with item 3 named my_kelp, "sync 3 RATE
    // 3.5" hands on " my_kelp RATE 3.5". A number without a listed item goes through unchanged.
    if (item >= 1 && item < dbs.dbCount && dbs.item[item]) args.replace(first, end - first, dbs.item[item]->name);
  }
  if (sync)
    npdbSyncCommand(args.c_str(), dataRef);
  else
    npdbAutoCommand(args.c_str(), dataRef);
}

void npCommandUse(NPconsole* console, const char* text, NPdata* dataRef) {
  NPdbs& dbs = dataRef->io.db;
  int item = npMenuItemByName(text, dataRef);
  // The number counts only when no name matched and the whole text is digits, so "3x" leaves item
  // at 0 and is reported as not found.
  if (!item && npAllDigits(text)) item = std::atoi(text);
  if (item < 1 || item >= dbs.dbCount || item > npMenu(dataRef).count || !dbs.item[item]) {
    npSay("database item name not found", dataRef);
    npConsoleDbEcho(console, dataRef);
    return;
  }
  if (npdbUse(dbs.item[item], dataRef) == 0) {
    npPostMsgf(kNPmsgConsole, dataRef, "Active DB: %s", dbs.activeName);
    // The menu is shown again after the switch because its footer names the active database.
    npConsoleDbShow(console, dataRef);
  }
  npConsoleDbClear(console, dataRef);
}

void npCommandSave(NPconsole* console, const char* line, NPdata* dataRef) {
  NPdbs& dbs = dataRef->io.db;
  // The grammar accepts any line beginning with "save", so the character after it decides here:
  // "save" alone saves the active database or a new one, "save x" saves under the name x, and
  // "saved" or "save " with nothing after it is refused.
  if (line[4] == '\0') {
    if (dbs.activeDB && dbs.activeName[0])
      npdbSaveUpdateInBackground(dbs.activeDB, dataRef);
    else
      npdbSaveNew(dataRef);
  } else if (line[4] != ' ' || line[5] == '\0') {
    npRefuseRange(console, true, dataRef);
    return;
  } else {
    // The name as typed, also a number: a save never writes over another
    // listed database that the user did not name.
    const char* name = line + 5;
    // The named form needs a host to create the database on, while the bare form hands over the
    // active database or leaves the choice to npdbSaveNew.
    NPdbHost* host = npConsoleHost(dataRef);
    if (!host) {
      npSay("err 5401 - no host connection, cannot save DB", dataRef);
    } else {
      // The save posts "Done Saving!" or its failure when it ends.
      std::string saved = name;
      npPostMsgf(kNPmsgConsole, dataRef, "Saving New Database %.64s", saved.c_str());
      npdbSaveAsInBackground(saved.c_str(), host, dataRef);
    }
  }
  npConsoleDbClear(console, dataRef);
}

void npCommandDrop(NPconsole* console, const char* text, NPdata* dataRef) {
  NPdbs& dbs = dataRef->io.db;
  // npConsoleDbItem has already replied and marked the input when it returns null, so nothing more
  // is said here.
  const char* found = npConsoleDbItem(console, text, dataRef);
  if (!found) return;
  // The returned pointer leads into a menu item. The copy keeps the name for the messages posted
  // after the drop and after the menu has been read again.
  std::string name = found;
  if (npdbIsProtected(name.c_str())) {
    npPostMsgf(kNPmsgConsole, dataRef, "DROP %s COMMAND BLOCKED - protected server DB", name.c_str());
    npConsoleDbEcho(console, dataRef);
    return;
  }
  int item = npMenuItemByName(name.c_str(), dataRef);
  if (npdbDrop(item ? dbs.item[item] : nullptr, dataRef) != 0) {
    npSay("err 5547 - DROP command failed", dataRef);
    npConsoleDbEcho(console, dataRef);
    return;
  }
  // The list must be read again before it is shown, since its numbers and lines date from before
  // the drop. If that fails there is no list to work on, and the console is left.
  if (!npdbGetMenu(&dbs.menu, dataRef)) {
    npConsoleDbExit(console, dataRef);
    return;
  }
  npConsoleDbShow(console, dataRef);
  npPostMsgf(kNPmsgConsole, dataRef, "DROP %s", name.c_str());
  npSay("Database Destroyed!", dataRef);
  npConsoleDbClear(console, dataRef);
}

// Declared ahead because npCommandLoadName, which stands before the definition, ends in it.
void npCommandLoad(NPconsole* console, const char* line, NPdata* dataRef);

// "load" and a name loads that database, as the menu's help line shows; a
// number after the keyword keeps the unknown-command reply (the number
// alone loads its item).
void npCommandLoadName(NPconsole* console, const char* text, NPdata* dataRef) {
  if (std::isdigit(static_cast<unsigned char>(text[0]))) {
    npRefuseRange(console, true, dataRef);
    return;
  }
  const char* name = npConsoleDbItem(console, text, dataRef);
  if (!name) return;
  // The name is turned back into its item number as text, so both ways of loading pass the same
  // checks: if kelp_world is item 3, "load kelp_world" continues as "3".
  npCommandLoad(console, std::to_string(npMenuItemByName(name, dataRef)).c_str(), dataRef);
}

// Also the end of the grammar: a line no keyword matched arrives here. Without a leading digit it
// becomes item 0 and gets the range reply, which is how unknown commands are answered.
void npCommandLoad(NPconsole* console, const char* line, NPdata* dataRef) {
  NPdbMenu& menu = npMenu(dataRef);
  int item = std::isdigit(static_cast<unsigned char>(line[0])) ? std::atoi(line) : 0;
  if (item < 1 || item > menu.count || !menu.line[item]) {
    npRefuseRange(console, true, dataRef);
    return;
  }
  npPostMsgf(kNPmsgConsole, dataRef, "item %s", menu.line[item]);
  // The console leaves menu mode before the action runs, so the action already finds it in message
  // mode. Unlike npConsoleDbExit, this leaves visible as it was.
  console->mode = kNPconsoleMessage;
  if (menu.itemAction) menu.itemAction(item, dataRef);
  npClearInput(console);
  npPostMsg("Exit Console - Keyboard: Game Mode", kNPmsgStatus, dataRef);
}

}  // namespace

//------------------------------------------------------------------------------
// Entry points

bool npConsoleDbOpen(NPdata* dataRef) {
  NPdata* data = dataRef;
  // When the menu cannot be read, the console's mode and input are left untouched and the caller
  // learns it from the false.
  if (!npdbGetMenu(&data->io.db.menu, dataRef)) {
    std::printf("err 5517 - null console->menu \n");
    return false;
  }
  npConsoleDbMenu(npdbMenuSelect, &data->io.gl.hud.console, dataRef);
  return true;
}

void npConsoleDbMenu(int (*callback)(int item, NPdata* dataRef), NPconsole* console, NPdata* dataRef) {
  if (!console) {
    npPostItem<kNPerr4284ConsoleMenu>(dataRef);
    return;
  }
  NPdbMenu& menu = npMenu(dataRef);
  // The callback is kept in the menu and runs later, when npCommandLoad accepts an item number.
  menu.itemAction = callback;
  menu.page = 0;
  // Points at the menu inside the context, which the console does not own.
  console->menu = &menu;
  console->page = 0;
  console->mode = kNPconsoleMenu;
  console->visible = 1;
  npClearInput(console);
  // Comes last, because it prints the page that was set to 0 above.
  npConsoleDbShow(console, dataRef);
}

void npConsoleDbShow(NPconsole* console, NPdata* dataRef) {
  NPdbMenu& menu = npMenu(dataRef);
  NPdbs& dbs = dataRef->io.db;
  int lastPage = menu.count > 0 ? (menu.count - 1) / kNPdbMenuPage : 0;
  // A page past the end wraps to the first, which is how paging down from the last page works. It
  // also repairs the page when the list has become shorter.
  if (menu.page > lastPage || menu.page < 0) menu.page = 0;
  if (console) console->page = menu.page;
  // With 45 items on page 2, first is 41, left is 5 and last is 45. An empty list gives first 1
  // and last 0, so the loop over the items does not run.
  int first = menu.page * kNPdbMenuPage + 1;
  int left = menu.count - first + 1;
  int last = first + (left < kNPdbMenuPage ? left : kNPdbMenuPage) - 1;

  static const char* const kHead[] = {
      "'Esc' to exit console",
      "+-----------------------------------------------------------------------------+",
      "|                         Database Command Console                            |",
      "+-----------------------------------------------------------------------------+",
      "| LOAD [name or #] load or sync update from DB    LOAD kelp_world             |",
      "| CSV  [name or #] Save a DB node table to CSV    CSV  kelp_world             |",
      "| SAVE [name or #] update or create new DB        SAVE my_kelp                |",
      "| DROP [name or #] will destroy a DB forever      DROP 42                     |",
      "| SYNC [name or #] update from DB at RATE [secs]  SYNC my_kelp RATE 3.5       |",
      "| AUTO [name or #] save scene to DB RATE          AUTO my_kelp RATE 15        |",
      "| USE  [name or #] switches Active DB             USE my_kelp                 |",
      "| SELECT nodes using WHERE syntax                 SEL branch_level=0, type=5  |",
      "| SET [fields] WHERE [conditions]                 SET topo=7 WHERE selected=1 |",
      "+-----------------------------------------------------------------------------+"};
  for (const char* line : kHead) npSay(line, dataRef);
  npPostMsgf(kNPmsgConsole, dataRef, "|   # | %-33s| %-35s|", menu.title, menu.header);
  npSay("+-----+----------------------------------+------------------------+-----------+", dataRef);
  for (int i = first; i <= last; i++)
    if (menu.line[i]) npSay(menu.line[i], dataRef);
  npSay("+-----------------------------------------------------------------------------+", dataRef);
  // The 16 extra bytes hold the 11 characters of "Active DB: " before the name; snprintf cuts
  // anything longer.
  char active[kNPdbNameMax + 16];
  if (dbs.activeDB && dbs.activeName[0])
    std::snprintf(active, sizeof active, "Active DB: %s", dbs.activeName);
  else
    std::snprintf(active, sizeof active, "No Active DB - load, save or use to make ACTIVE");
  npPostMsgf(kNPmsgConsole, dataRef, "| items %3d to %-3d (of %-3d) | %-47s |", first, last, menu.count, active);
  npSay("+-----------------------------------------------------------------------------+", dataRef);
  npSay("", dataRef);
  npSay("...Enter item # or command - Press 'down-arrow' for next page - 'Esc' to exit", dataRef);
  npSay(">", dataRef);
}

void npConsoleDbPage(NPconsole* console, int delta, NPdata* dataRef) {
  NPdbMenu& menu = npMenu(dataRef);
  int lastPage = menu.count > 0 ? (menu.count - 1) / kNPdbMenuPage : 0;
  menu.page += delta;
  // Only the step below the first page is handled here; the step past the last is left to
  // npConsoleDbShow. With 45 items, page 0 minus 1 becomes 2, and page 2 plus 1 becomes 3 and then
  // 0.
  if (menu.page < 0) menu.page = lastPage;
  npConsoleDbShow(console, dataRef);
}

// Turns a name or menu number into the listed name. The result points into the item and is not the
// caller's to free. On failure the reply is posted and the input marked for retyping before null
// is returned, so callers just stop.
const char* npConsoleDbItem(NPconsole* console, const char* text, NPdata* dataRef) {
  NPdbs& dbs = dataRef->io.db;
  NPdbMenu& menu = npMenu(dataRef);
  if (!text || !std::isdigit(static_cast<unsigned char>(text[0]))) {
    int item = text ? npMenuItemByName(text, dataRef) : 0;
    if (item) return dbs.item[item]->name;
    npPostMsgf(kNPmsgConsole, dataRef, "%s Not Found: %.200s", menu.title, text ? text : "");
    npConsoleDbEcho(console, dataRef);
    return nullptr;
  }
  // Text that begins with a digit is taken as a menu number alone, so "12a" is refused here
  // without a search by name.
  if (!npAllDigits(text)) {
    npSay("unknown menu item # or database name", dataRef);
    npConsoleDbEcho(console, dataRef);
    return nullptr;
  }
  int item = std::atoi(text);
  if (item >= 1 && item <= menu.count && item < dbs.dbCount && dbs.item[item]) return dbs.item[item]->name;
  npPostMsgf(kNPmsgConsole, dataRef, "item# %d not in range: 1 - %d", item, menu.count);
  npConsoleDbEcho(console, dataRef);
  return nullptr;
}

// Must run while the input still holds the line. The text stays and is marked selected, so the
// next printable key in npConsoleDbKey replaces it and backspace empties it.
void npConsoleDbEcho(NPconsole* console, NPdata* dataRef) {
  npPostMsgf(kNPmsgConsole, dataRef, ">%.250s", console->input);
  console->inputSelected = 1;
}

void npConsoleDbClear(NPconsole* console, NPdata* dataRef) {
  npSay(">", dataRef);
  npClearInput(console);
}

// Hides the input line as well as leaving menu mode. The menu keeps its page and callback;
// npConsoleDbMenu sets both anew on the next opening.
void npConsoleDbExit(NPconsole* console, NPdata* dataRef) {
  console->mode = kNPconsoleMessage;
  console->visible = 0;
  npClearInput(console);
  npPostMsg("Exit Console Mode", kNPmsgStatus, dataRef);
  npPostMsg("Keyboard: Game Mode", kNPmsgStatus, dataRef);
}

void npConsoleDbKey(NPconsole* console, int key, int keyKind, NPdata* dataRef) {
  if (!console) return;
  if (keyKind == kNPconsoleKeyArrow) {
    // Code 125 turns one page forward and 126 one back. As plain characters the same codes are '}'
    // and '~', so the arrow kind has to be handled, and returned from, before the printable range
    // below.
    if (key == 125 || key == 126) npConsoleDbPage(console, key == 125 ? 1 : -1, dataRef);
    return;
  }
  if (key == kNPkeyEsc) {
    npConsoleDbExit(console, dataRef);
  } else if (key == '\r' || key == '\n') {
    // Posted before the command runs, because the handlers empty or reuse the input.
    npPostMsgf(kNPmsgConsole, dataRef, ">%.250s", console->input);
    npConsoleDbCommand(console, dataRef);
  } else if (key == 8 || key == 127) {
    // On a selected line this empties everything and sets the length to 0, so the next test
    // removes no further character.
    if (console->inputSelected) npClearInput(console);
    if (console->inputLength > 0) console->input[--console->inputLength] = '\0';
    console->cursor = console->inputLength;
  } else if (key >= 32 && key < 127) {
    // A line selected for retyping is replaced by the first key.
    if (console->inputSelected) npClearInput(console);
    // The array has one byte more than kNPconsoleInputMax: the last character accepted goes to
    // index 4095 and its NUL to 4096. Further keys are dropped.
    if (console->inputLength < kNPconsoleInputMax) {
      console->input[console->inputLength++] = static_cast<char>(key);
      console->input[console->inputLength] = '\0';
      console->cursor = console->inputLength;
    }
  }
}

void npConsoleDbCommand(NPconsole* console, NPdata* dataRef) {
  if (!console) return;
  // The first word is not case-sensitive; the rest stays as typed.
  std::string line(console->input, strnlen(console->input, kNPconsoleInputMax));
  // Lowering stops at the first blank, so "LOAD Kelp" becomes "load Kelp" and the case of names
  // and clauses survives.
  for (char& c : line) {
    if (c == ' ') break;
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  // Points into the local copy, so the handlers can go on reading their argument after
  // npClearInput has emptied console->input.
  const char* text = line.c_str();
  auto starts = [&](const char* word) { return line.compare(0, std::strlen(word), word) == 0; };

  // "exit" is let past this check and the host check below, so the console can be left while a
  // database job runs or without a connection. Other lines are dropped and the input emptied.
  if (!starts("exit") && npdbBusy(dataRef)) {
    npClearInput(console);
    return;
  }
  if (!starts("exit") && !npConsoleHost(dataRef)) {
    std::printf("\nHost not connected\n");
    npSay("Host not connected", dataRef);
    npClearInput(console);
    return;
  }
  if (starts("exit")) {
    npConsoleDbExit(console, dataRef);
  } else if (starts("set ")) {
    npCommandSet(console, text + 4, dataRef);
  } else if (starts("sel ") || starts("select ")) {
    // The offset skips the form that was typed, 4 characters for "sel " and 7 for "select ".
    npCommandSelect(console, text + (starts("sel ") ? 4 : 7), dataRef);
  } else if (starts("csv ")) {
    npCommandCSV(console, text + 4, dataRef);
  } else if (starts("use ")) {
    npCommandUse(console, text + 4, dataRef);
  } else if (starts("gitviz")) {
    npRunCommand(kNPcmdGitViz, dataRef);
    npConsoleDbClear(console, dataRef);
  } else if (starts("save")) {
    npCommandSave(console, text, dataRef);
  } else if (starts("drop ")) {
    npCommandDrop(console, text + 5, dataRef);
  } else if (starts("load ")) {
    npCommandLoadName(console, text + 5, dataRef);
  } else if (starts("sync") || starts("auto")) {
    npCommandShare(text, starts("sync"), dataRef);
    npConsoleDbClear(console, dataRef);
  } else {
    // What remains should be an item number: "12" loads item 12, while " 12" starts with a blank
    // and is refused.
    npCommandLoad(console, text, dataRef);
  }
}
