// The globals file and the other map files.
//
// Sections: rendering · saving · loading · start-up.
#include "io/csv/npmapfile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/npdata.h"
#include "core/npfileops.h"
#include "core/nphooks.h"
#include "core/npmsgcodes.h"
#include "io/csv/npnodewrite.h"
#include "map/npmap.h"
#include "media/npmodel.h"
#include "media/nptexture.h"
#include "platform/npos.h"
#include "render/nphud.h"
#include "scene/nptag.h"
#include "scene/nptree.h"

//------------------------------------------------------------------------------
// Rendering

namespace {

constexpr char kNPmapColumns[] = ",map_path,item_id,element,type,permisions,name,desc,value\n";
constexpr int kNPtagFirstNode = 4;
constexpr int kNPtagRowsMax = 110000;

// Appends text to a line, a double quote doubled so it reads back whole.
void npAppendQuoted(std::string& line, const char* text, size_t max) {
  line += '"';
  for (size_t i = 0; i < max && text[i]; i++) {
    if (text[i] == '"') line += '"';
    line += text[i];
  }
  line += '"';
}

bool npIsPassword(const NPmapItem& item) {
  return std::strcmp(item.mapPath, "np_db") == 0 && std::strcmp(item.element, "password") == 0;
}

// A line goes in only whole, and only while it fits.
bool npPutLine(char* buffer, int size, int* used, const std::string& line) {
  if (*used + static_cast<int>(line.size()) > size - 1) return false;
  std::memcpy(buffer + *used, line.data(), line.size());
  *used += static_cast<int>(line.size());
  buffer[*used] = '\0';
  return true;
}

void npItemLine(std::string& line, int id, const NPmapItem& item, NPdata* dataRef) {
  static thread_local char value[kNPmapValueTextMax];
  line = std::to_string(id);
  line += ',';
  npAppendQuoted(line, item.mapPath, sizeof item.mapPath);
  line += ',' + std::to_string(item.itemId) + ',';
  npAppendQuoted(line, item.element, kNPmapTextMax);
  line += ',';
  npAppendQuoted(line, item.typeTag, sizeof item.typeTag);
  line += ',' + std::to_string(item.permissions) + ',';
  npAppendQuoted(line, item.name, sizeof item.name);
  line += ',';
  npAppendQuoted(line, item.desc, sizeof item.desc);
  line += ',';
  npAppendQuoted(line, npMapValueToText(value, &item, dataRef), sizeof value);
  line += '\n';
}

int npRenderItems(char* buffer, int size, const char* firstColumn, const NPmapItem* list, int count,
                  NPdata* dataRef) {
  int used = 0;
  std::string line = std::string(firstColumn) + kNPmapColumns;
  if (!npPutLine(buffer, size, &used, line)) return 0;
  for (int i = 1; list && i <= count; i++) {
    if (npIsPassword(list[i])) continue;  // never stored in the clear
    npItemLine(line, i, list[i], dataRef);
    if (!npPutLine(buffer, size, &used, line)) break;
  }
  return used;
}

int npRenderTags(char* buffer, int size, NPdata* data) {
  int used = 0;
  if (!npPutLine(buffer, size, &used, "np_tag_id,record_id,table_id,title,description\n")) return 0;
  int last = npLastNodeID();
  if (last > kNPnodeMax - 1) last = kNPnodeMax - 1;
  int number = 0, seen = 0;
  char row[kNPtagRowMax + 1];
  for (int id = kNPtagFirstNode; id <= last && seen < kNPtagRowsMax; id++) {
    NPnode* node = data->map.nodeID[id];
    if (!node) continue;
    seen++;
    if (!node->tag || node->recordID == 0 || node->type == kNodeHUD) continue;
    // A placeholder title saved as a tag would hide a real one loaded later.
    if (npHasPlaceholderTitle(node)) continue;
    const NPtag* tag = node->tag;
    npTagRow(row, number + 1, node->recordID, node->tableID, tag->title, tag->desc);
    if (!npPutLine(buffer, size, &used, row)) break;
    number++;
  }
  return used;
}

}  // namespace

int npMapToCSV(char* buffer, int size, int mapType, NPdata* dataRef) {
  if (!buffer || size <= 0) return 0;
  buffer[0] = '\0';
  int count = 0;
  switch (mapType) {
    case kNPmapGlobals: {
      const NPmapItem* list = npMapGlobals(&count, dataRef);
      return npRenderItems(buffer, size, "np_globals_id", list, count, dataRef);
    }
    case kNPmapOSC: {
      const NPmapItem* list = npMapOscList(&count, dataRef);
      return npRenderItems(buffer, size, "np_osc_id", list, count, dataRef);
    }
    case kNPmapTag: return npRenderTags(buffer, size, dataRef);
    // The rows come from the model and texture lists.
    case kNPmapModels: return npRenderModelsTable(buffer, size, dataRef);
    case kNPmapTextures: return npRenderTexturesTable(buffer, size, dataRef);
    default:
      npPostMsg("err 4545 - unknown mapType", kNPmsgErr, dataRef);
      return 0;
  }
}

//------------------------------------------------------------------------------
// Saving

long long npSaveMapCSVPath(const char* path, int mapType, NPdata* dataRef) {
  npPostMsgf(kNPmsgStatus, dataRef, "Saving: %.230s", path ? path : "");
  if (!path) return 0;
  char* buffer = static_cast<char*>(npMalloc(kNPmallocFileBlock, kNPfileBlockSize, dataRef));
  if (!buffer) return 0;
  std::printf("\nSave File: %s\n", path);

  NPosSafeFile file;
  if (!nposSafeWriteBegin(&file, path)) {
    npPrintItem<kNPerr4215OpenWrite>();
    npPostItem<kNPerr4317WriteKept>(dataRef, path, std::strerror(file.err));
    std::free(buffer);
    return 0;
  }
  std::printf("Writing CSV...\n");
  int length = npMapToCSV(buffer, kNPfileBlockSize, mapType, dataRef);
  std::printf(".");
  nposSafeWrite(&file, buffer, static_cast<size_t>(length));
  std::printf(":)\n");
  if (length == 0) {
    std::printf("err 4316 - file write failure, zero bytes written\n");
    nposSafeWriteAbort(&file);
    std::free(buffer);
    return 0;
  }
  if (!nposSafeWriteCommit(&file)) {
    npPostItem<kNPerr4317WriteKept>(dataRef, path, std::strerror(file.err));
    std::free(buffer);
    return 0;
  }
  std::printf("Bytes Written: %d\n", length);
  std::printf("File Contents:\n%.79s\n", buffer);
  std::free(buffer);
  npPostMsg("Done writing CSV", kNPmsgStatus, dataRef);
  return length;
}

long long npSaveMapCSV(const char* prefix, int mapType, NPdata* dataRef) {
  NPdata* data = dataRef;
  const char* name = npMapTypeName(mapType, dataRef);
  if (!name || !prefix) return 0;
  char path[kNPmaxPath];
  int n = std::snprintf(path, sizeof path, "%s%s%s.csv", data->io.csvPath, prefix, name);
  if (n <= 0 || n >= static_cast<int>(sizeof path)) {
    npPostMsgf(kNPmsgErr, dataRef, "err 4318 - path too long: %.60s", prefix);
    return 0;
  }
  // A fresh installation has no table folder yet.
  nposMakeDir(data->io.csvPath);
  if (mapType == kNPmapNode) {
    npPostMsgf(kNPmsgStatus, dataRef, "Saving: %.230s", path);
    if (!npSaveNodeFile(path, dataRef)) return 0;
    struct stat st;
    return stat(path, &st) == 0 ? static_cast<long long>(st.st_size) : 0;
  }
  return npSaveMapCSVPath(path, mapType, dataRef);
}

//------------------------------------------------------------------------------
// Loading

namespace {

struct NPfield {
  const char* text;
  int length;
};

// Splits one line into comma-separated fields; a quoted field may hold
// commas, and a doubled quote inside it stands for one quote. Returns the
// field count (at most max), or -1 when a quote is left open.
int npSplitLine(const char* line, int length, NPfield* fields, int max, std::string* unquoted) {
  int count = 0;
  int i = 0;
  while (count < max) {
    NPfield& f = fields[count];
    std::string& out = unquoted[count];
    out.clear();
    if (i < length && line[i] == '"') {
      i++;
      bool closed = false;
      while (i < length) {
        if (line[i] == '"') {
          if (i + 1 < length && line[i + 1] == '"') {
            out += '"';
            i += 2;
            continue;
          }
          closed = true;
          i++;
          break;
        }
        out += line[i++];
      }
      if (!closed) return -1;
      while (i < length && line[i] != ',') i++;  // text after the closing quote is ignored
    } else {
      int start = i;
      while (i < length && line[i] != ',') i++;
      out.assign(line + start, static_cast<size_t>(i - start));
    }
    f.text = out.c_str();
    f.length = static_cast<int>(out.size());
    count++;
    if (i >= length) break;
    i++;  // the comma
  }
  return count;
}

struct NPloadReport {
  int skipped;
  std::string lines;  // numbers of the first skipped lines
  int trimmed = 0;    // lines applied without what followed their values
  std::string trimmedLines;
};

// The first few line numbers of a list, for one warning line.
void npNoteLine(int* count, std::string* lines, int lineNo) {
  if ((*count)++ < 12) *lines += (lines->empty() ? "" : ", ") + std::to_string(lineNo);
}

void npSkipLine(NPloadReport* report, int lineNo, const char* why) {
  std::printf("line %d skipped: %s\n", lineNo, why);
  npNoteLine(&report->skipped, &report->lines, lineNo);
}

void npLoadLine(const char* line, int length, int lineNo, NPloadReport* report, NPdata* dataRef) {
  if (length > kNPmapLineMax) return npSkipLine(report, lineNo, "over-long line");
  if (std::memchr(line, '\0', static_cast<size_t>(length))) return npSkipLine(report, lineNo, "binary bytes");

  NPfield fields[9];
  std::string text[9];
  int count = npSplitLine(line, length, fields, 9, text);
  if (count < 0) return npSkipLine(report, lineNo, "a quote is not closed");
  if (count < 9) return npSkipLine(report, lineNo, "fewer than 9 fields");
  const NPfield& element = fields[3];
  const NPfield& tag = fields[4];
  const NPfield& value = fields[8];

  if (std::strncmp(element.text, "item_count", kNPmapCompareMax) == 0) return;
  const NPmapItem* item = npMapElementItem(element.text, dataRef);
  if (!item || !item->valuePtr) {
    std::printf(" %.60s - unknown element - warn 9458\n", element.text);
    return npSkipLine(report, lineNo, "unknown element");
  }
  bool ignored = false;
  int result = npMapSetFromFileText(item, tag.text, value.text, value.length, &ignored, dataRef);
  if (result == kNPmapSetOk && ignored) npNoteLine(&report->trimmed, &report->trimmedLines, lineNo);
  switch (result) {
    case kNPmapSetOk:
      // The password is a secret: the log says it was read, never what it is.
      std::printf(" %s: %.20s\n", item->element, npIsPassword(*item) ? "(set)" : value.text);
      return;
    case kNPmapSetTagMismatch:
      std::printf(" warn 8323 - type tags do not match, id: %d\n", std::atoi(fields[0].text));
      return npSkipLine(report, lineNo, "type tags do not match");
    case kNPmapSetBadTag:
      std::printf(" err 8333 - unknown type tag: %.20s\n", tag.text);
      return npSkipLine(report, lineNo, "unknown type tag");
    case kNPmapSetBadValue:
      return npSkipLine(report, lineNo, "the value does not fit the type");
    default:
      return npSkipLine(report, lineNo, "the setting cannot be written");
  }
}

}  // namespace

int npLoadMapCSV(const char* path, NPdata* dataRef) {
  FILE* file = npFileOpen(path, "rb", dataRef);
  if (!file) return 0;
  char* buffer = static_cast<char*>(npMalloc(kNPmallocFileBlock, kNPfileBlockSize + 1LL, dataRef));
  if (!buffer) {
    npFileClose(file, dataRef);
    return 0;
  }
  int length = static_cast<int>(npFileRead(buffer, 1, kNPfileBlockSize, file, dataRef));
  npFileClose(file, dataRef);
  buffer[length] = '\0';
  if (length == 0) {
    std::free(buffer);
    return 0;
  }

  int start = 0;
  while (start < length && (buffer[start] == ' ' || buffer[start] == '\t' || buffer[start] == '\r' ||
                            buffer[start] == '\n'))
    start++;
  if (start == length) {
    npPostItem<kNPerr8311BlankBuffer>(dataRef);
    std::free(buffer);
    return 0;
  }
  int kind = npMapTypeFromHeader(buffer + start, dataRef);
  int lastEnd = length - 1;
  while (lastEnd >= start && buffer[lastEnd] != '\n' && buffer[lastEnd] != '\r') lastEnd--;
  if (lastEnd < start) {
    std::printf(" err 8312 - no EOL in file chunk\n");
    std::free(buffer);
    return 0;
  }

  NPmouse& mouse = dataRef->io.mouse;
  int tool = mouse.tool, pickMode = mouse.pickMode;
  NPloadReport report{0, {}, 0, {}};
  int processed = 0;
  int lineNo = 1;
  int p = start;
  while (p <= lastEnd && buffer[p] != '\n' && buffer[p] != '\r') p++;  // the header
  while (p <= lastEnd) {
    // One line end: LF, CR or CR LF.
    if (buffer[p] == '\r' && p + 1 <= lastEnd && buffer[p + 1] == '\n') p++;
    p++;
    lineNo++;
    int lineStart = p;
    while (p <= lastEnd && buffer[p] != '\n' && buffer[p] != '\r') p++;
    if (p > lastEnd) break;
    if (p == lineStart) continue;  // a blank line
    npLoadLine(buffer + lineStart, p - lineStart, lineNo, &report, dataRef);
    processed++;
  }
  if (lastEnd < length - 1) {
    // Bytes after the last line end: a line cut short, never applied.
    npSkipLine(&report, lineNo, "no line end (truncated file?)");
  }
  std::free(buffer);

  if (report.skipped > 0)
    npPostMsgf(kNPmsgWarn, dataRef, "warn 8326 - %.120s: %d lines skipped (line %s%s)", path, report.skipped,
               report.lines.c_str(), report.skipped > 12 ? ", ..." : "");
  if (report.trimmed > 0)
    npPostMsgf(kNPmsgWarn, dataRef,
               "warn 8327 - %.120s: %d values have more than their setting takes, the rest ignored (line %s%s)", path,
               report.trimmed, report.trimmedLines.c_str(), report.trimmed > 12 ? ", ..." : "");
  // The HUD shows the tool and pick mode only when they are set through it.
  if (mouse.tool != tool) npShowTool(nullptr, dataRef);
  if (mouse.pickMode != pickMode) npShowPickMode(npGetHUDItem(10, dataRef), dataRef);
  if (kind == kNPmapGlobals && npHooks().updateWindowFromMap) npHooks().updateWindowFromMap(dataRef);
  return processed > 0 ? 1 : 0;
}

//------------------------------------------------------------------------------
// Start-up

void npInitGlobals(NPdata* dataRef) {
  NPdata* data = dataRef;
  npInitMap(data);
  char path[kNPmaxPath];
  int n = std::snprintf(path, sizeof path, "%skelpglobals.csv", data->io.csvPath);
  if (n <= 0 || n >= static_cast<int>(sizeof path)) return;
  if (access(path, F_OK) == 0 && npLoadMapCSV(path, data)) {
    std::printf("Loaded %s\n", path);
    return;
  }
  if (npSaveMapCSV("kelp", kNPmapGlobals, data) > 0) std::printf("Saved %s\n", path);
}
