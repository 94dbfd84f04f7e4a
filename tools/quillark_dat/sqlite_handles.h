// RAII handles for the SQLite connections and statements quillark-dat opens
// itself, and the two calls it makes everywhere: open a file read-only,
// prepare exactly one statement.
#pragma once

#include <sqlite3.h>

#include <memory>
#include <string>

namespace quillark::dat {

struct CloseConnection {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct FinalizeStatement {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Connection = std::unique_ptr<sqlite3, CloseConnection>;
using Statement = std::unique_ptr<sqlite3_stmt, FinalizeStatement>;

// Opens the existing database at `path` with SQLite's read-only flag, so
// nothing run on it can change the file. Throws `Error` naming the file when
// it cannot be opened or is not an SQLite database.
Connection OpenReadOnly(const std::string& path);

// Prepares `sql`, which must be one statement that only reads: anything after
// it but blanks, or a statement that writes, is refused. Throws `Error` with
// SQLite's message otherwise. `what` names the statement's source in
// messages.
Statement PrepareReading(sqlite3* db, const std::string& sql, const std::string& what);

// Throws `Error` of SQLite's current message on `db`, after `what`.
[[noreturn]] void ThrowSqlite(sqlite3* db, const std::string& what);

}  // namespace quillark::dat
