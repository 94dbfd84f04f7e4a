/*
 * Opens SQLite databases for reading only and prepares statements on them, turning SQLite's
 * failures into `Error`. `ReadFields` builds on `PrepareReading`, and the handles are owned from
 * the moment SQLite returns them, so a throw releases them.
 */
#include "tools/quillark_dat/sqlite_handles.h"

#include "base/error.h"

namespace quillark::dat {

void ThrowSqlite(sqlite3* db, const std::string& what) {
  throw Error::Engine(sqlite3_extended_errcode(db), what + ": " + sqlite3_errmsg(db),
                      Cause::kEnvironment);
}

Connection OpenReadOnly(const std::string& path) {
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
  // SQLite usually hands out a connection even when opening fails, and it must be closed too, so
  // it is owned before the check. It is null when memory ran out; the message then comes from the
  // code alone.
  Connection db(raw);
  if (rc != SQLITE_OK) {
    throw Error::Updater(rc,
                         "Cannot open the database \"" + path +
                             "\": " + (raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc)),
                         Cause::kContent);
  }
  // SQLite reads the file's header only at the first statement; this is
  // where a file that is not a database is found.
  if (sqlite3_exec(raw, "SELECT count(*) FROM sqlite_schema", nullptr, nullptr, nullptr) !=
      SQLITE_OK) {
    ThrowSqlite(raw, "Cannot open the database \"" + path + "\"");
  }
  return db;
}

Statement PrepareReading(sqlite3* db, const std::string& sql, const std::string& what) {
  sqlite3_stmt* raw = nullptr;
  const char* tail = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &raw, &tail) != SQLITE_OK) {
    ThrowSqlite(db, what);
  }
  Statement statement(raw);
  const std::string rest(tail);
  // SQLite compiles just the first statement and points `tail` behind it, so more than white space
  // there means further text. An empty text or a mere comment yields a null statement.
  if (rest.find_first_not_of(" \t\r\n") != std::string::npos || !statement ||
      !sqlite3_stmt_readonly(raw)) {
    throw Error::Updater(SQLITE_MISUSE, what + ": only one statement that reads is allowed",
                         Cause::kContent);
  }
  return statement;
}

// For a table that does not exist the query has no rows, and the result is empty.
std::vector<SchemaField> ReadFields(sqlite3* db, const std::string& table) {
  const Statement info =
      PrepareReading(db, "SELECT name, type FROM pragma_table_info(?1)", "Cannot read the schema");
  sqlite3_bind_text(info.get(), 1, table.c_str(), -1, SQLITE_TRANSIENT);
  std::vector<SchemaField> fields;
  while (sqlite3_step(info.get()) == SQLITE_ROW) {
    const auto* declared = reinterpret_cast<const char*>(sqlite3_column_text(info.get(), 1));
    fields.push_back({reinterpret_cast<const char*>(sqlite3_column_text(info.get(), 0)),
                      engine_detail::ParseDeclaredType(declared ? declared : "")});
  }
  return fields;
}

}  // namespace quillark::dat
