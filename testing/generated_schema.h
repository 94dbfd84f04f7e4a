// Generated schemas and release rows, loaded with the engine's fast paths
// off and on: the oracle that holds the fast paths (storing a record by its
// key, leaving unchanged indexed fields out of an edit) to what the plain
// path, a seek then an edit or an add writing every field set, stores.
//
// `GenerateCase` draws one case from a source of choices: a Card or Spell
// table of a few fields over declared types, collations (on fields, on the
// key, on indexes), literal and expression defaults, NOT NULL, CHECK,
// UNIQUE and conflict clauses, foreign keys, generated fields, WITHOUT
// ROWID and STRICT; indexes plain, unique, partial and on expressions;
// triggers; a few records; and a data file of adds, edits, repeated keys,
// keys in other letter case, Nulls, values the fields refuse and a short
// last row. `LoadCase` loads it into a fresh database as a run loads a
// table and says how that ended and what every table holds. The same
// choices give the same case, so a seed names a case for good.
//
// Header-only, so that the tests and the fuzzers build it alike; it needs
// SQLite and quillark_datafiles.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "database/database.h"
#include "datafiles/table_loader.h"
#include "shell/shell.h"
#include "testing/data_file_builder.h"
#include "testing/memory_file_system.h"
#include "testing/quiet_desktop.h"

namespace quillark::testing {

// Where a case's choices come from.
class Choices {
 public:
  virtual ~Choices() = default;
  // A number below `n` (n >= 1).
  virtual uint32_t Below(uint32_t n) = 0;
  // True once in `n` times, about.
  bool OneIn(uint32_t n) { return Below(n) == 0; }
  template <typename T, size_t N>
  const T& Of(const T (&items)[N]) {
    return items[Below(static_cast<uint32_t>(N))];
  }
};

// Choices from a seed (splitmix64): the same on every machine.
class SeededChoices : public Choices {
 public:
  explicit SeededChoices(uint64_t seed) : state_(seed) {}
  uint32_t Below(uint32_t n) override {
    uint64_t z = (state_ += 0x9e3779b97f4a7c15u);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
    return static_cast<uint32_t>((z ^ (z >> 31)) % n);
  }

 private:
  uint64_t state_;
};

// Choices read from bytes, a byte a choice; zeros once they run out.
class ByteChoices : public Choices {
 public:
  ByteChoices(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint32_t Below(uint32_t n) override {
    const uint32_t byte = next_ < size_ ? data_[next_++] : 0;
    return byte % n;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t next_ = 0;
};

struct GeneratedCase {
  std::string schema;   // the tables, indexes and triggers
  std::string records;  // statements adding the records before the load, each may fail alone
  const TableKind* kind = nullptr;
  std::string data_file;
  int rows_worth_storing_by_key = 0;
  int edits_before_leaving_out = 0;
  int rows_worth_streaming = 0;  // 0: a statement for each row; 1: streamed where exact
};

namespace generated_detail {

inline const char* const kCollations[] = {"", " COLLATE NOCASE", " COLLATE RTRIM",
                                          " COLLATE BINARY"};
inline const char* const kConflicts[] = {" ON CONFLICT IGNORE", " ON CONFLICT REPLACE",
                                         " ON CONFLICT FAIL", " ON CONFLICT ABORT",
                                         " ON CONFLICT ROLLBACK"};
inline const char* const kTypes[] = {"",     "TEXT",       "TEXT(3)",  "LONG",   "INTEGER",
                                     "BYTE", "BIT",        "CURRENCY", "DOUBLE", "DOUBLE PRECISION",
                                     "INT8", "VARCHAR(4)", "DATETIME", "BLOB",   "NUMERIC",
                                     "MEMO", "SMALLINT"};
inline const char* const kStrictTypes[] = {"INT", "INTEGER", "REAL", "TEXT", "BLOB", "ANY"};
inline const char* const kKeyTypes[] = {"TEXT", "TEXT(12)", "", "VARCHAR(12)", "MEMO", "TEXT(4)"};
inline const char* const kStrictKeyTypes[] = {"TEXT", "ANY"};
inline const char* const kDefaults[] = {"'x'",
                                        "0",
                                        "7",
                                        "-1",
                                        "1.5",
                                        "NULL",
                                        "X'00'",
                                        "'abcdefgh'",
                                        "(nullif(1, 1))",
                                        "(1 + 1)",
                                        "(NULL)",
                                        "('a' || 'b')",
                                        "(abs(-2))",
                                        "(CASE WHEN 1 THEN NULL END)",
                                        "(lower('A'))",
                                        "(coalesce(NULL, 3))",
                                        "('2004-06-04 00:00:00')"};
inline const char* const kSqlValues[] = {"'x'",  "'bad'", "7",       "NULL",      "1.5",
                                         "'12'", "300",   "X'0102'", "'abcdefgh'"};
inline const char* const kSeries[] = {"FD", "fd", "MI", "Fd ", "TOOLONG"};
inline const char* const kTitles[] = {"Skullclamp", "SKULLCLAMP", "Fist of Suns", "fist of suns",
                                      "A",          "a ",         "\xc3\x84mber", "\xc3\xa4mber"};

inline std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') quoted += '\'';
    quoted += c;
  }
  return quoted + "'";
}

// A value for a data file's field: of every kind, some that fields refuse.
inline TypedValue FieldValue(Choices& choices) {
  switch (choices.Below(16)) {
    case 0:
      return TypedValue::Text("x");
    case 1:
      return TypedValue::Text("bad");
    case 2:
      return TypedValue::Text("abcdefgh");
    case 3:
      return TypedValue::Text("12");
    case 4:
      return TypedValue::Text("not a number");
    case 5:
      return TypedValue::Int32(7);
    case 6:
      return TypedValue::Int32(300);
    case 7:
      return TypedValue::Int16(-1);
    case 8:
      return TypedValue::Byte(3);
    case 9:
      return TypedValue::Double(1.5);
    case 10:
      return TypedValue::Double(2.0);
    case 11:
      return TypedValue::FromCurrency(12500);
    case 12:
      return TypedValue::Boolean(true);
    case 13:
      return TypedValue::Null();
    case 14:
      return TypedValue::Empty();
    default:
      return TypedValue::FromDate(38142.5);
  }
}

// A key value: mostly texts from a small pool, so that keys repeat in one
// letter case or another; now and then one a key refuses.
inline TypedValue KeyValue(Choices& choices, const char* const* pool, uint32_t size) {
  switch (choices.Below(64)) {
    case 0:
      return TypedValue::Null();
    case 1:
      return TypedValue::Int32(5);
    default:
      return TypedValue::Text(pool[choices.Below(size)]);
  }
}

}  // namespace generated_detail

inline GeneratedCase GenerateCase(Choices& choices) {
  using namespace generated_detail;
  GeneratedCase c;
  const bool card = choices.OneIn(2);
  c.kind = FindTableKind(card ? "Card" : "Spell");
  const std::string table = c.kind->name;
  const bool strict = choices.OneIn(6);
  const bool without_rowid = choices.OneIn(20);
  const std::vector<std::string> keys =
      card ? std::vector<std::string>{"Series", "Title"} : std::vector<std::string>{"Title"};

  std::vector<std::string> definitions;
  for (const std::string& key : keys) {
    std::string definition =
        key + " " + (strict ? choices.Of(kStrictKeyTypes) : choices.Of(kKeyTypes));
    definition += choices.Of(kCollations);
    if (choices.OneIn(2)) definition += " NOT NULL";
    definitions.push_back(definition);
  }
  const int extra = static_cast<int>(choices.Below(5));
  std::vector<std::string> fields;  // the fields a data file may name
  for (int i = 1; i <= extra; ++i) {
    const std::string name = std::string("F") + std::to_string(i);
    fields.push_back(name);
    std::string definition = name + " " + (strict ? choices.Of(kStrictTypes) : choices.Of(kTypes));
    if (choices.OneIn(3)) definition += choices.Of(kCollations);
    if (choices.OneIn(4)) {
      definition += " NOT NULL";
      if (choices.OneIn(8)) definition += choices.Of(kConflicts);
    }
    if (choices.OneIn(2)) definition += std::string(" DEFAULT ") + choices.Of(kDefaults);
    if (choices.OneIn(10)) definition += " CHECK (" + name + " IS NOT 'bad')";
    if (choices.OneIn(16)) {
      definition += " UNIQUE";
      if (choices.OneIn(3)) definition += choices.Of(kConflicts);
    }
    if (choices.OneIn(10)) definition += " REFERENCES Parent (id)";
    definitions.push_back(definition);
  }
  const bool generated = choices.OneIn(12);
  if (generated) {
    // A data file naming it is refused at its first row, so only few do.
    if (choices.OneIn(4)) fields.push_back("G");
    definitions.push_back(std::string("G TEXT AS (upper(Title) || 'g')") +
                          (choices.OneIn(2) ? " STORED" : " VIRTUAL"));
  }
  // The key: mostly in the loader's order, with collations of its own.
  if (!card && choices.OneIn(3)) {
    definitions[0] += std::string(" PRIMARY KEY") + (choices.OneIn(10) ? " DESC" : "");
  } else {
    std::vector<std::string> order = keys;
    if (card && choices.OneIn(12)) std::swap(order[0], order[1]);
    std::string key = "PRIMARY KEY (";
    for (size_t k = 0; k < order.size(); ++k) {
      key += (k ? ", " : "") + order[k] + choices.Of(kCollations);
    }
    key += ")";
    if (choices.OneIn(10)) key += choices.Of(kConflicts);
    definitions.push_back(key);
  }

  c.schema =
      "CREATE TABLE Parent (id PRIMARY KEY); CREATE TABLE Log (what); CREATE TABLE " + table + " (";
  for (size_t i = 0; i < definitions.size(); ++i) c.schema += (i ? ", " : "") + definitions[i];
  c.schema += ")";
  if (without_rowid) c.schema += " WITHOUT ROWID";
  if (strict) c.schema += std::string(without_rowid ? ", " : " ") + "STRICT";
  c.schema += ";";

  std::vector<std::string> indexable = keys;
  indexable.insert(indexable.end(), fields.begin(), fields.end());
  if (generated && indexable.back() != "G") indexable.push_back("G");
  const int indexes = static_cast<int>(choices.Below(3));
  for (int i = 0; i < indexes; ++i) {
    const std::string& on = indexable[choices.Below(static_cast<uint32_t>(indexable.size()))];
    std::string index = std::string("CREATE ") + (choices.OneIn(8) ? "UNIQUE " : "") + "INDEX Ix" +
                        std::to_string(i) + " ON " + table + " (";
    if (choices.OneIn(6)) {
      index += "lower(" + on + "))";
    } else {
      index += on + choices.Of(kCollations) + (choices.OneIn(4) ? " DESC" : "");
      if (choices.OneIn(3)) {
        const std::string& other =
            indexable[choices.Below(static_cast<uint32_t>(indexable.size()))];
        if (other != on) index += ", " + other;
      }
      index += ")";
      if (choices.OneIn(6)) index += " WHERE " + on + " IS NOT NULL";
    }
    c.schema += index + ";";
  }
  if (choices.OneIn(10)) {
    const char* const events[] = {"BEFORE INSERT", "AFTER INSERT",          "BEFORE UPDATE",
                                  "AFTER UPDATE",  "AFTER UPDATE OF Title", "AFTER DELETE"};
    c.schema += std::string("CREATE TRIGGER Logged ") + choices.Of(events) + " ON " + table +
                " BEGIN INSERT INTO Log VALUES ('" + table + "'); END;";
  }

  const int records = static_cast<int>(choices.Below(5));
  for (int r = 0; r < records; ++r) {
    std::string names, values;
    for (const std::string& key : keys) {
      names += (names.empty() ? "" : ", ") + key;
      values += (values.empty() ? "" : ", ") +
                Quoted(key == "Series" ? choices.Of(kSeries) : choices.Of(kTitles));
    }
    for (int i = 1; i <= extra; ++i) {
      if (choices.OneIn(3)) continue;
      names += std::string(", F") + std::to_string(i);
      values += std::string(", ") + choices.Of(kSqlValues);
    }
    c.records += "INSERT INTO " + table + " (" + names + ") VALUES (" + values + ");\n";
  }

  DataFile file;
  std::vector<std::string> columns = keys;
  for (const std::string& field : fields) {
    if (!choices.OneIn(4))
      columns.push_back(choices.OneIn(5) ? std::string("f") + field.substr(1) : field);
  }
  if (choices.OneIn(20)) columns.push_back("Title");  // moves the record it edits
  file.Columns(columns);
  const int rows = 1 + static_cast<int>(choices.Below(16));
  for (int r = 0; r < rows; ++r) {
    std::vector<TypedValue> row;
    for (const std::string& key : keys) {
      row.push_back(key == "Series" ? KeyValue(choices, kSeries, 5)
                                    : KeyValue(choices, kTitles, 8));
    }
    for (size_t i = keys.size(); i < columns.size(); ++i) row.push_back(FieldValue(choices));
    if (r == rows - 1 && row.size() > keys.size() && choices.OneIn(4)) {
      row.resize(keys.size() + choices.Below(static_cast<uint32_t>(row.size() - keys.size())));
    }
    file.Row(row);
  }
  c.data_file = file.bytes();
  c.rows_worth_storing_by_key = static_cast<int>(choices.Below(3));
  c.edits_before_leaving_out = static_cast<int>(choices.Below(2));
  c.rows_worth_streaming = static_cast<int>(choices.Below(2));
  return c;
}

// How a load of a case ended, and what the database held after it.
struct CaseEnding {
  std::optional<LoadResult> result;
  std::optional<std::pair<ErrorSource, int>> error;
  bool file_deleted = false;
  int boxes = 0;
  std::string records;  // every record of every table, rowids included
  bool by_key = false;  // the engine let the loader store by key
  bool operator==(const CaseEnding& other) const {
    return result == other.result && error == other.error && file_deleted == other.file_deleted &&
           boxes == other.boxes && records == other.records;
  }
};

namespace generated_detail {

// Runs `sql` on `db`; false when SQLite refuses it.
inline bool Run(sqlite3* db, const std::string& sql) {
  return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

// Every record of every table of `db`, a table after another by name, each
// in rowid order (or key order without one) with every value quoted.
inline std::string AllRecords(sqlite3* db) {
  std::string all;
  sqlite3_stmt* tables = nullptr;
  sqlite3_prepare_v2(db,
                     "SELECT name, (SELECT group_concat('quote(' || quote(name) || ')', "
                     "' || ''|'' || ') FROM pragma_table_xinfo(m.name)), "
                     "EXISTS (SELECT 1 FROM pragma_table_list(m.name) WHERE wr = 0) "
                     "FROM sqlite_schema m WHERE type = 'table' ORDER BY name",
                     -1, &tables, nullptr);
  while (sqlite3_step(tables) == SQLITE_ROW) {
    const std::string name = reinterpret_cast<const char*>(sqlite3_column_text(tables, 0));
    const std::string values = reinterpret_cast<const char*>(sqlite3_column_text(tables, 1));
    const bool rowid = sqlite3_column_int(tables, 2) != 0;
    const std::string sql = "SELECT " + std::string(rowid ? "rowid || '|' || " : "") + values +
                            " FROM \"" + name + "\" ORDER BY " + (rowid ? "rowid" : "1");
    all += "== " + name + "\n";
    sqlite3_stmt* rows = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &rows, nullptr) != SQLITE_OK) {
      all += std::string("(unreadable: ") + sqlite3_errmsg(db) + ")\n";
    }
    while (rows != nullptr && sqlite3_step(rows) == SQLITE_ROW) {
      const unsigned char* text = sqlite3_column_text(rows, 0);
      all += (text ? reinterpret_cast<const char*>(text) : "NULL") + std::string("\n");
    }
    sqlite3_finalize(rows);
  }
  sqlite3_finalize(tables);
  return all;
}

}  // namespace generated_detail

// Lays the case's database out at `path` (replacing any file there), loads
// its data file as the run loads a table, with the engine's fast paths on
// or off, and says how that ended. Nothing when SQLite refuses the schema
// itself (the generator's fault, not the engine's).
inline std::optional<CaseEnding> LoadCase(const GeneratedCase& c, const std::string& path,
                                          bool fast_paths) {
  using namespace generated_detail;
  std::remove(path.c_str());
  {
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    const bool made = Run(db, c.schema);
    if (made) {
      size_t begin = 0;
      for (size_t end; (end = c.records.find('\n', begin)) != std::string::npos; begin = end + 1) {
        Run(db, c.records.substr(begin, end - begin));  // a record its table refuses is left out
      }
    }
    sqlite3_close(db);
    if (!made) return std::nullopt;
  }
  const std::string name = DataFileName("FD", *c.kind);
  MemoryFileSystem files;
  files.Put(name, c.data_file);
  QuietDesktop desktop;
  Shell shell{desktop, files};
  CaseEnding ending;
  {
    Database database = DBEngine::Get().OpenDatabase(
        path, {.fast_paths = fast_paths, .edits_before_leaving_out = c.edits_before_leaving_out});
    try {
      Recordset probe = database.OpenRecordset(c.kind->name);
      probe.SetIndex("PrimaryKey");
      std::vector<Field> keys;
      for (int k = 0; k < c.kind->key_count; ++k)
        keys.push_back(probe.Fields(c.kind->key_fields[k]));
      ending.by_key = probe.CanAddOrEdit(keys);
    } catch (const Error&) {
      // The load meets the same refusal and says how it ends.
    }
    try {
      ending.result = LoadTableFile(database, c.kind->name, "FD", shell,
                                    {.rows_worth_storing_by_key = c.rows_worth_storing_by_key,
                                     .rows_worth_streaming = c.rows_worth_streaming});
    } catch (const Error& error) {
      ending.error = {error.source(), error.number()};
    }
    // The run commits what was stored before it reports an error.
    try {
      database.Close();
    } catch (const Error& error) {
      if (!ending.error) ending.error = {error.source(), error.number()};
    }
  }
  ending.file_deleted = !files.Has(name);
  ending.boxes = desktop.shown();
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  ending.records = generated_detail::AllRecords(db);
  sqlite3_close(db);
  return ending;
}

}  // namespace quillark::testing
