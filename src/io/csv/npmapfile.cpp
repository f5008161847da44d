// The globals file and the other map files.
//
// Sections: rendering · saving · loading · start-up.
#include "io/csv/npmapfile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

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
#include "scene/nplegend.h"
#include "scene/nptag.h"
#include "scene/nptree.h"

//------------------------------------------------------------------------------
// Rendering

namespace {

// Starts with a comma because npRenderItems puts the table's own id column name in front.
// npLoadLine finds its fields by position, so this order, npItemLine and npLegendItem have to
// change together.
constexpr char kNPmapColumns[] = ",map_path,item_id,element,type,permisions,name,desc,value\n";
// Nodes with a lower id are not looked at when tags are written.
constexpr int kNPtagFirstNode = 4;
// Limits the nodes examined by npRenderTags, with or without a tag, rather than the rows written.
constexpr int kNPtagRowsMax = 110000;

// Appends text to a line, a double quote doubled so it reads back whole.
void npAppendQuoted(std::string& line, const char* text, size_t max) {
  // Stops at max or at the first NUL, so a fixed array filled to its last byte is still read
  // within bounds. The text a"b goes in as "a""b", which npSplitLine turns back into a"b.
  line += '"';
  for (size_t i = 0; i < max && text[i]; i++) {
    if (text[i] == '"') line += '"';
    line += text[i];
  }
  line += '"';
}

// Matches on path and element together. Rendering uses it to leave the item out of the table, and
// npLoadLine uses it to mask the value in the log.
bool npIsPassword(const NPmapItem& item) {
  return std::strcmp(item.mapPath, "np_db") == 0 && std::strcmp(item.element, "password") == 0;
}

// A line goes in only whole, and only while it fits.
bool npPutLine(char* buffer, int size, int* used, const std::string& line) {
  // One byte stays reserved for the terminator: with size 10 and 4 bytes used, a line of 5 goes in
  // and a line of 6 is refused. On refusal the buffer and the used count are unchanged, so what
  // was rendered before remains a valid string.
  if (*used + static_cast<int>(line.size()) > size - 1) return false;
  std::memcpy(buffer + *used, line.data(), line.size());
  *used += static_cast<int>(line.size());
  buffer[*used] = '\0';
  return true;
}

// Builds one row of nine fields, replacing whatever line held. The text fields are quoted and the
// three numbers are not; on loading, the element, type tag and value are taken from indexes 3, 4
// and 8.
void npItemLine(std::string& line, int id, const NPmapItem& item, NPdata* dataRef) {
  // One buffer per thread, overwritten by each call; its text is copied into line before the
  // function returns.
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

// Renders the header and then the items, returning the bytes used, or 0 when not even the header
// fits. A null list gives a table with a header alone. When an item does not fit, rendering ends
// there, so the table holds whole rows only.
int npRenderItems(char* buffer, int size, const char* firstColumn, const NPmapItem* list, int count,
                  NPdata* dataRef) {
  int used = 0;
  std::string line = std::string(firstColumn) + kNPmapColumns;
  if (!npPutLine(buffer, size, &used, line)) return 0;
  // Items are numbered from 1 to count inclusive, and the index doubles as the row id. A password
  // left out therefore leaves a gap in the ids instead of shifting the later ones.
  for (int i = 1; list && i <= count; i++) {
    if (npIsPassword(list[i])) continue;  // never stored in the clear
    npItemLine(line, i, list[i], dataRef);
    if (!npPutLine(buffer, size, &used, line)) break;
  }
  return used;
}

// The legend rides in the globals table as items of its own, after the
// settings, only when something is mapped: a table without them reads as
// before, and an older Kelp skips them as unknown elements.
void npLegendItem(std::string& line, int id, const char* element, const std::string& value) {
  // Fills the same nine columns as npItemLine with a fixed path, item id, tag, permissions and
  // name, and an empty description, so legend rows pass through the same field splitting on load.
  line = std::to_string(id) + ",\"np_legend\",0,";
  npAppendQuoted(line, element, std::strlen(element));
  line += ",\"s\",1,\"legend\",\"\",";
  npAppendQuoted(line, value.c_str(), value.size());
  line += '\n';
}

// Space-separated decimals, such as "255 128 0", the form npReadRgb scans. Spaces keep the colour
// in one piece when the value is split at ';'.
std::string npRgbText(const uint8_t* c) {
  return std::to_string(c[0]) + " " + std::to_string(c[1]) + " " + std::to_string(c[2]);
}

// Seventeen significant digits are enough for a double to come back unchanged through atof; 0.1 is
// written as 0.10000000000000001.
std::string npExactNumber(double v) {
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", v);
  return text;
}

// Appends after the used bytes already in the buffer and returns the new total, which is the old
// one when neither a colour nor a size column is mapped. The loader applies rows one by one in
// file order, so the order in which items are pushed here matters.
int npRenderLegend(char* buffer, int size, int used, int id, NPdata* data) {
  const NPlegend& legend = data->map.legend;
  if (legend.colorKind == kNPlegendColorNone && legend.sizeColumn[0] == '\0') return used;
  std::vector<std::pair<const char*, std::string>> items;
  items.push_back({"legend_show", legend.show ? "1" : "0"});
  if (legend.colorKind == kNPlegendColorRamp) {
    // The column name goes last because npLegendParts leaves any ';' in its final part alone. This
    // item precedes legend_ramp: loading it calls npLegendSetRamp without stops, and the next row
    // supplies them.
    items.push_back({"legend_color", "ramp;" + npExactNumber(legend.colorMin) + ";" +
                                         npExactNumber(legend.colorMax) + ";" + legend.colorColumn});
    std::string stops;
    for (int i = 0; i < legend.rampStops; i++) stops += (i ? ";" : "") + npRgbText(legend.ramp[i]);
    items.push_back({"legend_ramp", stops});
  } else if (legend.colorKind == kNPlegendColorCategories) {
    // Has to come before the legend_category rows, since on loading it names the column and each
    // later row then adds one category to it.
    items.push_back({"legend_color", std::string("categories;") + legend.colorColumn});
    for (int i = 0; i < legend.categoryCount; i++) {
      const NPlegendCategory& c = legend.category[i];
      items.push_back({"legend_category", npRgbText(c.color) + ";" + std::to_string(c.count) + ";" + c.name});
    }
    items.push_back({"legend_categories_more", std::to_string(legend.categoriesMore) + ";" + npRgbText(legend.restColor)});
  }
  if (legend.sizeColumn[0] != '\0')
    items.push_back({"legend_size", npExactNumber(legend.sizeMin) + ";" + npExactNumber(legend.sizeMax) + ";" +
                                        npExactNumber(legend.scaleMin) + ";" + npExactNumber(legend.scaleMax) + ";" +
                                        legend.sizeColumn});
  std::string line;
  for (const auto& [element, value] : items) {
    npLegendItem(line, id++, element, value);
    // A legend that does not fit is cut after its last whole row; the rows before it stay.
    if (!npPutLine(buffer, size, &used, line)) break;
  }
  return used;
}

int npRenderTags(char* buffer, int size, NPdata* data) {
  int used = 0;
  if (!npPutLine(buffer, size, &used, "np_tag_id,record_id,table_id,title,description\n")) return 0;
  // Walks the node ids upwards, skipping empty slots, and writes a row for each tagged node that
  // has a record id and is not part of the HUD. The clamp below keeps the index under kNPnodeMax.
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
    // Advances only once the row is in, so tag ids run 1, 2, 3 without gaps even though nodes are
    // skipped.
    number++;
  }
  return used;
}

}  // namespace

// Renders a table into the caller's buffer and returns its length without the terminator. The
// buffer is made an empty string first, so a null or unusable size returns 0 early and an unknown
// type returns 0 with valid, empty text.
int npMapToCSV(char* buffer, int size, int mapType, NPdata* dataRef) {
  if (!buffer || size <= 0) return 0;
  buffer[0] = '\0';
  int count = 0;
  switch (mapType) {
    case kNPmapGlobals: {
      const NPmapItem* list = npMapGlobals(&count, dataRef);
      int used = npRenderItems(buffer, size, "np_globals_id", list, count, dataRef);
      // Items hold ids 1 to count, so the legend continues at count + 1. It is left out when the
      // header did not fit, as rows without a header could not be recognised.
      return used ? npRenderLegend(buffer, size, used, count + 1, dataRef) : 0;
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
  // The whole table is rendered in memory first, so one block is also the largest table this path
  // can write. Every return after this point has to free the buffer.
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
  // Zero means nothing was rendered, for instance for an unknown map type. The write is then
  // aborted instead of committed, and the caller gets 0 as for the other failures.
  if (length == 0) {
    std::printf("err 4316 - file write failure, zero bytes written\n");
    nposSafeWriteAbort(&file);
    std::free(buffer);
    return 0;
  }
  // Success is reported only after the commit, since an error can still surface here; file.err
  // then holds the reason.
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

// Builds the path from the table folder, the prefix and the type's name, then returns the size in
// bytes of what was saved, or 0 on failure.
long long npSaveMapCSV(const char* prefix, int mapType, NPdata* dataRef) {
  NPdata* data = dataRef;
  const char* name = npMapTypeName(mapType, dataRef);
  if (!name || !prefix) return 0;
  char path[kNPmaxPath];
  int n = std::snprintf(path, sizeof path, "%s%s%s.csv", data->io.csvPath, prefix, name);
  // snprintf returns the length the full path needs, so a value at or above the array size means
  // it was cut. Going on would write to a file with a different name.
  if (n <= 0 || n >= static_cast<int>(sizeof path)) {
    npPostMsgf(kNPmsgErr, dataRef, "err 4318 - path too long: %.60s", prefix);
    return 0;
  }
  // A fresh installation has no table folder yet.
  nposMakeDir(data->io.csvPath);
  // Nodes have their own writer, which reports only success, so the size is taken from the file
  // afterwards. The other types are rendered through npMapToCSV.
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

// A view into one of the strings filled by npSplitLine; it is valid only while that string lives
// and is not changed.
struct NPfield {
  const char* text;
  int length;
};

// Splits one line into comma-separated fields; a quoted field may hold
// commas, and a doubled quote inside it stands for one quote. Returns the
// field count (at most max), or -1 when a quote is left open.
int npSplitLine(const char* line, int length, NPfield* fields, int max, std::string* unquoted) {
  // Both arrays need room for max entries. For example 7,"a ""b"", c",x gives three fields: 7,
  // then a "b", c and then x. A trailing comma yields one more, empty field, and anything past the
  // max-th field is ignored.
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
    // Taken only once the field is complete, because appending to the string may move its storage.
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
  // The count keeps rising after the twelfth line while the list stops growing. The warnings in
  // npLoadMapCSV compare with the same 12 to decide on the ", ..." ending.
  if ((*count)++ < 12) *lines += (lines->empty() ? "" : ", ") + std::to_string(lineNo);
}

void npSkipLine(NPloadReport* report, int lineNo, const char* why) {
  std::printf("line %d skipped: %s\n", lineNo, why);
  npNoteLine(&report->skipped, &report->lines, lineNo);
}

// The parts of a legend item's value, split at ';' up to parts - 1 times:
// the last part (a name) keeps any ';' of its own.
std::vector<std::string> npLegendParts(const char* value, int parts) {
  // With parts 4, "ramp;0;10;a;b" gives ramp, 0, 10 and a;b. There is always at least one part, so
  // callers may read the first without a check, but they must test the size before reading others.
  std::vector<std::string> out;
  const char* p = value;
  while (static_cast<int>(out.size()) < parts - 1) {
    const char* end = std::strchr(p, ';');
    if (!end) break;
    out.emplace_back(p, end);
    p = end + 1;
  }
  out.emplace_back(p);
  return out;
}

// Out-of-range numbers are clamped, so "300 -5 12" becomes 255, 0, 12. With fewer than three
// numbers it returns false and leaves rgb untouched.
bool npReadRgb(const std::string& text, uint8_t* rgb) {
  int r, g, b;
  if (std::sscanf(text.c_str(), "%d %d %d", &r, &g, &b) != 3) return false;
  rgb[0] = static_cast<uint8_t>(std::clamp(r, 0, 255));
  rgb[1] = static_cast<uint8_t>(std::clamp(g, 0, 255));
  rgb[2] = static_cast<uint8_t>(std::clamp(b, 0, 255));
  return true;
}

// A legend item of the globals table; false for any other element, or for
// a legend item whose value does not read.
bool npLoadLegendItem(const char* element, const char* value, NPdata* data) {
  if (std::strncmp(element, "legend_", 7) != 0) return false;
  NPlegend& legend = data->map.legend;
  const char* e = element + 7;
  if (std::strcmp(e, "show") == 0) {
    legend.show = std::atoi(value) != 0;
  } else if (std::strcmp(e, "color") == 0) {
    // Split for the ramp form first. Categories are split again into just two parts, because four
    // would break up a column name that contains ';'.
    auto parts = npLegendParts(value, 4);
    if (parts[0] == "ramp" && parts.size() == 4) {
      npLegendSetRamp(legend, parts[3].c_str(), std::atof(parts[1].c_str()), std::atof(parts[2].c_str()), nullptr,
                      0);
    } else if (parts[0].rfind("categories", 0) == 0) {
      auto named = npLegendParts(value, 2);
      if (named.size() != 2) return false;
      npLegendSetCategories(legend, named[1].c_str());
    } else {
      return false;
    }
  } else if (std::strcmp(e, "ramp") == 0) {
    // One part more than there are stops, so surplus text collects in the extra part instead of in
    // the last stop.
    auto parts = npLegendParts(value, kNPlegendRampStops + 1);
    uint8_t stops[kNPlegendRampStops][3];
    int n = 0;
    // Parts that do not read are dropped and the later ones move up: "1 2 3;x;4 5 6" gives two
    // stops.
    for (const std::string& part : parts)
      if (n < kNPlegendRampStops && npReadRgb(part, stops[n])) n++;
    for (int i = 0; i < n; i++) std::memcpy(legend.ramp[i], stops[i], 3);
    legend.rampStops = n;
  } else if (std::strcmp(e, "category") == 0) {
    auto parts = npLegendParts(value, 3);
    uint8_t rgb[3];
    if (parts.size() != 3 || !npReadRgb(parts[0], rgb)) return false;
    npLegendAddCategory(legend, parts[2].c_str(), rgb, std::atoi(parts[1].c_str()));
  } else if (std::strcmp(e, "categories_more") == 0) {
    auto parts = npLegendParts(value, 2);
    // The colour is checked before the count is stored, so a value that fails leaves both as they
    // were.
    if (parts.size() != 2 || !npReadRgb(parts[1], legend.restColor)) return false;
    legend.categoriesMore = std::max(0, std::atoi(parts[0].c_str()));
  } else if (std::strcmp(e, "size") == 0) {
    auto parts = npLegendParts(value, 5);
    if (parts.size() != 5) return false;
    npLegendSetSize(legend, parts[4].c_str(), std::atof(parts[0].c_str()), std::atof(parts[1].c_str()),
                    static_cast<float>(std::atof(parts[2].c_str())), static_cast<float>(std::atof(parts[3].c_str())));
  } else {
    return false;
  }
  return true;
}

// Applies one line, given without its line end, to the legend or to a setting. A line that cannot
// be used is noted in the report and skipped, so one bad row does not stop the rest of the file.
void npLoadLine(const char* line, int length, int lineNo, NPloadReport* report, NPdata* dataRef) {
  if (length > kNPmapLineMax) return npSkipLine(report, lineNo, "over-long line");
  // The fields are handled as C strings further on, where a NUL would silently cut the text short.
  if (std::memchr(line, '\0', static_cast<size_t>(length))) return npSkipLine(report, lineNo, "binary bytes");

  NPfield fields[9];
  std::string text[9];
  int count = npSplitLine(line, length, fields, 9, text);
  if (count < 0) return npSkipLine(report, lineNo, "a quote is not closed");
  if (count < 9) return npSkipLine(report, lineNo, "fewer than 9 fields");
  const NPfield& element = fields[3];
  const NPfield& tag = fields[4];
  const NPfield& value = fields[8];

  // Passed over without being applied or counted as skipped.
  if (std::strncmp(element.text, "item_count", kNPmapCompareMax) == 0) return;
  // Tried before the settings lookup, as legend rows are not looked up as map items. A legend row
  // whose value does not read returns false and goes on to the lookup below.
  if (npLoadLegendItem(element.text, value.text, dataRef)) {
    std::printf(" %s: %.60s\n", element.text, value.text);
    return;
  }
  const NPmapItem* item = npMapElementItem(element.text, dataRef);
  if (!item || !item->valuePtr) {
    std::printf(" %.60s - unknown element - warn 9458\n", element.text);
    return npSkipLine(report, lineNo, "unknown element");
  }
  bool ignored = false;
  int result = npMapSetFromFileText(item, tag.text, value.text, value.length, &ignored, dataRef);
  // Such a line did take effect, so it is listed apart from the skipped ones and gets its own
  // warning.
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

// Reads one block, finds the header, then applies the complete lines in order. Returns 1 when at
// least one data line was tried, even if it was skipped, and 0 when the file could not be read or
// had none.
int npLoadMapCSV(const char* path, NPdata* dataRef) {
  FILE* file = npFileOpen(path, "rb", dataRef);
  if (!file) return 0;
  // The extra byte holds the terminator when the read fills the whole block.
  char* buffer = static_cast<char*>(npMalloc(kNPmallocFileBlock, kNPfileBlockSize + 1LL, dataRef));
  if (!buffer) {
    npFileClose(file, dataRef);
    return 0;
  }
  // There is a single read, so bytes beyond kNPfileBlockSize are not loaded; a line cut at that
  // limit is reported as having no line end.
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
  // The kind is used only at the end, to decide whether the window is updated from the globals.
  int kind = npMapTypeFromHeader(buffer + start, dataRef);
  int lastEnd = length - 1;
  while (lastEnd >= start && buffer[lastEnd] != '\n' && buffer[lastEnd] != '\r') lastEnd--;
  if (lastEnd < start) {
    std::printf(" err 8312 - no EOL in file chunk\n");
    std::free(buffer);
    return 0;
  }

  NPmouse& mouse = dataRef->io.mouse;
  // Kept from before the load, because the lines may change these settings without going through
  // the HUD; they are compared afterwards.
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
  // Blank lines and a cut-off last line do not count as processed, so a file with a header alone
  // returns 0.
  return processed > 0 ? 1 : 0;
}

//------------------------------------------------------------------------------
// Start-up

void npInitGlobals(NPdata* dataRef) {
  NPdata* data = dataRef;
  // Comes first, so that values read from the file are applied on top of the initialised map.
  npInitMap(data);
  char path[kNPmaxPath];
  // This path is used for the load and the messages, while npSaveMapCSV builds its own from the
  // prefix and the type's name. The two have to agree for a saved file to be found at the next
  // start.
  int n = std::snprintf(path, sizeof path, "%skelpglobals.csv", data->io.csvPath);
  if (n <= 0 || n >= static_cast<int>(sizeof path)) return;
  if (access(path, F_OK) == 0 && npLoadMapCSV(path, data)) {
    std::printf("Loaded %s\n", path);
    return;
  }
  // Reached when the file is absent and also when loading it returned 0, for example because it
  // was empty or had no data lines.
  if (npSaveMapCSV("kelp", kNPmapGlobals, data) > 0) std::printf("Saved %s\n", path);
}
