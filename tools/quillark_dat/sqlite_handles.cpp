#include "tools/quillark_dat/sqlite_handles.h"

#include "shell/error.h"

namespace quillark::dat {

void ThrowSqlite(sqlite3* db, const std::string& what) {
  throw Error(sqlite3_extended_errcode(db), what + ": " + sqlite3_errmsg(db));
}

Connection OpenReadOnly(const std::string& path) {
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
  Connection db(raw);
  if (rc != SQLITE_OK) {
    throw Error(rc, "Cannot open the database \"" + path +
                        "\": " + (raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc)));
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
  if (rest.find_first_not_of(" \t\r\n") != std::string::npos || !statement ||
      !sqlite3_stmt_readonly(raw)) {
    throw Error(SQLITE_MISUSE, what + ": only one statement that reads is allowed");
  }
  return statement;
}

}  // namespace quillark::dat
