#include "database/schema.h"

#include <sqlite3.h>

#include <algorithm>
#include <utility>

#include "base/error.h"
#include "base/letter_case.h"
#include "database/connection.h"
#include "database/sqlite_binding.h"
#include "database/sqlite_statement.h"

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

}  // namespace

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
    Statement find = connection.Prepare(
        "SELECT name, type, wr FROM pragma_table_list WHERE schema = 'main' AND name = ?1 "
        "COLLATE NOCASE",
        "Cannot read the tables of \"" + connection.path + "\"");
    BindName(find, 1, name);
    const int code = sqlite3_step(find.get());
    if (code == SQLITE_DONE || (code == SQLITE_ROW && ColumnText(find.get(), 1) != "table")) {
      throw Error::Updater(error_number::kObjectNotFound,
                           "The database has no table '" + name + "'.", Cause::kContent);
    }
    if (code != SQLITE_ROW) throw connection.EngineError(code, "Cannot find table " + name);
    table.name = ColumnText(find.get(), 0);
    if (sqlite3_column_int(find.get(), 2) != 0) {
      throw Error::Updater(
          error_number::kNotSupported,
          "Table " + table.name + " is a WITHOUT ROWID table, which cannot be opened.",
          Cause::kContent);
    }
  }
  table.quoted = Quote(table.name);

  Statement columns = connection.Prepare(
      "SELECT name, type, pk, dflt_value IS NOT NULL, upper(trim(dflt_value)) = 'NULL', "
      "\"notnull\", hidden IN (2, 3) FROM pragma_table_xinfo(?1) WHERE hidden <> 1 ORDER BY cid",
      "Cannot read the fields of " + table.name);
  BindName(columns, 1, table.name);
  std::vector<std::pair<int, int>> key_order;  // (place in key, field position)
  int code;
  while ((code = sqlite3_step(columns.get())) == SQLITE_ROW) {
    const int position = static_cast<int>(table.columns.size());
    table.columns.push_back(
        {ColumnText(columns.get(), 0), ParseDeclaredType(ColumnText(columns.get(), 1)),
         sqlite3_column_int(columns.get(), 3) != 0, sqlite3_column_int(columns.get(), 4) != 0,
         sqlite3_column_int(columns.get(), 5) != 0, sqlite3_column_int(columns.get(), 6) != 0});
    if (const int place = sqlite3_column_int(columns.get(), 2); place > 0) {
      key_order.emplace_back(place, position);
    }
  }
  if (code != SQLITE_DONE) throw connection.EngineError(code, "Cannot read the fields of " + name);
  std::sort(key_order.begin(), key_order.end());
  for (const auto& [place, position] : key_order) table.primary_key.push_back(position);

  {
    // Every primary key but the rowid itself gets an index of its own.
    Statement indexes =
        connection.Prepare("SELECT origin = 'pk', \"unique\" FROM pragma_index_list(?1)",
                           "Cannot read the indexes of " + table.name);
    BindName(indexes, 1, table.name);
    bool key_index = false;
    while ((code = sqlite3_step(indexes.get())) == SQLITE_ROW) {
      const bool of_key = sqlite3_column_int(indexes.get(), 0) != 0;
      key_index = key_index || of_key;
      if (!of_key && sqlite3_column_int(indexes.get(), 1) != 0) table.other_unique_index = true;
    }
    if (code != SQLITE_DONE) {
      throw connection.EngineError(code, "Cannot read the indexes of " + table.name);
    }
    if (table.primary_key.size() == 1 && !key_index) table.rowid_field = table.primary_key.front();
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
    index.fields = table.primary_key;
    index.collations.assign(index.fields.size(), std::string());
    return index;
  }

  Statement list = connection.Prepare(
      "SELECT name, partial FROM pragma_index_list(?1) WHERE name = ?2 COLLATE NOCASE",
      "Cannot read the indexes of " + table.name);
  BindName(list, 1, table.name);
  BindName(list, 2, name);
  int code = sqlite3_step(list.get());
  if (code == SQLITE_DONE) ThrowNotAnIndex(name, table);
  if (code != SQLITE_ROW) {
    throw connection.EngineError(code, "Cannot read the indexes of " + table.name);
  }
  index.name = ColumnText(list.get(), 0);
  if (sqlite3_column_int(list.get(), 1) != 0) {
    throw Error::Updater(error_number::kNotSupported,
                         "Index " + index.name + " covers only part of " + table.name +
                             ", so a seek on it could miss records.",
                         Cause::kContent);
  }

  Statement keys_of = connection.Prepare(
      "SELECT cid, coll FROM pragma_index_xinfo(?1) WHERE key = 1 ORDER BY seqno",
      "Cannot read index " + index.name);
  BindName(keys_of, 1, index.name);
  while ((code = sqlite3_step(keys_of.get())) == SQLITE_ROW) {
    const int cid = sqlite3_column_int(keys_of.get(), 0);
    if (cid < 0 || cid >= static_cast<int>(table.columns.size())) {
      throw Error::Updater(
          error_number::kNotSupported,
          "Index " + index.name + " keys on an expression, which a seek cannot use.",
          Cause::kContent);
    }
    index.fields.push_back(cid);
    index.collations.push_back(ColumnText(keys_of.get(), 1));
  }
  if (code != SQLITE_DONE) throw connection.EngineError(code, "Cannot read index " + index.name);
  return index;
}

namespace {

// True when `sql`, given the table's name as ?1, yields a row.
bool Holds(Connection& connection, const TableInfo& table, const char* sql) {
  Statement query = connection.Prepare(sql, "Cannot read the schema of " + table.name);
  BindName(query, 1, table.name);
  const int code = sqlite3_step(query.get());
  if (code != SQLITE_ROW && code != SQLITE_DONE) {
    throw connection.EngineError(code, "Cannot read the schema of " + table.name);
  }
  return code == SQLITE_ROW;
}

}  // namespace

bool UpsertIsExact(Connection& connection, const TableInfo& table) {
  if (table.primary_key.empty() || table.rowid_field >= 0 || table.other_unique_index) {
    return false;
  }
  for (size_t i = 0; i < table.columns.size(); ++i) {
    const ColumnInfo& column = table.columns[i];
    const bool key = std::find(table.primary_key.begin(), table.primary_key.end(),
                               static_cast<int>(i)) != table.primary_key.end();
    if (column.generated ||
        (column.not_null && !key && (!column.has_default || column.null_default))) {
      return false;
    }
  }
  int foreign_keys = 0;
  sqlite3_db_config(connection.db, SQLITE_DBCONFIG_ENABLE_FKEY, -1, &foreign_keys);
  if (foreign_keys != 0 ||
      Holds(connection, table,
            "SELECT 1 FROM sqlite_schema WHERE tbl_name = ?1 COLLATE NOCASE AND (type = 'trigger' "
            "OR (type = 'table' AND (sql LIKE '%CHECK%' OR sql LIKE '%CONFLICT%'))) "
            "UNION ALL SELECT 1 FROM sqlite_temp_schema WHERE type = 'trigger' "
            "AND tbl_name = ?1 COLLATE NOCASE")) {
    return false;
  }
  // SQLite refuses a conflict target that matches no unique index exactly,
  // as when the key's index has another collation than its fields.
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

}  // namespace quillark::engine_detail
