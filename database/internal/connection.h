// The engine's connection to one database file: the SQLite handle, the one
// write transaction it keeps open, the cursors open on it, and the errors
// of failed SQLite calls.
//
// Transactions. The connection opens with `BEGIN EXCLUSIVE` (so it holds
// the database from the start: in a rollback journal against readers too,
// and in WAL mode against writers) and keeps every stored record in that
// transaction until `Commit`; after a commit, the next write begins a new
// one (`BeginIfNeeded`), exclusive again. SQLite may give up a transaction on its own after
// a failure (a full disk, say); the connection notices before it counts on
// the transaction again and says so in an error, so that no caller carries
// on as if the lost records were kept.
//
// Errors. An SQLite failure becomes an `Error` carrying SQLite's extended
// result code, SQLite's message after the caller's context, and its cause:
// the statement's content (a missing name, a broken rule, a value of the
// wrong type or size) or the engine beneath it (everything else).
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "database/database.h"
#include "database/internal/schema.h"
#include "database/internal/sqlite_statement.h"

namespace quillark::engine_detail {

struct Cursor;

// The cause of a failure with SQLite result code `code` (extended or not).
Cause CauseOf(int code);

// Checks that the SQLite linked in is recent enough and starts it. Throws
// when it is older than the engine needs or cannot start.
void StartSqlite();

struct Connection {
  sqlite3* db = nullptr;
  std::string path;
  // A transaction begun here that has not been committed yet.
  bool transaction_open = false;
  // A rollback was asked for and did not happen: SQLite could not run the
  // ROLLBACK (no memory to prepare it, say) and the transaction is still
  // open. Its records are never committed, nor stored to: only another
  // rollback, or the close, ends it.
  bool rollback_unfinished = false;
  // Counts changes, so that a cursor knows when the record it read may have
  // changed under it.
  uint64_t generation = 0;
  // The cursors open on this connection, ended when it closes.
  std::vector<Cursor*> cursors;
  // How its cursors store records (database.h).
  DatabaseOptions options;

  Connection() = default;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  // Throws kObjectClosed once the connection is closed.
  void CheckOpen() const;

  // The error of a failed SQLite call: its extended result code and message
  // after `context`, noting a transaction SQLite gave up.
  Error EngineError(int code, const std::string& context);

  // The description of table `name`, as `ReadTable` gives it (and throws).
  // While the write transaction holds the database, a table is read once:
  // its description is kept until the transaction ends or a statement run
  // by `Execute` may change the schema. Outside one it is read every time.
  TableInfo Table(const std::string& name);

  // Prepares `sql` to be kept and stepped many times. Throws the engine's
  // error, after `context`, when SQLite refuses it.
  Statement Prepare(const std::string& sql, const std::string& context);

  // Runs one statement in the home dialect (sql_dialect.h) inside the open
  // transaction, beginning one when needed. Throws when it is empty, is
  // more than one statement, has parameters, or fails.
  void Execute(const std::string& sql);

  // Begins the write transaction unless one is open. Throws when SQLite
  // gave up the last one without an error saying so, when a rollback
  // asked for did not finish, or when it cannot begin.
  void BeginIfNeeded();

  // Commits the open transaction; a no-op when none is open. Throws when
  // the connection is closed, the transaction was lost, a rollback asked
  // for did not finish, or the commit fails; the transaction then stays
  // open unless SQLite gave it up.
  void Commit();

  // Drops the open transaction. Throws when the connection is closed or
  // the rollback fails; a transaction SQLite kept open then stays
  // uncommittable (`rollback_unfinished`) until a rollback succeeds.
  void Rollback();

  // Commits (unless a rollback asked for did not finish: closing SQLite's
  // connection then rolls the transaction back), ends every cursor and
  // closes the file. Throws the first failure; the connection is closed
  // either way. A no-op once closed.
  void Close();

 private:
  // When SQLite has rolled back the transaction after a failure, the
  // connection stops counting on it; the note says so for an error.
  std::string NoteLostTransaction();
  // Throws when SQLite rolled back the transaction and no error has said so
  // yet (the caller would otherwise carry on as if those records were
  // kept), or when the rollback of the open one did not finish. `what` is a
  // literal, so that the check, made for every record stored, builds no
  // string unless it throws.
  void CheckNotLost(const char* what);
  void Run(const char* sql, const std::string& context);
  void ReleaseCursors();

  // The tables `Table` read in the open transaction, by the name asked.
  std::vector<std::pair<std::string, TableInfo>> tables_;
};

// Opens the existing file at `path` with SQLite's open `flags` and the
// engine's settings (the busy wait; double quotes name identifiers only).
// Throws kCantOpenDatabase for a missing or non-ordinary file (SQLite would
// wait on a FIFO), kBadFileFormat for an empty one (SQLite would take it for
// a new database), and the engine's error when SQLite cannot open it.
std::shared_ptr<Connection> OpenSqlite(const std::string& path, int flags);

// Opens the existing database file at `path` and takes its exclusive lock,
// as DBEngine::OpenDatabase describes (database.h). Throws
// kCantOpenDatabase for a missing, non-ordinary or read-only file,
// kBadFileFormat for an empty one, kDatabaseLocked when another program
// reads or writes it (in WAL mode: writes it) after the busy wait, and the
// engine's error when SQLite cannot open or read it.
std::shared_ptr<Connection> OpenConnection(const std::string& path);

}  // namespace quillark::engine_detail
