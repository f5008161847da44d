// The command console's grammar: a command is the whole input line, its
// keywords compared as prefixes in a fixed order, the first match decides.
//
// Sections: parsing helpers, pick and select, find, new and delete, help,
// grammar.
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "console/npconsole.h"
#include "console/npfileviz.h"
#include "core/npcmd.h"
#include "core/npdata.h"
#include "core/nphooks.h"
#include "render/nplabels.h"
#include "graph/nplayout.h"
#include "graph/npmetric.h"
#include "scene/npcamera.h"
#include "scene/npfind.h"
#include "scene/nplegend.h"
#include "scene/npselect.h"
#include "scene/nptree.h"
#include "scene/npundo.h"
#include "web/npgithub.h"

namespace {

//------------------------------------------------------------------------------
// Parsing helpers

inline bool npIsDigit(char c) { return c >= '0' && c <= '9'; }
inline bool npIsBlank(char c) { return c == ' ' || c == '\t'; }

// Prefix over exactly n characters; n past the keyword compares its NUL too,
// so "new pin" over 8 characters matches the whole line only.
inline bool npLineIs(const char* line, const char* keyword, size_t n) {
  return std::strncmp(line, keyword, n) == 0;
}

// A decimal number after optional blanks and a sign, held at the int range
// however many digits follow.
int npReadNumber(const char* text) {
  const char* p = text;
  while (npIsBlank(*p)) p++;
  bool negative = *p == '-';
  if (*p == '-' || *p == '+') p++;
  long long value = 0;
  for (; npIsDigit(*p); p++) {
    value = value * 10 + (*p - '0');
    if (value > INT_MAX) value = static_cast<long long>(INT_MAX) + 1;
  }
  if (negative) value = -value;
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

// A, A:B or A-B. B is read after the first separator unless that ends the
// line; without one B equals A. False when B is below A.
bool npReadRange(const char* text, int* a, int* b) {
  *a = npReadNumber(text);
  *b = *a;
  const char* sep = text;
  while (*sep && *sep != ':' && *sep != '-') sep++;
  if (*sep && sep[1]) *b = npReadNumber(sep + 1);
  return *b >= *a;
}

// The ids of a range that can name a node: 1 up to the last id handed out.
void npClampIDs(int a, int b, int* first, int* last) {
  *first = a < 1 ? 1 : a;
  int top = npLastNodeID();
  if (top > kNPnodeIDMax) top = kNPnodeIDMax;
  *last = b < top ? b : top;
}

void npReply(const char* format, const char* line, NPdata* dataRef) {
  npPostMsgf(kNPmsgConsole, dataRef, format, kNPconsoleReplyQuote, line);
}

//------------------------------------------------------------------------------
// Pick and select

NPnode* npMapEntry(int id, NPdata* data) {
  return (id >= 0 && id < kNPnodeMax) ? data->map.nodeID[id] : nullptr;
}

// Makes the node with this id current without touching selection flags;
// an id without a node makes the active camera current.
void npPickID(int id, NPdata* data) {
  NPnode* node = npMapEntry(id, data);
  if (!node) npPostMsgf(kNPmsgConsole, data, "No node id: %d", id);
  npSelectNode(node, data);
  npUpdateCamTarget(data);
}

// The node a select form named is marked selected; the fallback camera is not.
void npMarkCurrent(NPdata* data) {
  NPnode* current = data->map.currentNode;
  if (current && current->type != kNodeCamera && current->type != kNodeHUD) current->selected = 1;
  npPostNodeInfo(current, data);
}

void npSelectRoot(int index, NPdata* data) {
  NPmap& map = data->map;
  npSelectNode(map.nodeRootCount > kNProotFixedCount ? map.node[index] : nullptr, data);
  npUpdateCamTarget(data);
  npMarkCurrent(data);
}

void npSelectIDs(int a, int b, NPdata* data) {
  int first, last, count = 0;
  npClampIDs(a, b, &first, &last);
  // Marking without reading the nodes keeps the loop at store speed; the
  // few HUD items, which are not scene nodes, are taken back after it.
  NPnode** nodeID = data->map.nodeID;
  for (int id = first; id <= last; id++) {
    if (NPnode* node = nodeID[id]) {
      node->selected = 1;
      count++;
    }
  }
  NPnode* hud = data->map.node[kNProotHUD];
  for (int i = -1; hud && i < hud->childCount; i++) {
    NPnode* item = i < 0 ? hud : npNodeChild(hud, i);
    if (item && item->id >= first && item->id <= last && item->selected) {
      item->selected = 0;
      count--;
    }
  }
  if (b >= 0 && b < kNPnodeMax) npPickID(b, data);
  npPostMsgf(kNPmsgConsole, data, "Selected %d nodes", count);
  if (a == b) npMarkCurrent(data);
}

void npSelectBranch(const char* arg, const char* line, NPdata* data) {
  // The range follows "branch=": seven characters on, or one more when no
  // digit stands there (after at most one blank).
  if (std::strlen(arg) <= 7) {
    npReply("Unknown: %.*s", line, data);
    return;
  }
  const char* p = arg + 7;
  const char* q = npIsBlank(*p) ? p + 1 : p;
  if (!npIsDigit(*q)) p++;
  const char* start = p;
  while (npIsBlank(*start)) start++;
  if (!npIsDigit(*start)) {
    npReply("Unknown: %.*s", line, data);
    return;
  }
  int a, b;
  bool valid = npReadRange(p, &a, &b);
  std::printf("\n branch select test: %d %d\n", a, b);
  if (!valid) {
    npReply("Unknown Range: %.*s", line, data);
    return;
  }
  int first, last, count = 0;
  npClampIDs(0, INT_MAX, &first, &last);
  NPnode* chosen = nullptr;
  for (int id = first; id <= last; id++) {
    NPnode* node = data->map.nodeID[id];
    if (!node || node->type == kNodeHUD || node->branchLevel < a || node->branchLevel > b) continue;
    node->selected = 1;
    chosen = node;
    count++;
  }
  // The last node selected becomes current, so node commands reach the selection.
  npSelectNode(chosen, data);
  npUpdateCamTarget(data);
  npPostMsgf(kNPmsgConsole, data, "Selected %d nodes with branch_level %d to %d", count, a, b);
}

void npConsoleSelect(const char* arg, const char* line, NPdata* data) {
  NPmap& map = data->map;
  const char* digits = arg;
  for (int i = 0; i < 3 && npIsBlank(*digits); i++) digits++;

  if (npLineIs(arg, "all", 3) || npLineIs(arg, "*", 1)) {
    npRunCommand(kNPcmdSelectAll, data);
  } else if (npLineIs(arg, "none", 4)) {
    npRunCommand(kNPcmdSelectNone, data);
    npPostMsg("Select NONE", kNPmsgConsole, data);
  } else if (npLineIs(arg, "firs", 4)) {
    npSelectRoot(4, data);
  } else if (npLineIs(arg, "last", 4)) {
    npSelectRoot(map.nodeRootCount - 1, data);
  } else if (npLineIs(arg, "parent", 6)) {
    npRunCommand(kNPcmdParent, data);
    npMarkCurrent(data);
  } else if (npLineIs(arg, "child", 5)) {
    npRunCommand(kNPcmdChild, data);
    npMarkCurrent(data);
  } else if (npLineIs(arg, "not", 3) || npLineIs(arg, "!", 1)) {
    npPostMsg("parsing under construction: err 'not'", kNPmsgConsole, data);
  } else if (npLineIs(arg, "or", 2) || npLineIs(arg, "||", 2)) {
    npPostMsg("parsing under construction: 'or'", kNPmsgConsole, data);
  } else if (npLineIs(arg, "and", 3) || npLineIs(arg, "&", 1)) {
    npPostMsg("parsing under construction: 'and'", kNPmsgConsole, data);
  } else if (npIsDigit(*digits)) {
    int a, b;
    if (npReadRange(digits, &a, &b))
      npSelectIDs(a, b, data);
    else
      npReply("Unknown Range: %.*s", line, data);
  } else if (npLineIs(arg, "branch", 6)) {
    npSelectBranch(arg, line, data);
  } else {
    npReply("Unknown: %.*s", line, data);
  }
}

void npConsolePick(const char* line, NPdata* data) {
  const char* arg = line + 5;
  if (!npIsDigit(*arg)) {
    npReply("Unknown: %.*s", line, data);
    return;
  }
  int id = npReadNumber(arg);
  if (id >= kNPnodeMax) {
    npReply("Out of Range: %.*s", line, data);
    return;
  }
  npPickID(id, data);
  npPostNodeInfo(data->map.currentNode, data);
}

//------------------------------------------------------------------------------
// Find

// The argument after a command word of that length, blanks skipped; null
// (and the reply said) when the word goes on, as in "findx".
const char* npCommandArgument(const char* line, int wordLength, NPdata* data) {
  const char* p = line + wordLength;
  if (*p != '\0' && !npIsBlank(*p)) {
    npReply("Unknown Command: %.*s", line, data);
    return nullptr;
  }
  while (npIsBlank(*p)) p++;
  return p;
}

// "find TEXT", "find next", "find prev"; TEXT in double quotes may be one of
// those words or keep blanks at its ends.
constexpr const char* kNPfindUsage = "find: type find TEXT, find next or find prev";

void npConsoleFind(const char* line, NPdata* data) {
  const char* p = npCommandArgument(line, 4, data);
  if (!p) return;
  size_t n = std::strlen(p);
  while (n > 0 && npIsBlank(p[n - 1])) n--;
  std::string_view arg(p, n);
  if (arg == "next") {
    npRunCommand(kNPcmdFindNext, data);
    return;
  }
  if (arg == "prev") {
    npRunCommand(kNPcmdFindPrevious, data);
    return;
  }
  if (n >= 2 && arg.front() == '"' && arg.back() == '"') arg = arg.substr(1, n - 2);
  std::string text(arg);
  if (text.empty()) {
    npPostMsg(kNPfindUsage, kNPmsgConsole, data);
    return;
  }
  npFindNodes(text.c_str(), data);
}

//------------------------------------------------------------------------------
// New and delete

void npConsoleNew(const char* line, NPdata* data) {
  int mode = data->io.mouse.pickMode;
  if (std::strcmp(line, "new") == 0 || npLineIs(line, "new pin", 8)) {
    if (mode != kNPmodePin) npRunCommand(kNPcmdPinMode, data);
  } else if (npLineIs(line, "new grid", 8)) {
    if (mode != kNPmodeGrid) npRunCommand(kNPcmdGridMode, data);
  } else if (npLineIs(line, "new came", 8)) {
    if (mode != kNPmodeCamera) npRunCommand(kNPcmdCameraMode, data);
  } else {
    npReply("Unknown Parameter: %.*s", line, data);
    return;
  }
  npRunCommand(kNPcmdNew, data);
}

// Every root after the four fixed roots, the last first.
void npDeleteAll(NPdata* data) {
  NPmap& map = data->map;
  while (map.nodeRootCount > kNProotFixedCount) {
    int before = map.nodeRootCount;
    npSelectNode(map.node[before - 1], data);
    npRunCommand(kNPcmdDelete, data);
    if (map.nodeRootCount >= before) {
      npPostMsg("err 7391 - delete all stopped, a root could not be deleted", kNPmsgErr, data);
      return;
    }
  }
}

void npDeleteIDs(int a, int b, NPdata* data) {
  int first, last;
  npClampIDs(a, b, &first, &last);
  for (int id = first; id <= last; id++) {
    NPnode* node = data->map.nodeID[id];
    // Ranges delete the user's trees; the cameras, grids and HUD of the
    // fixed trees go only one at a time, as the current node.
    if (node && !npInFixedTree(node, data)) npNodeDelete(node, data);
  }
  npUpdateCamTarget(data);
}

void npConsoleDelete(const char* line, NPdata* data) {
  // Only the words "del" and "delete" delete; "delx" is an unknown command.
  const char* arg;
  if (line[3] == '\0' || npIsBlank(line[3]))
    arg = line + 3;
  else if (npLineIs(line, "delete", 6) && (line[6] == '\0' || npIsBlank(line[6])))
    arg = line + 6;
  else {
    npReply("Unknown Command: %.*s", line, data);
    return;
  }
  int before = data->map.nodeCount;
  const char* p = arg;
  while (npIsBlank(*p)) p++;
  if (npLineIs(arg, " all", 4) || npLineIs(arg, " *", 2)) {
    // A scene's worth of per-node lines would flood the message queue.
    npNodeRemoveQuiet(true);
    npDeleteAll(data);
    npNodeRemoveQuiet(false);
  } else if (std::strcmp(p, "selected") == 0) {
    // The command says how many went.
    npRunCommand(kNPcmdDeleteSelected, data);
    return;
  } else if (*p == '\0') {
    npRunCommand(kNPcmdDelete, data);
  } else if (npIsDigit(*p)) {
    // Ids name the nodes to delete, never the current node by accident.
    int a, b;
    if (!npReadRange(p, &a, &b)) {
      npReply("Unknown Range: %.*s", line, data);
      return;
    }
    // One id keeps its lines; a range says only how many went.
    npNodeRemoveQuiet(a != b);
    npDeleteIDs(a, b, data);
    npNodeRemoveQuiet(false);
  } else {
    npReply("Unknown: %.*s", line, data);
    return;
  }
  npPostMsgf(kNPmsgConsole, data, "Deleted %d nodes", before - data->map.nodeCount);
}

//------------------------------------------------------------------------------
// Help

const char* const kNPhelpBox[] = {
    "+---------------------- Command Console Help -----------------------+",
    "| Console commands can be used to create, select and modify, etc... |",
    "| Some commands have shortcuts and except multiple parameters.      |",
    "+-------------------------------------------------------------------+",
    "|                                                                   |",
    "| new           - create default pin node                           |",
    "| new grid      - create grid or can specify 'camera'               |",
    "| delete        - delete current item                               |",
    "| del all       - delete all (pin) nodes using shortcut 'del'       |",
    "| del 42:99     - delete the nodes with id 42 to 99                 |",
    "|                                                                   |",
    "| pick 22       - pick a specific node without selecting it         |",
    "|                                                                   |",
    "| select all    - select all (pin) nodes                            |",
    "| sel all       - select all (pin) nodes using shortcut 'sel'       |",
    "| sel none      - clear selection                                   |",
    "| sel first     - first, last, next, prev, root, parent, or child   |",
    "| sel 42        - specify a node by record_id                       |",
    "| sel 42:99     - select a range of nodes by record_id              |",
    "|                                                                   |",
    "| sel branch=1   - all nodes with branch_level = 1                  |",
    "| sel branch=1:3 - all nodes with branch_level = 1 to 3             |",
    "|                                                                   |",
    "| gitviz        - visualize issues from github                      |",
    "| fileviz PATH  - scene of a folder tree, app folder without PATH   |",
    "|                                                                   |",
    "+-------------------------------------------------------------------+",
};

void npConsoleHelp(NPconsole* console, NPdata* data) {
  console->level = 3;
  for (const char* line : kNPhelpBox) npPostMsg(line, kNPmsgConsole, data);
}

// The key help line by line; standard output gets all of it, the console
// ring its last lines.
void npConsoleKeys(NPconsole* console, NPdata* data) {
  auto source = npHooks().keyHelpText;
  if (!source) return;
  console->level = 3;
  std::string text = source(data);
  for (size_t from = 0; from < text.size();) {
    size_t end = text.find('\n', from);
    if (end == std::string::npos) end = text.size();
    npPostMsg(text.substr(from, end - from).c_str(), kNPmsgConsole, data);
    from = end + 1;
  }
}

void npConsoleLegend(const char* line, NPdata* data) {
  NPlegend& legend = data->map.legend;
  if (std::strcmp(line, "legend on") == 0)
    legend.show = 1;
  else if (std::strcmp(line, "legend off") == 0)
    legend.show = 0;
  else if (std::strcmp(line, "legend") == 0)
    legend.show = !legend.show;
  else {
    npReply("Unknown Command: %.*s", line, data);
    return;
  }
  npLegendSay(legend, data);
}

// "labels" says the mode, "labels none|near|all" sets it.
void npConsoleLabels(const char* line, NPdata* data) {
  const char* p = npCommandArgument(line, 6, data);
  if (!p) return;
  int& mode = data->io.gl.hud.labelMode;
  if (*p) {
    int named = npLabelModeByName(p);
    if (named < 0) {
      npPostMsg("labels: type labels none, labels near or labels all", kNPmsgConsole, data);
      return;
    }
    mode = named;
  }
  npPostMsgf(kNPmsgConsole, data, "labels: %s", npLabelModeName(mode));
}

void npConsoleFileViz(const char* line, NPdata* data) {
  const char* p = npCommandArgument(line, 7, data);
  if (!p) return;
  npFileVizCommand(*p ? p : nullptr, data);
}

//------------------------------------------------------------------------------
// Graphs

// The blank-separated words after the command's own, at most max of them;
// false when there are more.
bool npReadWords(const char* p, std::string* words, int max, int* count) {
  *count = 0;
  for (;;) {
    while (npIsBlank(*p)) p++;
    if (!*p) return true;
    if (*count == max) return false;
    const char* start = p;
    while (*p && !npIsBlank(*p)) p++;
    words[(*count)++].assign(start, static_cast<size_t>(p - start));
  }
}

void npGraphUsage(const char* usage, const char* line, NPdata* data) {
  npPostMsgf(kNPmsgConsole, data, "Unknown: %.*s, try: %s", kNPconsoleReplyQuote, line, usage);
}

void npConsoleLayout(const char* line, NPdata* data) {
  static const char kUsage[] = "layout fr|drl|kk|sphere|grid|tree|auto [rounds], layout stop";
  std::string w[2];
  int n = 0;
  if (!npReadWords(line + 6, w, 2, &n) || n == 0) {
    npGraphUsage(kUsage, line, data);
    return;
  }
  if (w[0] == "stop" && n == 1) {
    npLayoutStop(data);
    return;
  }
  int kind = npLayoutKindByName(w[0].c_str());
  int rounds = n == 2 ? npReadNumber(w[1].c_str()) : 0;
  bool digits = n < 2 || w[1].find_first_not_of("0123456789") == std::string::npos;
  if (kind < 0 || !digits || (n == 2 && (rounds < 1 || rounds > 1000000))) {
    npGraphUsage(kUsage, line, data);
    return;
  }
  npLayoutStart(kind, rounds, false, data);
}

// metric NAME [size|color] and community louvain|leiden [color].
void npConsoleMeasure(bool community, const char* line, NPdata* data) {
  static const char kMetricUsage[] =
      "metric degree|indegree|outdegree|weighted|pagerank|betweenness|closeness|clustering|coreness [size|color]";
  static const char kCommunityUsage[] = "community louvain|leiden [color]";
  const char* usage = community ? kCommunityUsage : kMetricUsage;
  std::string w[2];
  int n = 0;
  if (!npReadWords(line + (community ? 9 : 6), w, 2, &n) || n == 0) {
    npGraphUsage(usage, line, data);
    return;
  }
  int kind = npMetricKindByName(w[0].c_str());
  int mapTo = kNPmapTagOnly;
  if (n == 2 && (w[1] == "color" || w[1] == "colour")) mapTo = kNPmapColor;
  if (n == 2 && w[1] == "size" && !community) mapTo = kNPmapSize;
  if (kind < 0 || npMetricIsCommunity(kind) != community || (n == 2 && mapTo == kNPmapTagOnly)) {
    npGraphUsage(usage, line, data);
    return;
  }
  npMetricStart(kind, mapTo, data);
}

}  // namespace

//------------------------------------------------------------------------------
// Grammar

void npConsoleCommand(NPconsole* console, NPdata* dataRef) {
  NPdata* data = dataRef;
  const char* line = console->input;

  if (npLineIs(line, "csv ", 4)) {
    std::printf("\n-----CSV-----\n");
  } else if (npLineIs(line, "gitviz", 6)) {
    npGithubRequestFetch(data);
    npPostMsgf(kNPmsgConsole, data, "GitViz requested: %.200s", data->io.gitvizRepo);
  } else if (npLineIs(line, "model", 5)) {
    if (data->io.media.models) {
      std::printf("\nassimp ptr : %p", static_cast<void*>(data->io.media.models));
      npPostMsgf(kNPmsgConsole, data, "assimp ptr : %p", static_cast<void*>(data->io.media.models));
    } else {
      std::printf("\nassimp failed");
      npPostMsg("assimp failed", kNPmsgConsole, data);
    }
  } else if (npLineIs(line, "pick ", 5)) {
    npConsolePick(line, data);
  } else if (npLineIs(line, "select ", 7)) {
    npConsoleSelect(line + 7, line, data);
  } else if (npLineIs(line, "sel ", 4)) {
    npConsoleSelect(line + 4, line, data);
  } else if (npLineIs(line, "new", 3)) {
    npConsoleNew(line, data);
  } else if (npLineIs(line, "del", 3)) {
    npConsoleDelete(line, data);
  } else if (npLineIs(line, "help", 4) || npLineIs(line, "?", 1)) {
    npConsoleHelp(console, data);
  } else if (std::strcmp(line, "keys") == 0) {
    npConsoleKeys(console, data);
  } else if (npLineIs(line, "fileviz", 7)) {
    npConsoleFileViz(line, data);
  } else if (npLineIs(line, "labels", 6)) {
    npConsoleLabels(line, data);
  } else if (npLineIs(line, "find", 4)) {
    npConsoleFind(line, data);
  } else if (std::strcmp(line, "undo") == 0) {
    npUndo(data);
  } else if (std::strcmp(line, "redo") == 0) {
    npRedo(data);
  } else if (npLineIs(line, "legend", 6)) {
    npConsoleLegend(line, data);
  } else if (npLineIs(line, "layout", 6) && (line[6] == '\0' || npIsBlank(line[6]))) {
    npConsoleLayout(line, data);
  } else if (npLineIs(line, "metric", 6) && (line[6] == '\0' || npIsBlank(line[6]))) {
    npConsoleMeasure(false, line, data);
  } else if (npLineIs(line, "community", 9) && (line[9] == '\0' || npIsBlank(line[9]))) {
    npConsoleMeasure(true, line, data);
  } else if (std::strcmp(line, "frame") == 0) {
    npFrameView(false, true, data);
  } else if (std::strcmp(line, "frame selection") == 0) {
    npFrameView(true, true, data);
  } else {
    npReply("Unknown Command: %.*s", line, data);
  }
}
