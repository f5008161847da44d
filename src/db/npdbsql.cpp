// Statement builders, quoted identifiers, the table field descriptors and
// the check of the user's clauses.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/npdata.h"
#include "db/npdb.h"
#include "db/npdbint.h"
#include "scene/npnode.h"

//------------------------------------------------------------------------------
// Quoting

bool npdbQuoteName(char* dst, int size, const char* name) {
  // Two backquotes and the terminator are the least that can be written, hence the minimum of 3. A
  // call refused here leaves dst as it was, while a name that proves too long empties it.
  if (!dst || size < 3 || !name) return false;
  int n = 0;
  dst[n++] = '`';
  for (const char* p = name; *p; p++) {
    int need = *p == '`' ? 2 : 1;
    // The 2 keeps room for the closing backquote and the terminator. The name a`b needs 7 bytes:
    // at the last letter n is 4, and 4 + 1 + 2 just fits a size of 7.
    if (n + need + 2 > size) {
      dst[0] = '\0';
      return false;
    }
    dst[n++] = *p;
    if (*p == '`') dst[n++] = '`';
  }
  dst[n++] = '`';
  dst[n] = '\0';
  return true;
}

// Same doubling of inner backquotes as npdbQuoteName but without a length limit; a null name gives
// an empty quoted name.
std::string npdbQuoted(const char* name) {
  std::string quoted = "`";
  for (const char* p = name ? name : ""; *p; p++) {
    quoted += *p;
    if (*p == '`') quoted += '`';
  }
  quoted += '`';
  return quoted;
}

//------------------------------------------------------------------------------
// Statement builders

namespace {

// Copies the text, terminator included, into a malloc block. The statement builders hand this
// block to their caller, who must release it with free, not delete. Null means the allocation
// failed.
char* npdbNewText(const std::string& text) {
  auto* copy = static_cast<char*>(std::malloc(text.size() + 1));
  if (copy) std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

}  // namespace

char* npMysqlStatementUse(const char* database) {
  if (!database) {
    std::printf("err 5621 - npMysqlStatementUse has null dbName \n");
    return nullptr;
  }
  char* statement = npdbNewText("USE " + npdbQuoted(database));
  if (!statement) std::printf("err 5622 - malloc failed dbName: %s - %d\n", database, 0);
  return statement;
}

char* npMysqlStatementSelect(const char* table) {
  if (!table) {
    std::printf("err 5623 - npMysqlStatementSelect has null table \n");
    return nullptr;
  }
  char* statement = npdbNewText("SELECT * FROM " + npdbQuoted(table));
  if (!statement) std::printf("err 5624 - malloc failed table: %s - %d\n", table, 0);
  return statement;
}

// `what` is one of the server's own words (DATABASES, TABLES) or a FIELDS
// clause the caller built with a quoted name.
char* npMysqlStatementShow(const char* what) {
  // The text goes in unquoted, because quoting would turn a keyword such as TABLES into a name.
  return what ? npdbNewText(std::string("SHOW ") + what) : nullptr;
}

// `kind` is a keyword of ours ("DATABASE", "TABLE"), never outside text.
char* npMysqlStatementDrop(const char* kind, const char* name) {
  if (!kind || !name) return nullptr;
  return npdbNewText(std::string("DROP ") + kind + " " + npdbQuoted(name));
}

char* npMysqlStatementCreateDB(const char* name) {
  return name ? npdbNewText("CREATE DATABASE " + npdbQuoted(name)) : nullptr;
}

// InnoDB, so that a save is one transaction.
char* npMysqlStatementCreateTable(const char* table, const char* columns) {
  if (!table || !columns) return nullptr;
  // The column list is inserted as it stands; npdbGetFieldsDesc writes text of this form.
  return npdbNewText("CREATE TABLE " + npdbQuoted(table) + " (" + columns + ") ENGINE=InnoDB");
}

// `values` is row text the system wrote: numbers, and texts already escaped
// and quoted.
char* npMysqlStatementInsert(const char* table, const char* values) {
  if (!table || !values) return nullptr;
  // No column names are given, so the values must match the table's columns in number and order.
  return npdbNewText("INSERT INTO " + npdbQuoted(table) + " VALUES (" + values + ")");
}

char* npMysqlStatementInsertRows(const char* table, const char* const* rows, int count) {
  if (!table || !rows || count <= 0) return nullptr;
  // One statement carries all rows: "1,2" and "3,4" become VALUES (1,2),(3,4).
  std::string statement = "INSERT INTO " + npdbQuoted(table) + " VALUES ";
  for (int i = 0; i < count; i++) {
    if (i > 0) statement += ',';
    statement += '(';
    // A null row becomes an empty pair of parentheses, since appending a null pointer to a
    // std::string is undefined.
    statement += rows[i] ? rows[i] : "";
    statement += ')';
  }
  return npdbNewText(statement);
}

char* npMysqlStatementTruncate(const char* table) {
  // MySQL commits implicitly on TRUNCATE, so the removed rows cannot be brought back by a
  // rollback.
  return table ? npdbNewText("TRUNCATE TABLE " + npdbQuoted(table)) : nullptr;
}

char* npMysqlStatementUpdate(const char* table) {
  // Only the head of the statement; SQL still needs a SET list after it.
  return table ? npdbNewText("UPDATE " + npdbQuoted(table)) : nullptr;
}

//------------------------------------------------------------------------------
// Field descriptors

namespace {

// A column's base name with the value type that npdbAppendColumns turns into one or more SQL
// columns.
struct NPdbFieldDesc {
  const char* name;
  int valueType;
};

// The order here becomes the column order of the table, which the inserts rely on.
// npdbGetFieldsDesc passes the entry count as a literal, so a new entry must change that number
// too.
const NPdbFieldDesc kNPdbTagFields[] = {
    {"id", 30}, {"record_id", 30}, {"table_id", 30}, {"title", 35}, {"description", 35}};
const NPdbFieldDesc kNPdbChMapFields[] = {{"id", 30},          {"channel_id", 30},     {"track_id", 30},
                                          {"attribute", 35},   {"track_table_id", 30}, {"ch_map_table_id", 30},
                                          {"record_id", 30}};

// The column definitions of one field by its value type.
void npdbAppendColumns(std::string& out, const char* name, int valueType) {
  static const char* const xyz[] = {"_x", "_y", "_z"};
  static const char* const xyzs[] = {"_x", "_y", "_z", "_s"};
  static const char* const xyza[] = {"_x", "_y", "_z", "_a"};
  static const char* const rgb[] = {"_r", "_g", "_b"};
  static const char* const rgba[] = {"_r", "_g", "_b", "_a"};
  const char* const* suffix = nullptr;
  // Zero parts means a single column under the bare name. Otherwise each part gets its own column:
  // a field pos of type 42 gives pos_x float,pos_y float,pos_z float.
  int parts = 0;
  const char* type = " int(10)";
  switch (valueType) {
    case 3: case 30: case 31: case 32: case 33: case 34: break;
    case 29: type = " float"; break;
    case 35: type = " VARCHAR(250)"; break;
    case 36: case 39: suffix = xyz; parts = 3; break;
    case 37: suffix = xyzs; parts = 4; break;
    case 42: suffix = xyz; parts = 3; type = " float"; break;
    case 43: suffix = xyza; parts = 4; type = " float"; break;
    case 44: suffix = xyzs; parts = 4; type = " float"; break;
    case 45: case 47: suffix = rgb; parts = 3; break;
    case 46: case 48: suffix = rgba; parts = 4; break;
    // An unknown type is only warned about; the defaults above still give it one int column.
    default: std::printf("warn 7272 - unknown kNPtype: %d\n", valueType); break;
  }
  for (int c = 0; c < (parts ? parts : 1); c++) {
    // The text is shared by all fields of a table, so the comma depends on whether anything was
    // written before, not on c.
    if (!out.empty()) out += ',';
    out += name;
    if (parts) out += suffix[c];
    out += type;
  }
}

}  // namespace

// Returns the length of the column list, or 0 with dst emptied when the table type is unknown or
// the list does not fit.
int npdbGetFieldsDesc(char* dst, int size, int tableType) {
  if (!dst || size <= 0) return 0;
  dst[0] = '\0';
  std::string out;
  auto elements = [&](const NPelement* table, int count) {
    for (int i = 0; i < count; i++) npdbAppendColumns(out, table[i].name, table[i].valueType);
  };
  auto fields = [&](const NPdbFieldDesc* table, int count) {
    for (int i = 0; i < count; i++) npdbAppendColumns(out, table[i].name, table[i].valueType);
  };
  switch (tableType) {
    case kNPdbTableNode: elements(kNPnodeElements, kNPnodeElementCount); break;
    case kNPdbTableTag: fields(kNPdbTagFields, 5); break;
    case kNPdbTableCamera: elements(kNPcameraElements, kNPcameraElementCount); break;
    case kNPdbTableGrid: elements(kNPgridElements, kNPgridElementCount); break;
    case kNPdbTableTopo: elements(kNPpinElements, kNPpinElementCount); break;
    case kNPdbTableChMap: fields(kNPdbChMapFields, 7); break;
    default: return 0;
  }
  // The list is copied whole or not at all. A length equal to size is refused because the
  // terminator needs a byte, and 4095 characters is the limit however large dst is.
  if (static_cast<int>(out.size()) >= size || out.size() >= 4096) return 0;
  std::memcpy(dst, out.c_str(), out.size() + 1);
  return static_cast<int>(out.size());
}

//------------------------------------------------------------------------------
// Protected names and user clauses

bool npdbIsProtected(const char* name) {
  static const char* const kProtected[] = {"information_schema", "mysql", "performance_schema"};
  if (!name) return false;
  // Whole names are compared without regard to case, so MySQL matches but mysql2 does not.
  for (const char* p : kProtected)
    if (strcasecmp(p, name) == 0) return true;
  return false;
}

namespace {

// The cast matters because isalnum is undefined for negative char values.
bool npIsWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$'; }

}  // namespace

// A small scanner over the clause: quoted texts are skipped, the rest is
// looked at word by word. It refuses what could leave the active node table.
bool npdbClauseAllowed(const char* clause, NPdata* dataRef) {
  // Entries must be lower case, as scanned words are lowered before the comparison. Whole words
  // are compared, so a column named selected passes.
  static const char* const kRefused[] = {"select", "load_file", "into", "outfile", "dumpfile", "sleep",
                                         "benchmark"};
  // Doubles as the verdict: once set, it ends the scan and names the cause in the warning.
  const char* reason = nullptr;
  if (!clause || !clause[0]) reason = "empty clause";
  std::string word;
  bool afterName = false;  // the last token was a name (a dot after it qualifies it)
  for (const char* p = clause; !reason && p && *p; p++) {
    char c = *p;
    if (c == '\'' || c == '"') {
      const char* q = p + 1;
      while (*q && *q != c) q += (*q == '\\' && q[1]) ? 2 : 1;
      if (!*q) reason = "unterminated text";
      // The loop's p++ then steps past the closing quote, or, if there was none, onto the
      // terminator rather than beyond it.
      p = *q ? q : q - 1;
      afterName = false;
      continue;
    }
    if (c == '`') {
      // A doubled backquote belongs to the name and is skipped as a pair, matching how
      // npdbQuoteName writes it.
      const char* q = p + 1;
      while (*q && !(*q == '`' && q[1] != '`')) q += (*q == '`') ? 2 : 1;
      if (!*q) reason = "unterminated name";
      p = *q ? q : q - 1;
      afterName = true;
      continue;
    }
    if (c == ';') {
      reason = "';'";
    } else if (c == '.' && afterName) {
      reason = "a qualified name";
    } else if (c == '#' || (c == '-' && p[1] == '-') || (c == '/' && p[1] == '*')) {
      // Two dashes are refused even without a following space, so 5--3 is turned down as well.
      reason = "a comment";
    } else if (npIsWordChar(c)) {
      word.clear();
      const char* q = p;
      while (npIsWordChar(*q)) word += static_cast<char>(std::tolower(static_cast<unsigned char>(*q++)));
      p = q - 1;
      // A word starting with a digit counts as a number, which lets 1.5 through while t.x is
      // refused at the dot.
      afterName = !std::isdigit(static_cast<unsigned char>(word[0]));
      for (const char* refused : kRefused)
        if (word == refused) reason = refused;
      continue;
    }
    // Spaces leave the flag alone, so a dot set apart from its name, as in t . x, is still caught.
    if (!std::isspace(static_cast<unsigned char>(c))) afterName = false;
  }
  if (!reason) return true;
  npPostMsgf(kNPmsgWarn, dataRef, "warn 5625 - clause refused, it may not use %s", reason);
  return false;
}
