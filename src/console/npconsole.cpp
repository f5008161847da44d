// The on-screen console: opening, the input line and its keys, the tag
// editor, the rows the HUD shows, and the hand-over to the database menu.
//
// Sections: record, opening, keys, executing, input rows, database menu.
#include "console/npconsole.h"

#include <cstdio>
#include <cstring>

#include "console/npdbconsole.h"
#include "core/npdata.h"
#include "core/npmsgcodes.h"
#include "core/nputf8.h"
#include "scene/npnode.h"
#include "scene/nptag.h"

namespace {

constexpr char kNPheaderCmd1[] = "+------------------------ COMMAND CONSOLE --------------------------+";
constexpr char kNPheaderCmd2[] = "+------- Type 'help' and press Enter to get list of commands -------+";
constexpr char kNPheaderTag[] = "+------------------------- TEXT TAG EDIT ---------------------------+";
constexpr char kNPheaderOther[] = "+---------------------------- CONSOLE ------------------------------+";

constexpr int kNPkeyBackspace = 8;
constexpr int kNPkeyTab = 9;
constexpr int kNPkeyLineFeed = 10;
constexpr int kNPkeyDelete = 127;
constexpr int kNParrowLeft = 123, kNParrowRight = 124, kNParrowDown = 125, kNParrowUp = 126;
// Input row 0 starts with the ">" prompt, so it holds one character less.
constexpr int kNPfirstRowChars = kNPconsoleCharPerLine - 1;

NPconsole* npConsoleOf(NPdata* dataRef) { return &dataRef->io.gl.hud.console; }

void npClearInput(NPconsole* console) {
  console->input[0] = '\0';
  console->inputLength = 0;
  console->cursor = 0;
}

void npSetInput(NPconsole* console, const char* text, int length) {
  if (length > kNPconsoleTypeMax) length = kNPconsoleTypeMax;
  std::memcpy(console->input, text, length);
  console->input[length] = '\0';
  console->inputLength = length;
}

// The tag editor holds no more than a tag can show, so what is typed is
// what the tag keeps.
int npTypeLimit(const NPconsole* console) {
  return console->mode == kNPconsoleTag ? kNPtagTitleMax : kNPconsoleTypeMax;
}

void npBackspace(NPconsole* console) {
  if (console->cursor <= 0) return;
  if (console->inputSelected) {
    npClearInput(console);
    return;
  }
  int c = console->cursor;
  int p = static_cast<int>(npUtf8Prev(console->input, c));
  std::memmove(console->input + p, console->input + c, console->inputLength - c + 1);
  console->inputLength -= c - p;
  console->cursor = p;
}

void npDeleteForward(NPconsole* console) {
  if (console->inputSelected) {
    npClearInput(console);
    return;
  }
  int c = console->cursor;
  if (c >= console->inputLength) return;
  int next = static_cast<int>(npUtf8Next(console->input, console->inputLength, c));
  std::memmove(console->input + c, console->input + next, console->inputLength - next + 1);
  console->inputLength -= next - c;
}

// A key is a Latin-1 character, stored as its UTF-8 bytes. The limit counts
// bytes: a key that no longer fits after the cursor is ignored, and on a
// full line the last characters fall off whole.
void npInsert(NPconsole* console, int key) {
  if (console->inputSelected) npClearInput(console);
  char bytes[4];
  int n = npUtf8Encode(static_cast<uint32_t>(key), bytes);
  int limit = npTypeLimit(console);
  int c = console->cursor;
  if (c + n > limit) return;
  int length = console->inputLength;
  if (length + n > limit) length = static_cast<int>(npUtf8Cut(console->input, length, limit - n));
  if (length < c) return;
  std::memmove(console->input + c + n, console->input + c, length - c);
  std::memcpy(console->input + c, bytes, n);
  console->inputLength = length + n;
  console->input[console->inputLength] = '\0';
  console->cursor += n;
}

void npArrowBack(NPconsole* console, NPdata* data) {
  if (console->inputSelected && !data->io.key.modShift)
    console->cursor = 0;
  else
    console->cursor = static_cast<int>(npUtf8Prev(console->input, console->cursor));
}

void npArrowOn(NPconsole* console) {
  console->cursor = static_cast<int>(npUtf8Next(console->input, console->inputLength, console->cursor));
}

void npLeaveConsole(NPconsole* console, NPdata* dataRef) {
  console->mode = kNPconsoleMessage;
  console->visible = 0;
  console->inputSelected = 0;
  console->inputRowCount = 0;
  npPostMsg("Leave Console", kNPmsgStatus, dataRef);
  npPostMsg("Keyboard: Game Mode", kNPmsgStatus, dataRef);
}

// The typed line as the console shows it after the prompt; long lines are
// cut so the echo stays one display row.
void npEchoInput(const NPconsole* console, NPdata* dataRef) {
  char echo[kNPconsoleRowBytes];
  const char* input = console->input;
  size_t length = console->inputLength;
  if (npUtf8Columns(input, length) <= kNPfirstRowChars)
    std::snprintf(echo, sizeof echo, ">%.*s", static_cast<int>(length), input);
  else
    std::snprintf(echo, sizeof echo, ">%.*s...", static_cast<int>(npUtf8FitColumns(input, length, kNPfirstRowChars - 3)),
                  input);
  npPostMsg(echo, kNPmsgConsole, dataRef);
}

// Control characters would draw as boxes or move the raster position.
void npCopyShown(char* dst, const char* src, int n) {
  for (int i = 0; i < n; i++) {
    unsigned char c = static_cast<unsigned char>(src[i]);
    dst[i] = (c < 32 || c == 127) ? ' ' : static_cast<char>(c);
  }
  dst[n] = '\0';
}

}  // namespace

//------------------------------------------------------------------------------
// Record

void npInitConsole(NPconsole* console) {
  std::memset(console, 0, sizeof(NPconsole));
  console->level = 2;
  console->lineIndex = 0;
  console->size = sizeof(NPconsole);
}

//------------------------------------------------------------------------------
// Opening

void npConsoleCmd(NPconsole* console, NPdata* dataRef) {
  if (!console) {
    npPostItem<kNPerr4284ConsoleCmd>(dataRef);
    return;
  }
  NPdata* data = dataRef;
  if (data->io.mouse.tool == kNPtoolTag) {
    data->map.previousNode = data->map.currentNode;
    console->mode = kNPconsoleTag;
    console->visible = 1;
  }
  if (console->mode == kNPconsoleTag)
    console->inputSelected = 1;
  else
    console->mode = kNPconsoleCmd;
  npConsoleMenu(console, dataRef);
}

void npConsoleMenu(NPconsole* console, NPdata* dataRef) {
  if (!console) {
    npPostItem<kNPerr4284ConsoleMenu>(dataRef);
    return;
  }
  npClearInput(console);
  std::memset(console->line, 0, sizeof console->line);
  console->lineIndex = 0;
  switch (console->mode) {
    case kNPconsoleCmd:
      npPostMsg(kNPheaderCmd1, kNPmsgConsole, dataRef);
      npPostMsg(kNPheaderCmd2, kNPmsgConsole, dataRef);
      break;
    case kNPconsoleTag:
      npPostMsg(kNPheaderTag, kNPmsgConsole, dataRef);
      break;
    default:
      npPostMsg(kNPheaderOther, kNPmsgConsole, dataRef);
      break;
  }
  // The command console's prompt comes with the end of the command.
  if (console->mode != kNPconsoleCmd) npPostMsg(">", kNPmsgConsole, dataRef);
  npConsoleEndCommand(console, dataRef);
}

//------------------------------------------------------------------------------
// Keys

void npConsoleKey(int key, int keyKind, NPdata* dataRef) {
  NPdata* data = dataRef;
  NPconsole* console = npConsoleOf(dataRef);
  if (console->mode == kNPconsoleMessage) return;

  if (keyKind == kNPconsoleKeyChar && key == kNPkeyEsc) {
    npLeaveConsole(console, dataRef);
    return;
  }
  if (console->mode == kNPconsoleMenu) {
    npConsoleMenuKey(key, keyKind, console, dataRef);
    return;
  }

  if (keyKind == kNPconsoleKeyArrow) {
    bool run = false;
    switch (key) {
      case kNParrowLeft: npArrowBack(console, data); break;
      case kNParrowRight: npArrowOn(console); break;
      case kNParrowUp:
        if (console->mode == kNPconsoleCmd) run = true;
        else npArrowBack(console, data);
        break;
      case kNParrowDown:
        if (console->mode == kNPconsoleCmd) run = true;
        else npArrowOn(console);
        break;
      default: return;
    }
    console->inputSelected = 0;
    if (run)
      npConsoleExecute(console, dataRef);
    else
      npConsoleRedraw(console, dataRef);
    return;
  }
  if (keyKind != kNPconsoleKeyChar) return;

  switch (key) {
    case kNPkeyEnter:
    case kNPkeyLineFeed:
      console->inputSelected = 0;
      npConsoleExecute(console, dataRef);
      return;
    case kNPkeyBackspace: npBackspace(console); break;
    case kNPkeyDelete: npDeleteForward(console); break;
    default:
      // Other control characters (Ctrl with a letter, the C1 range) are not text.
      if ((key < 32 && key != kNPkeyTab) || (key >= 128 && key < 160) || key > 255) return;
      // A full line ignores the key, unless it is selected and so replaced.
      if (console->cursor >= npTypeLimit(console) && !console->inputSelected) return;
      npInsert(console, key);
      break;
  }
  console->inputSelected = 0;
  npConsoleRedraw(console, dataRef);
}

//------------------------------------------------------------------------------
// Executing

void npConsoleExecute(NPconsole* console, NPdata* dataRef) {
  NPdata* data = dataRef;
  if (console->mode == kNPconsoleTag) {
    NPnode* node = data->map.currentNode;
    if (!node || !node->tag) {
      npPostItem<kNPerr7894NoTag>(dataRef);
    } else {
      NPtag* tag = node->tag;
      npTagSetTitle(tag, console->input);
      npUpdateTagText(tag);
      if (node->recordID == 0) node->recordID = node->id;
      tag->recordID = node->recordID;
      tag->tableID = node->tableID;
      if (node->tagMode == 0) node->tagMode = 1;
      // The tag list names the record too, so a later tag sync keeps the edit.
      npRecordTagPut(node, dataRef);
    }
  } else {
    npEchoInput(console, dataRef);
    npConsoleCommand(console, dataRef);
  }
  npConsoleEndCommand(console, dataRef);
}

void npConsoleEndCommand(NPconsole* console, NPdata* dataRef) {
  NPdata* data = dataRef;
  if (console->mode == kNPconsoleTag) {
    NPnode* node = data->map.currentNode;
    const char* title = node && node->tag && node->tag->title ? node->tag->title : "";
    size_t length = strnlen(title, kNPconsoleInputMax);
    if (length >= static_cast<size_t>(kNPconsoleInputMax)) {
      npPostMsg("err 7373 - title exceeds kNPconsoleInputMax", kNPmsgErr, dataRef);
    } else {
      npSetInput(console, title, static_cast<int>(length));
      console->cursor = console->inputLength;
    }
    console->inputSelected = 1;
    console->visible = 1;
    npConsoleRedraw(console, dataRef);
  } else if (console->mode == kNPconsoleCmd) {
    npPostMsg(">", kNPmsgConsole, dataRef);
    npClearInput(console);
    console->visible = 1;
    npConsoleRedraw(console, dataRef);
  }
}

//------------------------------------------------------------------------------
// Input rows

void npConsoleRedraw(NPconsole* console, NPdata* dataRef) {
  if (console->mode == kNPconsoleMessage) return;
  NPdata* data = dataRef;
  if (console->cursor < 0) console->cursor = 0;
  if (console->cursor > console->inputLength) console->cursor = console->inputLength;

  int row = 0;
  if (console->mode == kNPconsoleTag) {
    // Live editing: the tag shows every key at once.
    NPnode* node = data->map.currentNode;
    int recordID = 0;
    if (node && node->tag) {
      npTagSetTitle(node->tag, console->input);
      npUpdateTagText(node->tag);
      recordID = node->tag->recordID;
    } else {
      npPostItem<kNPerr7894NoTag>(dataRef);
    }
    std::snprintf(console->inputRow[row++], kNPconsoleRowBytes, ">record_id: %d", recordID);
  }

  // Row 0 of the input: the prompt and 79 cells; then 80 a row, a wide
  // character taking two. A cursor at the end of a full row starts the next.
  const char* text = console->input;
  int length = console->inputLength;
  int c = console->cursor;
  int inputTop = row;
  console->cursorRow = -1;
  for (int at = 0; row < kNPconsoleInputRows;) {
    bool top = row == inputTop;
    int limit = top ? kNPfirstRowChars : kNPconsoleCharPerLine;
    char* dst = console->inputRow[row] + (top ? 1 : 0);
    if (top) console->inputRow[row][0] = '>';
    int start = at, cells = 0;
    while (at < length) {
      uint32_t cp;
      int n = npUtf8Decode(text + at, length - at, &cp);
      int w = npUtf8CellWidth(cp);
      if ((cells + w > limit && cells > 0) || at - start + n >= kNPconsoleRowBytes - 2) break;
      cells += w;
      at += n;
    }
    npCopyShown(dst, text + start, at - start);
    if (c >= start && (c < at || (c == at && at == length && cells < limit))) {
      console->cursorRow = row;
      console->cursorColumn = (top ? 1 : 0) + npUtf8Columns(text + start, c - start);
    }
    row++;
    if (at >= length) {
      // The cursor after a full last row stands at the start of a new one.
      if (console->cursorRow < 0 && row < kNPconsoleInputRows) {
        console->inputRow[row][0] = '\0';
        console->cursorRow = row++;
        console->cursorColumn = 0;
      }
      break;
    }
  }
  console->inputRowCount = row;
  if (console->cursorRow < 0 || console->cursorRow >= row) {
    console->cursorRow = row - 1;
    console->cursorColumn = 0;
  }
}

bool npConsoleTakes(int kind, NPdata* dataRef) {
  return dataRef->io.gl.hud.console.mode != kNPconsoleMenu || kind == kNPmsgConsole;
}

void npConsoleAddLine(const char* text, NPdata* dataRef) {
  NPconsole* console = &dataRef->io.gl.hud.console;
  console->lineIndex++;
  if (console->lineIndex >= kNPconsoleLineMax) console->lineIndex = 0;
  char* line = console->line[console->lineIndex];
  size_t n = npUtf8FitColumns(text, strnlen(text, kNPconsoleRowBytes - 1), kNPconsoleCharPerLine);
  std::memcpy(line, text, n);
  line[n] = '\0';
}

//------------------------------------------------------------------------------
// Database menu

// The database console runs the menu: it opens on the host's databases and
// takes every key of mode 4 but Esc, which leaves as in the other modes.
void npConsoleMenuOpen(NPconsole* console, NPdata* dataRef) {
  (void)console;
  npConsoleDbOpen(dataRef);
}

void npConsoleMenuKey(int key, int keyKind, NPconsole* console, NPdata* dataRef) {
  npConsoleDbKey(console, key, keyKind, dataRef);
}
