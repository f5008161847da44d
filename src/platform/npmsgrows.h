// Report texts whose code is typed at more than one site, one row each:
// the item a site names, the code, the kind it is posted with and the
// format. A code keeps its rows side by side here, so the places that share
// it are found in one look and a test can name a report by its item. Posting
// them is core's (core/npmsgcodes.h); the platform reports them itself.
#pragma once

#include "platform/nptypes.h"

// The site prints the row itself; npPostMsg never sees it.
constexpr int kNPmsgPrinted = -1;

// NP_MSG_ITEMS takes the name of another macro and applies it to every row, so the enum and the
// row array below are both made from this one text and cannot fall out of step. A new row goes in
// once, here, with a unique item name. Every row but the last ends in a backslash; a // comment
// after a row would swallow the rows that follow, since lines are joined before comments are
// removed. The code is typed both as a number and inside the text, and nothing compares the two,
// so change them together.
#define NP_MSG_ITEMS(X) \
  X(kNPerr0000SelectAllCamera, 0, kNPmsgNotImplemented, "err 0000 - npSelectAll camera not implemented") \
  X(kNPerr0000SelectAllGrid, 0, kNPmsgNotImplemented, "err 0000 - npSelectAll grid not implemented") \
  X(kNPerr1010MallocDefault, 1010, kNPmsgErr, "err 1010 - malloc failed default") \
  X(kNPerr1010MallocSize, 1010, kNPmsgPrinted, "err 1010 - malloc failed at size: %lld\n") \
  X(kNPerr1010ConsoleFlag, 1010, kNPmsgPrinted, "err 1010 - unknown console flag: %.32s") \
  X(kNPerr1011MallocGlobal, 1011, kNPmsgErr, "err 1011 - malloc failed kNPglobal") \
  X(kNPerr1011MallocMapItem, 1011, kNPmsgErr, "err 1011 - malloc failed kNPmapItem") \
  X(kNPerr1011MallocQue, 1011, kNPmsgErr, "err 1011 - malloc failed kNPque") \
  X(kNPerr1011MallocQueItem, 1011, kNPmsgErr, "err 1011 - malloc failed kNPqueItem") \
  X(kNPerr2341PathMax, 2341, kNPmsgErr, "err 2341 - kNPmaxPath exceeded") \
  X(kNPerr2341PathMaxOpen, 2341, kNPmsgErr, "err 2341 - kNPmaxPath exceeded: cannot open a path of %d or more characters") \
  X(kNPerr2392Thumbnail, 2392, kNPmsgErr, "err 2392 - could not save thumbnail") \
  X(kNPerr2392ThumbnailPath, 2392, kNPmsgErr, "err 2392 - could not save thumbnail: images folder path too long: %.160s") \
  X(kNPerr2393RenderName, 2393, kNPmsgErr, "err 2393 - flag '--render' expects a PNG file name") \
  X(kNPerr2405CaptureNoImages, 2405, kNPmsgErr, "err 2405 - could not make the capture folder: no images folder") \
  X(kNPerr2405CaptureFolder, 2405, kNPmsgErr, "err 2405 - could not make the capture folder %.200s: %s") \
  X(kNPerr2828ChildMax, 2828, kNPmsgErr, "err 2828 - Could not attach node, kNPnodeChildMax limit") \
  X(kNPerr2838Link, 2838, kNPmsgErr, "err 2838 - Could not create link") \
  X(kNPerr2946SaveHeader, 2946, kNPmsgErr, "err 2946 - malloc failed, SaveHeader") \
  X(kNPerr2947MapProperty, 2947, kNPmsgErr, "err 2947 - malloc failed, npChMapProperty") \
  X(kNPerr2947SubscribeAll, 2947, kNPmsgErr, "err 2947 - malloc failed, npChSubscribeAll") \
  X(kNPerr3231FlagN, 3231, kNPmsgPrinted, "err 3231 - flag '-n' expects 5 parameters") \
  X(kNPerr3231FlagC, 3231, kNPmsgPrinted, "err 3231 - flag '-c' expects 2 parameters") \
  X(kNPerr3231FlagP, 3231, kNPmsgPrinted, "err 3231 - flag '-p' expects 2 parameters") \
  X(kNPerr3231FlagO, 3231, kNPmsgPrinted, "err 3231 - flag '-o' expects 4 parameters") \
  X(kNPerr3238FlagF, 3238, kNPmsgPrinted, "err 3238 - flag '-f' expects a file-path name") \
  X(kNPerr3238FlagImportMap, 3238, kNPmsgPrinted, "err 3238 - flag '--import-map' expects role=column pairs") \
  X(kNPerr3238FlagU, 3238, kNPmsgPrinted, "err 3238 - flag '-u' expects a URL parameter") \
  X(kNPerr3238FlagCapture, 3238, kNPmsgPrinted, "err 3238 - flag '--capture' expects a folder or a .mp4 file") \
  X(kNPerr3238FlagFrames, 3238, kNPmsgPrinted, "err 3238 - flag '--frames' expects a frame count above 0") \
  X(kNPerr3238FlagLayout, 3238, kNPmsgPrinted, "err 3238 - flag '--layout' expects fr, drl, kk, sphere, grid, tree or auto") \
  X(kNPerr3239CaptureAndRender, 3239, kNPmsgPrinted, "err 3239 - flag '--capture' does not go with '--render'") \
  X(kNPerr3239FramesAlone, 3239, kNPmsgPrinted, "err 3239 - flag '--frames' needs '--capture' with a folder or a .mp4 file") \
  X(kNPerr4215OpenWrite, 4215, kNPmsgPrinted, "err 4215 - file open failed, cannot write file\n") \
  X(kNPerr4217NullPin, 4217, kNPmsgPrinted, "err 4217 - InitNodePin has null node\n") \
  X(kNPerr4217Close, 4217, kNPmsgPrinted, "err 4217 - file close failed, return: %d\n") \
  X(kNPerr4257EndLineSize, 4257, kNPmsgPrinted, "err 4257 - unexpected end line size: %d\n") \
  X(kNPerr4278TagList, 4278, kNPmsgPrinted, "err 4278 - malloc failed to allocate tags node list\n") \
  X(kNPerr4278SortIDs, 4278, kNPmsgPrinted, "err 4278 - malloc failed to allocate sortID array\n") \
  X(kNPerr4279RecordTags, 4279, kNPmsgPrinted, "err 4279 - malloc failed to allocate record tag list\n") \
  X(kNPerr4279NewTag, 4279, kNPmsgPrinted, "err 4279 - malloc failed to create npNewTag\n") \
  X(kNPerr4279LoadedIDs, 4279, kNPmsgPrinted, "err 4279 - malloc failed to allocate nodeID array\n") \
  X(kNPerr4284ConsoleCmd, 4284, kNPmsgErr, "err 4284 - null console ptr, npConsoleCmd") \
  X(kNPerr4284ConsoleMenu, 4284, kNPmsgErr, "err 4284 - null console ptr, npConsoleMenu") \
  X(kNPerr4303NotDDS, 4303, kNPmsgErr, "err 4303 - not a DDS image: %.180s") \
  X(kNPerr4303ShortDDS, 4303, kNPmsgErr, "err 4303 - DDS image shorter than its header says: %.160s") \
  X(kNPerr4304TexturePath, 4304, kNPmsgErr, "err 4304 - path longer than %d characters: %.160s") \
  X(kNPerr4308Write, 4308, kNPmsgErr, "err 4308 - cannot write %.200s: %s") \
  X(kNPerr4308WriteKept, 4308, kNPmsgErr, "err 4308 - cannot write %.160s, kept as it was: %s") \
  X(kNPerr4311GeoListFull, 4311, kNPmsgErr, "err 4311 - geometry list full, model not added") \
  X(kNPerr4312ModelRowPath, 4312, kNPmsgErr, "err 4312 - model file name or path too long, row skipped: %.80s") \
  X(kNPerr4312ModelPath, 4312, kNPmsgErr, "err 4312 - model file name or path too long: %.180s") \
  X(kNPerr4317WriteKept, 4317, kNPmsgErr, "err 4317 - file write failed, %.200s kept as it was: %s") \
  X(kNPerr4317WriteKeptPrinted, 4317, kNPmsgPrinted, "err 4317 - file write failed, %s kept as it was: %s\n") \
  X(kNPerr4490OutOfMemory, 4490, kNPmsgPrinted, "err 4490 - malloc failed, out of memory\n") \
  X(kNPerr4490CreateNode, 4490, kNPmsgPrinted, "err 4490 - malloc failed, cannot create node\n") \
  X(kNPerr4833FileID, 4833, kNPmsgPrinted, "err 4833 - id: %d out of range, npMapSortAdd()\n") \
  X(kNPerr4835RelinkFull, 4835, kNPmsgPrinted, "err 4835 - kNPnodeMax node limit exceeded\n") \
  X(kNPerr4835MoveNull, 4835, kNPmsgPrinted, "err 4835 - node or nodeParent is NULL\n") \
  X(kNPerr4837OrphanLink, 4837, kNPmsgPrinted, "err 4837 - orphan link node id: %d   parent_id: %d\n") \
  X(kNPerr4839CannotMove, 4839, kNPmsgPrinted, "err 4839 - id: %d cannot move under id: %d\n") \
  X(kNPerr4840UnknownType, 4840, kNPmsgPrinted, "err 4840 - id: %d type: %d unknown\n") \
  X(kNPerr4976UnclosedQuote, 4976, kNPmsgErr, "err 4976 - unclosed quote in the row on line %lld, row skipped") \
  X(kNPerr4985NodeTableMemory, 4985, kNPmsgErr, "err 4985 - out of memory while reading the node table") \
  X(kNPerr4985TableMemory, 4985, kNPmsgErr, "err 4985 - out of memory while reading the table") \
  X(kNPerr4986LongRow, 4986, kNPmsgErr, "err 4986 - row on line %lld is longer than %d characters, skipped") \
  X(kNPerr4986RowBuffer, 4986, kNPmsgPrinted, "err 4986 - row size %d + %d >= buffer\n") \
  X(kNPerr4988Open, 4988, kNPmsgErr, "err 4988 - cannot open file: %.200s: %s") \
  X(kNPerr4988Read, 4988, kNPmsgErr, "err 4988 - cannot read file from line %lld: %s") \
  X(kNPerr5402SaveNamed, 5402, kNPmsgDB, "err 5402 - failed to Save DB: %.64s") \
  X(kNPerr5402SaveAs, 5402, kNPmsgDB, "err 5402 - failed to Save DB: %s") \
  X(kNPerr5410MysqlHook, 5410, kNPmsgPrinted, "err 5410 - npMysqlHook called with NULL pointer \n") \
  X(kNPerr5410CurlHook, 5410, kNPmsgPrinted, "err 5410 - npCurlHook called with NULL pointer \n") \
  X(kNPerr5523DbFuncSet, 5523, kNPmsgPrinted, "err 5523 - kNPdbFuncSet max hit") \
  X(kNPerr5523CurlFuncSet, 5523, kNPmsgPrinted, "err 5523 - kNPcurlFuncSet max hit\n") \
  X(kNPerr5566Fields, 5566, kNPmsgPrinted, "err 5566 - numFields != %d \n") \
  X(kNPerr5566FieldsUnsigned, 5566, kNPmsgPrinted, "err 5566 - numFields != %u \n") \
  X(kNPerr5567NoRows, 5567, kNPmsgPrinted, "err 5567 - npdbGetList numRows < 1 \n") \
  X(kNPerr5582NullHost, 5582, kNPmsgPrinted, "err 5582 - database: %s has null host \n") \
  X(kNPerr5582DbMax, 5582, kNPmsgPrinted, "err 5582 - kNPdbMax hit \n") \
  X(kNPwarn6703EmptyFile, 6703, kNPmsgWarn, "warn 6703 - the file is empty: %.200s") \
  X(kNPerr6708ImportRead, 6708, kNPmsgErr, "err 6708 - out of memory while reading the table to import") \
  X(kNPerr6708ImportBuild, 6708, kNPmsgErr, "err 6708 - out of memory while building the imported scene") \
  X(kNPwarn7249InvalidFileName, 7249, kNPmsgFile, "warn 7249 - invalid fileName") \
  X(kNPerr7357PathNotFound, 7357, kNPmsgPrinted, "err 7357 - Path not found: [%s]\n") \
  X(kNPerr7401Socket, 7401, kNPmsgErr, "err 7401 - OSC listener cannot open a socket: %s") \
  X(kNPerr7401Bind, 7401, kNPmsgErr, "err 7401 - OSC listener cannot bind %.60s port %d: %s") \
  X(kNPwarn7888OpenFile, 7888, kNPmsgFile, "warn 7888 - could not open file: %.261s") \
  X(kNPwarn7888OpenFileShort, 7888, kNPmsgFile, "warn 7888 - could not open file: %.200s") \
  X(kNPerr7894NoTag, 7894, kNPmsgErr, "err 7894 - no tag") \
  X(kNPerr8302ArrayMalloc, 8302, kNPmsgPrinted, "err 8302 - npJSONunpackArray malloc failed\n") \
  X(kNPerr8311ObjectNull, 8311, kNPmsgPrinted, "err 8311 - npJSONunpackObject passed NULL argument\n") \
  X(kNPerr8311BlankBuffer, 8311, kNPmsgErr, "err 8311 - file buffer is blank") \
  X(kNPerr8312ObjectMalloc, 8312, kNPmsgPrinted, "err 8312 - npJSONunpackObject malloc failed\n") \
  X(kNPerr8475EmptyPage, 8475, kNPmsgErr, "err 8475 - GitViz: page %d is not a list of issues (an empty answer)") \
  X(kNPerr8475NotIssues, 8475, kNPmsgErr, "err 8475 - GitViz: page %d is not a list of issues") \
  X(kNPerr8495Image, 8495, kNPmsgErr, "err 8495 - gitviz failed to open image file: %.80s") \
  X(kNPerr8495ImageFolder, 8495, kNPmsgErr, "err 8495 - gitviz failed to open image file: cannot make %.80s") \
  X(kNPwarn8888QueFull, 8888, kNPmsgPrinted, "WARNING 8888 - kNPmsgQueMax discarding messages\n") \
  X(kNPerr8888MsgLength, 8888, kNPmsgPrinted, "err 8888 - kNPmsgLengthMax exceeded: %.30s\n") \
  X(kNPerr8888DataRef, 8888, kNPmsgPrinted, "err 8888 - gData: %p != dataRef: %p\n") \
  X(kNPerr8944MaxIssues, 8944, kNPmsgPrinted, "err 8944 - kNPgithubMaxIssues Exceeded\n") \
  X(kNPwarn8944IssuesCut, 8944, kNPmsgWarn, "warn 8944 - GitViz: %zu issues listed, the first %d are used") \
  X(kNPerr2396NotRegular, 2396, kNPmsgErr, "err 2396 - --render cannot write %.200s: not a regular file, and only regular files are replaced (use --render - for standard output)") \
  X(kNPerr2396CannotWrite, 2396, kNPmsgErr, "err 2396 - --render cannot write %.200s: %s") \
  X(kNPerr4319NotAllBack, 4319, kNPmsgErr, "err 4319 - set %.200s not saved, and the previous set is not all back yet (%.200s): it is put back at the next start, set load or save") \
  X(kNPerr4319Kept, 4319, kNPmsgErr, "err 4319 - set %.200s not saved, the previous set is kept") \
  X(kNPerr4319KeptWhy, 4319, kNPmsgErr, "err 4319 - set %.200s not saved, the previous set is kept: %.200s") \
  X(kNPerr4321JournalUnreadable, 4321, kNPmsgErr, "err 4321 - set %.200s: the journal of an interrupted save is unreadable: %.200s") \
  X(kNPerr4321NotUndone, 4321, kNPmsgErr, "err 4321 - set %.200s: an interrupted save could not be undone yet: %s") \
  X(kNPerr8472PageFailedHost, 8472, kNPmsgErr, "err 8472 - GitViz: page %d of %.60s failed: %s (host %.*s; KELP_GITHUB_API sets the API address)") \
  X(kNPerr8472PageFailed, 8472, kNPmsgErr, "err 8472 - GitViz: page %d of %.60s failed: %s") \
  X(kNPerr8474NulByte, 8474, kNPmsgErr, "err 8474 - GitViz: page %d is not valid JSON: a NUL byte at offset %zu of %zu") \
  X(kNPerr8474NotJSON, 8474, kNPmsgErr, "err 8474 - GitViz: page %d is not valid JSON: %.80s (line %d)") \
  X(kNPerr8497Perform, 8497, kNPmsgPrinted, "err 8497 - gitviz failed curl_easy_perform : %d (%s)\n") \
  X(kNPerr8497Avatar, 8497, kNPmsgPrinted, "err 8497 - gitviz avatar of %.40s not fetched: %s\n") \
  X(kNPwarn9938Runnable, 9938, kNPmsgPrinted, "warn 9938 - could not open: %.200s (%s)") \
  X(kNPwarn9938CouldNotOpen, 9938, kNPmsgPrinted, "warn 9938 - could not open: %.200s") \
  X(kNPerr4834OutOfRange, 4834, kNPmsgPrinted, "err 4834 - id: %d out of range, npMapSortAdd()\n") \
  X(kNPwarn4834Overwriting, 4834, kNPmsgPrinted, "warning 4834 - id: %d previously used in table, overwriting\n") \
  X(kNPwarn9934HomeUnreadable, 9934, kNPmsgWarn, "warn 9934 - KELP_HOME is relative and the current folder is unreadable, using the program folder") \
  X(kNPwarn9934HomeLong, 9934, kNPmsgPrinted, "warn 9934 - KELP_HOME is longer than %d characters, using the program folder") \
  X(kNPerr9935AppPathUnread, 9935, kNPmsgErr, "err 9935 - cannot read the program path, using the current folder") \
  X(kNPerr9935AppPathLong, 9935, kNPmsgErr, "err 9935 - program path is too long, using the current folder") \
  X(kNPwarn9941NoHome, 9941, kNPmsgWarn, "warn 9941 - no home folder for user data, keeping it beside the program") \
  X(kNPwarn9941DataPathLong, 9941, kNPmsgWarn, "warn 9941 - user data folder path is too long, keeping it beside the program")

// Item values count up from 0 in table order: kNPerr0000SelectAllCamera is 0,
// kNPerr0000SelectAllGrid is 1 and kNPerr1010MallocDefault is 2. They are positions, not message
// codes, and inserting a row moves every later one, so a value should not be saved or sent outside
// the program. The enum is unscoped, so an item converts to an array index by itself.
// kNPmsgItemCount comes after the last row and so equals the number of rows.
enum NPmsgItem {
// Takes the four columns of a row and keeps the first, with a comma after it. The other three must
// still be listed because each row passes four arguments. The name is undefined again right after
// use, so the helper does not leak into files that include the header.
#define NP_MSG_ITEM_NAME(name, code, kind, format) name,
  // Passes the helper's name without calling it; the table calls it once a row. The result reads
  // kNPerr0000SelectAllCamera, kNPerr0000SelectAllGrid, and so on, with a comma after the last
  // item, which lets kNPmsgItemCount follow as one more enumerator.
  NP_MSG_ITEMS(NP_MSG_ITEM_NAME)
#undef NP_MSG_ITEM_NAME
  kNPmsgItemCount
};

// One expanded row without its item name, since the position in kNPmsgRows already tells which
// item it is. The rows are filled by position as {code, kind, format}, so the fields must keep
// this order: code and kind are both int, and swapping them would compile and quietly exchange
// their values.
struct NPmsgRow {
  // Held as an int, so the leading zeros of the text are lost: "err 0000" has code 0. It does not
  // identify a row. Code 1010 has three rows, for a failed default allocation, a failed allocation
  // of a given size and an unknown console flag.
  int code;
  // Either a message kind or kNPmsgPrinted, which is -1. It belongs to the row and not to the
  // code: kNPerr4317WriteKept has kNPmsgErr, while kNPerr4317WriteKeptPrinted has the same code
  // and is marked as printed by its site.
  int kind;
  // A printf format pointing at a string literal, so it lives as long as the program and is never
  // freed. The arguments at a site must match its conversions in number, order and type.
  // kNPerr8472PageFailedHost needs an int page, two strings, an int length for %.*s and then the
  // host text. A precision such as %.200s caps the bytes taken from a long path. Rows with a
  // posting kind carry no newline; among the printed rows some end in one and some do not.
  const char* format;
};

// Built from the same list as NPmsgItem, so kNPmsgRows[item] is that item's own row: index 2 is
// kNPerr1010MallocDefault and holds 1010, kNPmsgErr and its text. Being constexpr, the array is
// filled at compile time and can be read by code that runs before main. Being inline, it is one
// object shared by the source files that include the header instead of a copy in each.
inline constexpr NPmsgRow kNPmsgRows[kNPmsgItemCount] = {
#define NP_MSG_ITEM_ROW(name, code, kind, format) {code, kind, format},
    NP_MSG_ITEMS(NP_MSG_ITEM_ROW)
#undef NP_MSG_ITEM_ROW
};

// Plain array access without a range check. kNPmsgItemCount has the enum's type but is one past
// the last row, so it must not be passed here. The text comes back unformatted: npHomeFromEnv
// reports kNPwarn9934HomeUnreadable as it stands because it has no conversions, but runs
// kNPwarn9934HomeLong through snprintf first to fill in its %d.
constexpr const char* npMsgFormat(NPmsgItem item) { return kNPmsgRows[item].format; }
// Compare the result with kNPmsgPrinted before using it to post, because -1 is a marker and not a
// kind to hand on. For kNPwarn7888OpenFile it gives kNPmsgFile, for kNPerr4490OutOfMemory it gives
// the marker.
constexpr int npMsgKind(NPmsgItem item) { return kNPmsgRows[item].kind; }
// Works one way only, from item to code. kNPwarn7888OpenFile and kNPwarn7888OpenFileShort both
// give 7888, so a search by code has to expect several rows. It cannot stop early either, as the
// table is not sorted: 2396 comes after 8944.
constexpr int npMsgCode(NPmsgItem item) { return kNPmsgRows[item].code; }

