#include "database/internal/schema.h"

#include <sqlite3.h>

#include <algorithm>
#include <memory>
#include <utility>

#include "base/error.h"
#include "base/letter_case.h"
#include "database/internal/connection.h"
#include "database/internal/sqlite_binding.h"
#include "database/internal/sqlite_statement.h"

namespace quillark::engine_detail {

namespace {

// Binds a name to a schema query's parameter; the name outlives the step.
void BindName(const Statement& query, int index, const std::string& name) {
  sqlite3_bind_text(query.get(), index, name.data(), static_cast<int>(name.size()), SQLITE_STATIC);
}

[[noreturn]] void ThrowNotAnIndex(const std::string& name, const TableInfo& table) {
  throw Error::Updater(error_number::kNotAnIndex,
                       "'" + name + "' is not an index in table " + table.name + ".",
                       Cause::kContent);
}

// The schema pragma `pragma` (with its schema, if any) about the table or
// index `name`. A PRAGMA statement costs SQLite a fraction of what the same
// question through its table-valued function costs to prepare and step.
Statement Pragma(Connection& connection, const char* pragma, const std::string& name,
                 const std::string& context) {
  return connection.Prepare(std::string("PRAGMA ") + pragma + "(" + Quote(name) + ")", context);
}

// Reads the key fields of SQLite's index `index_name` on `table` into
// `index`, with the collation the index compares each by. Throws
// kNotSupported for a key on an expression, and the engine's error when the
// index cannot be read.
void ReadKeyFields(Connection& connection, const TableInfo& table, const std::string& index_name,
                   IndexInfo& index) {
  // Place, field position (-2 an expression, -1 the rowid), name,
  // descending, collation, key or stored alongside, in key order.
  Statement keys_of =
      Pragma(connection, "index_xinfo", index_name, "Cannot read index " + index_name);
  int code;
  while ((code = sqlite3_step(keys_of.get())) == SQLITE_ROW) {
    if (sqlite3_column_int(keys_of.get(), 5) != 1) continue;
    const int cid = sqlite3_column_int(keys_of.get(), 1);
    if (cid < 0 || cid >= static_cast<int>(table.columns.size())) {
      throw Error::Updater(
          error_number::kNotSupported,
          "Index " + index.name + " keys on an expression, which a seek cannot use.",
          Cause::kContent);
    }
    index.fields.push_back(cid);
    index.collations.push_back(ColumnText(keys_of.get(), 4));
  }
  if (code != SQLITE_DONE) throw connection.EngineError(code, "Cannot read index " + index_name);
}

}  // namespace

std::optional<int> FieldPosition(const TableInfo& table, const TypedValue& id) {
  const int count = static_cast<int>(table.columns.size());
  if (id.is_text()) {
    for (int i = 0; i < count; ++i) {
      if (EqualsIgnoringCase(table.columns[static_cast<size_t>(i)].name, id.text())) return i;
    }
  } else if (id.kind() != ValueKind::kBoolean && id.kind() != ValueKind::kDate) {
    if (const std::optional<double> number = id.AsNumber()) {
      if (*number >= 0 && *number < count && static_cast<int>(*number) == *number) {
        return static_cast<int>(*number);
      }
    }
  }
  return std::nullopt;
}

std::string Quote(std::string_view name) {
  std::string quoted = "\"";
  for (char c : name) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

TableInfo ReadTable(Connection& connection, const std::string& name) {
  TableInfo table;
  {
    // Schema, name, type, number of columns, WITHOUT ROWID, STRICT.
    Statement find = Pragma(connection, "main.table_list", name,
                            "Cannot read the tables of \"" + connection.path + "\"");
    const int code = sqlite3_step(find.get());
    if (code == SQLITE_DONE || (code == SQLITE_ROW && ColumnText(find.get(), 2) != "table")) {
      throw Error::Updater(error_number::kObjectNotFound,
                           "The database has no table '" + name + "'.", Cause::kContent);
    }
    if (code != SQLITE_ROW) throw connection.EngineError(code, "Cannot find table " + name);
    table.name = ColumnText(find.get(), 1);
    table.strict = sqlite3_column_int(find.get(), 5) != 0;
    if (sqlite3_column_int(find.get(), 4) != 0) {
      throw Error::Updater(
          error_number::kNotSupported,
          "Table " + table.name + " is a WITHOUT ROWID table, which cannot be opened.",
          Cause::kContent);
    }
  }
  table.quoted = Quote(table.name);

  // Position, name, type, NOT NULL, default, place in the primary key,
  // hidden (1 a virtual table's hidden column, 2 and 3 generated), in
  // position order.
  Statement columns =
      Pragma(connection, "table_xinfo", table.name, "Cannot read the fields of " + table.name);
  std::vector<std::pair<int, int>> key_order;  // (place in key, field position)
  int code;
  while ((code = sqlite3_step(columns.get())) == SQLITE_ROW) {
    const int hidden = sqlite3_column_int(columns.get(), 6);
    if (hidden == 1) continue;
    const int position = static_cast<int>(table.columns.size());
    const std::string declared = ColumnText(columns.get(), 2);
    const bool has_default = sqlite3_column_type(columns.get(), 4) != SQLITE_NULL;
    table.columns.push_back({ColumnText(columns.get(), 1), ParseDeclaredType(declared), has_default,
                             sqlite3_column_int(columns.get(), 3) != 0, hidden == 2 || hidden == 3,
                             declared, ColumnText(columns.get(), 4)});
    if (const int place = sqlite3_column_int(columns.get(), 5); place > 0) {
      key_order.emplace_back(place, position);
    }
  }
  if (code != SQLITE_DONE) throw connection.EngineError(code, "Cannot read the fields of " + name);
  std::sort(key_order.begin(), key_order.end());
  for (const auto& [place, position] : key_order) table.primary_key.push_back(position);

  {
    // Every primary key but the rowid itself gets an index of its own.
    // Position, name, unique, origin, partial.
    Statement indexes =
        Pragma(connection, "index_list", table.name, "Cannot read the indexes of " + table.name);
    while ((code = sqlite3_step(indexes.get())) == SQLITE_ROW) {
      if (ColumnText(indexes.get(), 3) == "pk") {
        table.key_index = ColumnText(indexes.get(), 1);
      } else if (sqlite3_column_int(indexes.get(), 2) != 0) {
        table.other_unique_index = true;
      }
    }
    if (code != SQLITE_DONE) {
      throw connection.EngineError(code, "Cannot read the indexes of " + table.name);
    }
    if (table.primary_key.size() == 1 && table.key_index.empty()) {
      table.rowid_field = table.primary_key.front();
    }
  }

  // A column may hide the rowid's usual name; SQLite gives it three.
  for (const char* rowid : {"rowid", "_rowid_", "oid"}) {
    const bool hidden =
        std::any_of(table.columns.begin(), table.columns.end(),
                    [&](const ColumnInfo& c) { return EqualsIgnoringCase(c.name, rowid); });
    if (!hidden) {
      table.rowid = rowid;
      break;
    }
  }
  if (table.rowid.empty()) {
    throw Error::Updater(error_number::kNotSupported,
                         "Table " + table.name +
                             " has fields named rowid, _rowid_ and oid, "
                             "so its records cannot be told apart.",
                         Cause::kContent);
  }
  return table;
}

IndexInfo ReadIndex(Connection& connection, const TableInfo& table, const std::string& name) {
  IndexInfo index;
  if (EqualsIgnoringCase(name, "PrimaryKey")) {
    if (table.primary_key.empty()) ThrowNotAnIndex(name, table);
    index.name = "PrimaryKey";
    if (table.key_index.empty()) {
      // The rowid, which compares as its field does.
      index.fields = table.primary_key;
      index.collations.assign(index.fields.size(), std::string());
    } else {
      ReadKeyFields(connection, table, table.key_index, index);
    }
    return index;
  }

  {
    // Position, name, unique, origin, partial.
    Statement list =
        Pragma(connection, "index_list", table.name, "Cannot read the indexes of " + table.name);
    int code;
    while ((code = sqlite3_step(list.get())) == SQLITE_ROW &&
           !EqualsIgnoringAsciiCase(ColumnText(list.get(), 1), name)) {
    }
    if (code == SQLITE_DONE) ThrowNotAnIndex(name, table);
    if (code != SQLITE_ROW) {
      throw connection.EngineError(code, "Cannot read the indexes of " + table.name);
    }
    index.name = ColumnText(list.get(), 1);
    if (sqlite3_column_int(list.get(), 4) != 0) {
      throw Error::Updater(error_number::kNotSupported,
                           "Index " + index.name + " covers only part of " + table.name +
                               ", so a seek on it could miss records.",
                           Cause::kContent);
    }
  }

  ReadKeyFields(connection, table, index.name, index);
  return index;
}

namespace {

// True when `text` holds `word` in any ASCII letter case, as LIKE finds it.
bool HoldsWord(std::string_view text, std::string_view word) {
  if (text.size() < word.size()) return false;
  for (size_t i = 0; i + word.size() <= text.size(); ++i) {
    if (EqualsIgnoringAsciiCase(text.substr(i, word.size()), word)) return true;
  }
  return false;
}

// True when foreign keys are enforced, a trigger fires on `table`, or the
// table's text holds a CHECK constraint or a conflict clause (or the words
// elsewhere).
bool JudgedBeyondItsKey(Connection& connection, const TableInfo& table) {
  int foreign_keys = 0;
  sqlite3_db_config(connection.db, SQLITE_DBCONFIG_ENABLE_FKEY, -1, &foreign_keys);
  if (foreign_keys != 0) return true;
  Statement query = connection.Prepare(
      "SELECT type, sql FROM sqlite_schema WHERE tbl_name = ?1 COLLATE NOCASE "
      "UNION ALL SELECT type, sql FROM sqlite_temp_schema WHERE type = 'trigger' "
      "AND tbl_name = ?1 COLLATE NOCASE",
      "Cannot read the schema of " + table.name);
  BindName(query, 1, table.name);
  int code;
  while ((code = sqlite3_step(query.get())) == SQLITE_ROW) {
    const std::string type = ColumnText(query.get(), 0);
    if (type == "trigger") return true;
    if (type == "table") {
      const std::string sql = ColumnText(query.get(), 1);
      if (HoldsWord(sql, "CHECK") || HoldsWord(sql, "CONFLICT")) return true;
    }
  }
  if (code != SQLITE_DONE)
    throw connection.EngineError(code, "Cannot read the schema of " + table.name);
  return false;
}

// SQLite's handle on a database in memory, closed when it goes.
struct CloseSqlite {
  void operator()(sqlite3* db) const { sqlite3_close(db); }
};

// Lets a statement being prepared read nothing and call no function.
int LiteralsOnly(void*, int action, const char*, const char*, const char*, const char*) {
  return action == SQLITE_SELECT ? SQLITE_OK : SQLITE_DENY;
}

// True when every default expression of `defaults` (as PRAGMA table_xinfo
// gives them) gives a value other than NULL every time a record takes it.
// SQLite evaluates them on a database of its own in memory, from literals
// and operators alone: a function could give NULL on one call and not on
// another (random(), changes()), so an expression calling one is taken as
// giving NULL. Throws when SQLite cannot run for want of memory.
bool DefaultsAreNeverNull(const std::vector<const std::string*>& defaults) {
  if (defaults.empty()) return true;
  sqlite3* opened = nullptr;
  int code =
      sqlite3_open_v2(":memory:", &opened, SQLITE_OPEN_READWRITE | SQLITE_OPEN_MEMORY, nullptr);
  std::unique_ptr<sqlite3, CloseSqlite> db(opened);
  if (code != SQLITE_OK) {
    throw Error::Engine(code, "Cannot evaluate a default value.", Cause::kEnvironment);
  }
  sqlite3_set_authorizer(db.get(), LiteralsOnly, nullptr);
  std::string select = "SELECT ";
  for (size_t i = 0; i < defaults.size(); ++i) {
    select += (i == 0 ? "(" : ", (") + *defaults[i] + ")";
  }
  sqlite3_stmt* prepared = nullptr;
  code = sqlite3_prepare_v2(db.get(), select.c_str(), -1, &prepared, nullptr);
  Statement statement(prepared);
  // Refused by the authorizer, or not an expression SQLite reads alone.
  if (code == SQLITE_AUTH || code == SQLITE_ERROR) return false;
  if (code == SQLITE_OK) code = sqlite3_step(statement.get());
  if (code == SQLITE_ROW) {
    for (size_t i = 0; i < defaults.size(); ++i) {
      if (sqlite3_column_type(statement.get(), static_cast<int>(i)) == SQLITE_NULL) return false;
    }
    return true;
  }
  // An expression SQLite fails to evaluate would fail the insert half.
  if (code == SQLITE_ERROR) return false;
  throw Error::Engine(
      code, std::string("Cannot evaluate a default value: ") + sqlite3_errmsg(db.get()) + ".",
      CauseOf(code));
}

}  // namespace

bool UpsertIsExact(Connection& connection, const TableInfo& table) {
  if (table.primary_key.empty() || table.rowid_field >= 0 || table.other_unique_index) {
    return false;
  }
  std::vector<const std::string*> not_null_defaults;  // of the fields outside the key
  for (size_t i = 0; i < table.columns.size(); ++i) {
    const ColumnInfo& column = table.columns[i];
    const bool key = std::find(table.primary_key.begin(), table.primary_key.end(),
                               static_cast<int>(i)) != table.primary_key.end();
    if (column.generated) return false;
    if (key) continue;
    if (table.strict && column.has_default) return false;
    if (column.not_null) {
      if (!column.has_default) return false;
      not_null_defaults.push_back(&column.default_sql);
    }
  }
  if (JudgedBeyondItsKey(connection, table) || !DefaultsAreNeverNull(not_null_defaults)) {
    return false;
  }
  // SQLite takes a conflict target only when it names the fields of a
  // unique index, in any order; a field named without a collation matches
  // the index's whatever it is. The key's fields always do, so this only
  // guards against a schema SQLite reads otherwise.
  std::string keys;
  std::string values;
  for (const int position : table.primary_key) {
    if (!keys.empty()) {
      keys += ", ";
      values += ", ";
    }
    keys += Quote(table.columns[static_cast<size_t>(position)].name);
    values += "NULL";
  }
  const std::string probe = "INSERT INTO " + table.quoted + " (" + keys + ") VALUES (" + values +
                            ") ON CONFLICT (" + keys + ") DO NOTHING";
  sqlite3_stmt* statement = nullptr;
  const int code = sqlite3_prepare_v2(connection.db, probe.c_str(), -1, &statement, nullptr);
  sqlite3_finalize(statement);
  if (code != SQLITE_OK && code != SQLITE_ERROR) {
    throw connection.EngineError(code, "Cannot read the schema of " + table.name);
  }
  return code == SQLITE_OK;
}

std::vector<int> IndexedFieldsKeptWhenUnchanged(Connection& connection, const TableInfo& table) {
  if (std::any_of(table.columns.begin(), table.columns.end(),
                  [](const ColumnInfo& column) { return column.generated; })) {
    return {};
  }
  if (JudgedBeyondItsKey(connection, table)) return {};
  std::vector<std::string> names;
  {
    // Position, name, unique, origin, partial.
    Statement list =
        Pragma(connection, "index_list", table.name, "Cannot read the indexes of " + table.name);
    int code;
    while ((code = sqlite3_step(list.get())) == SQLITE_ROW)
      names.push_back(ColumnText(list.get(), 1));
    if (code != SQLITE_DONE) {
      throw connection.EngineError(code, "Cannot read the indexes of " + table.name);
    }
  }
  std::vector<int> fields;
  for (const std::string& name : names) {
    // Place, field position (-2 an expression, -1 the rowid), name.
    Statement keys_of = Pragma(connection, "index_info", name, "Cannot read index " + name);
    int code;
    while ((code = sqlite3_step(keys_of.get())) == SQLITE_ROW) {
      const int cid = sqlite3_column_int(keys_of.get(), 1);
      if (cid == -2 || cid >= static_cast<int>(table.columns.size())) return {};
      if (cid >= 0 && cid != table.rowid_field &&
          std::find(fields.begin(), fields.end(), cid) == fields.end()) {
        fields.push_back(cid);
      }
    }
    if (code != SQLITE_DONE) throw connection.EngineError(code, "Cannot read index " + name);
  }
  std::sort(fields.begin(), fields.end());
  return fields;
}

}  // namespace quillark::engine_detail
