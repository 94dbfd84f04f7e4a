#include "database/internal/connection.h"

#include <cassert>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "base/letter_case.h"
#include "database/internal/cursor.h"
#include "database/internal/database_file.h"
#include "database/internal/sql_dialect.h"

// The page cache in KiB: a cache option of the build (database/CMakeLists.txt).
#ifndef QUILLARK_PAGE_CACHE_KIB
#error "QUILLARK_PAGE_CACHE_KIB is defined by the build"
#endif
#define QUILLARK_STRINGIZE_TEXT(x) #x
#define QUILLARK_STRINGIZE(x) QUILLARK_STRINGIZE_TEXT(x)

namespace quillark::engine_detail {

namespace {

// The oldest SQLite that has everything used here: pragma_table_list, which
// reading the schema needs, came with 3.37.0.
constexpr int kOldestSqlite = 3037000;
// Built against older headers, the engine would not compile further down
// (SQLITE_OPEN_EXRESCODE came with 3.37 too); this says why.
static_assert(SQLITE_VERSION_NUMBER >= kOldestSqlite, "the engine needs SQLite 3.37 or later");

// How long a statement waits for another program's lock before it fails.
constexpr int kBusyTimeoutMs = 3000;

}  // namespace

// The statement's content is at fault for a missing table or field, a
// syntax error, a broken rule or a value of the wrong type or size; every
// other failure (busy, locked, I/O, full, out of memory, corrupt,
// read-only, interrupted, a transaction SQLite gave up) lies beneath the
// statement.
Cause CauseOf(int code) {
  switch (code & 0xFF) {
    case SQLITE_ERROR:
    case SQLITE_CONSTRAINT:
    case SQLITE_MISMATCH:
    case SQLITE_TOOBIG:
    case SQLITE_RANGE:
      return Cause::kContent;
    default:
      return Cause::kEnvironment;
  }
}

void StartSqlite() {
  if (sqlite3_libversion_number() < kOldestSqlite) {
    throw Error::Updater(error_number::kNotSupported,
                         std::string("The database engine needs SQLite 3.37 or later; this is ") +
                             sqlite3_libversion() + ".",
                         Cause::kEnvironment);
  }
  // SQLite's memory statistics take a mutex and update counters on every
  // allocation, and nothing here reads them: 4% of a 100,000-row load's
  // instructions. The setting is only accepted before SQLite starts;
  // refused later (something in this process started it first), it costs
  // speed and nothing else, so the refusal is dropped.
  sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
  const int code = sqlite3_initialize();
  if (code != SQLITE_OK) {
    throw Error::Engine(code, std::string("Cannot start SQLite: ") + sqlite3_errstr(code) + ".",
                        Cause::kEnvironment);
  }
}

Connection::~Connection() {
  // Every cursor holds its connection, so none is left to end here.
  assert(cursors.empty());
  if (db != nullptr) sqlite3_close_v2(db);
}

void Connection::CheckOpen() const {
  if (db == nullptr) {
    throw Error::Updater(error_number::kObjectClosed, "The database is closed.",
                         Cause::kEnvironment);
  }
}

std::string Connection::NoteLostTransaction() {
  if (transaction_open && sqlite3_get_autocommit(db) != 0) {
    transaction_open = false;
    ++generation;
    return " SQLite rolled back the transaction: the records stored since the last commit "
           "are lost.";
  }
  return "";
}

Error Connection::EngineError(int code, const std::string& context) {
  assert(db != nullptr && code != SQLITE_OK);
  std::string description = context + ": " + sqlite3_errmsg(db) + ".";
  const std::string lost = NoteLostTransaction();
  description += lost;
  // A failure that cost the transaction is never the statement's alone.
  return Error::Engine(code, description, lost.empty() ? CauseOf(code) : Cause::kEnvironment);
}

TableInfo Connection::Table(const std::string& name) {
  if (!transaction_open || sqlite3_get_autocommit(db) != 0) {
    tables_.clear();
    return ReadTable(*this, name);
  }
  // SQLite finds a table by its name in any ASCII letter case.
  for (const auto& [asked, table] : tables_) {
    if (EqualsIgnoringAsciiCase(asked, name)) return table;
  }
  TableInfo table = ReadTable(*this, name);
  tables_.emplace_back(name, table);
  return table;
}

Statement Connection::Prepare(const std::string& sql, const std::string& context) {
  sqlite3_stmt* statement = nullptr;
  const int code = sqlite3_prepare_v3(db, sql.c_str(), static_cast<int>(sql.size() + 1),
                                      SQLITE_PREPARE_PERSISTENT, &statement, nullptr);
  if (code != SQLITE_OK) throw EngineError(code, context);
  return Statement(statement);
}

void Connection::Run(const char* sql, const std::string& context) {
  const int code = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
  if (code != SQLITE_OK) throw EngineError(code, context);
}

namespace {

// An authorizer that lets everything through and notes, in `*changes`
// (a bool), any action but reading and writing records: one that may
// change the schema, or end the transaction a table was read in.
int NoteSchemaChange(void* changes, int action, const char*, const char*, const char*,
                     const char*) {
  switch (action) {
    case SQLITE_READ:
    case SQLITE_SELECT:
    case SQLITE_INSERT:
    case SQLITE_UPDATE:
    case SQLITE_DELETE:
    case SQLITE_FUNCTION:
    case SQLITE_RECURSIVE:
      break;
    default:
      *static_cast<bool*>(changes) = true;
  }
  return SQLITE_OK;
}

}  // namespace

void Connection::Execute(const std::string& sql) {
  BeginIfNeeded();
  const std::string mapped = MapHomeDialect(sql);
  const std::string context = "Cannot run statement [" + sql + "]";
  sqlite3_stmt* raw = nullptr;
  const char* tail = nullptr;
  bool schema_may_change = false;
  sqlite3_set_authorizer(db, NoteSchemaChange, &schema_may_change);
  int code =
      sqlite3_prepare_v2(db, mapped.c_str(), static_cast<int>(mapped.size() + 1), &raw, &tail);
  sqlite3_set_authorizer(db, nullptr, nullptr);
  if (schema_may_change) tables_.clear();
  if (code != SQLITE_OK) throw EngineError(code, context);
  Statement statement(raw);
  if (!statement)
    throw Error::Updater(error_number::kNotSupported, context + ": it is empty.", Cause::kContent);
  {
    // Whatever follows the first statement must be blanks or comments.
    sqlite3_stmt* next = nullptr;
    code = sqlite3_prepare_v2(db, tail, -1, &next, nullptr);
    Statement second(next);
    if (code != SQLITE_OK || second) {
      throw Error::Updater(error_number::kNotSupported,
                           context + ": Execute runs one statement only.", Cause::kContent);
    }
  }
  if (sqlite3_bind_parameter_count(statement.get()) > 0) {
    throw Error::Updater(error_number::kNotSupported,
                         context + ": a statement with parameters cannot be executed.",
                         Cause::kContent);
  }
  ++generation;
  while ((code = sqlite3_step(statement.get())) == SQLITE_ROW) {
  }
  if (code != SQLITE_DONE) throw EngineError(code, context);
}

void Connection::CheckNotLost(const char* what) {
  if (rollback_unfinished) {
    throw Error::Engine(SQLITE_ABORT,
                        std::string("Cannot ") + what +
                            ": the rollback asked for did not finish; the records stored since "
                            "the last commit are dropped when the database closes.",
                        Cause::kEnvironment);
  }
  if (!NoteLostTransaction().empty()) {
    throw Error::Engine(SQLITE_ABORT,
                        std::string("Cannot ") + what +
                            ": SQLite rolled back the transaction after an earlier "
                            "failure; the records stored since the last commit are lost.",
                        Cause::kEnvironment);
  }
}

void Connection::BeginIfNeeded() {
  CheckNotLost("store the record");
  if (sqlite3_get_autocommit(db) == 0) return;
  tables_.clear();
  Run("BEGIN EXCLUSIVE", "Cannot start storing records in \"" + path + "\"");
  transaction_open = true;
}

void Connection::Commit() {
  CheckOpen();
  CheckNotLost("commit");
  if (sqlite3_get_autocommit(db) != 0) return;
  tables_.clear();
  const int code = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  if (code != SQLITE_OK) {
    Error error = EngineError(code, "Cannot commit the records stored in \"" + path + "\"");
    transaction_open = sqlite3_get_autocommit(db) == 0;
    throw error;
  }
  transaction_open = false;
}

void Connection::Rollback() {
  CheckOpen();
  transaction_open = false;
  ++generation;
  tables_.clear();
  if (sqlite3_get_autocommit(db) != 0) {
    rollback_unfinished = false;
    return;
  }
  try {
    Run("ROLLBACK", "Cannot drop the records stored in \"" + path + "\"");
  } catch (const Error&) {
    // SQLite ends the transaction even when the rollback itself fails; it
    // stays open only when the ROLLBACK never ran.
    rollback_unfinished = sqlite3_get_autocommit(db) == 0;
    throw;
  }
  rollback_unfinished = false;
}

void Connection::ReleaseCursors() {
  for (Cursor* cursor : cursors) cursor->Release();
  cursors.clear();
}

void Connection::Close() {
  if (db == nullptr) return;
  std::optional<Error> failure;
  // After a rollback that did not finish, sqlite3_close rolls back.
  if (!rollback_unfinished) {
    try {
      Commit();
    } catch (const Error& error) {
      failure = error;
    }
  }
  ReleaseCursors();
  const int code = sqlite3_close(db);
  if (code != SQLITE_OK) {
    if (!failure) failure = EngineError(code, "Cannot close \"" + path + "\"");
    // Something still holds a statement: let SQLite close once it is gone.
    sqlite3_close_v2(db);
  }
  db = nullptr;
  transaction_open = false;
  rollback_unfinished = false;
  if (failure) throw *failure;
}

std::shared_ptr<Connection> OpenSqlite(const std::string& path, int flags) {
  const std::string quoted = "\"" + path + "\"";
  CheckDatabaseFile(path);
  auto connection = std::make_shared<Connection>();
  connection->path = path;
  const int code =
      sqlite3_open_v2(SqliteFileName(path).c_str(), &connection->db,
                      flags | SQLITE_OPEN_EXRESCODE | SQLITE_OPEN_NOMUTEX, SqliteVfs());
  if (connection->db == nullptr) {
    throw Error::Updater(error_number::kOutOfMemory,
                         "Cannot open database " + quoted + ": out of memory.",
                         Cause::kEnvironment);
  }
  if (code != SQLITE_OK) throw connection->EngineError(code, "Cannot open database " + quoted);
  sqlite3* db = connection->db;
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  // Double quotes name identifiers only; the home dialect's double-quoted
  // texts are mapped before a statement reaches SQLite.
  sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
  return connection;
}

std::shared_ptr<Connection> OpenConnection(const std::string& path) {
  const std::string quoted = "\"" + path + "\"";
  std::shared_ptr<Connection> connection = OpenSqlite(path, SQLITE_OPEN_READWRITE);
  sqlite3* db = connection->db;

  if (sqlite3_db_readonly(db, "main") == 1) {
    throw Error::Updater(error_number::kCantOpenDatabase,
                         "Cannot open database " + quoted + " for writing: it can only be read.",
                         Cause::kContent);
  }
  // The commit is lasting before it returns, so that nothing the run does
  // after it (deleting the release's files) can outlast it in a power cut.
  // In a rollback journal the commit is the journal's removal, which only
  // a sync of the folder makes lasting: EXTRA does it. In WAL mode EXTRA
  // is FULL, which syncs the log at every commit. SQLite takes the setting
  // only outside a transaction, and reads the schema for it: a program that
  // holds the database makes it wait, and refuse, as the lock below does.
  const int durable = sqlite3_exec(db, "PRAGMA synchronous = EXTRA", nullptr, nullptr, nullptr);
  // The database is held whole from its opening to the first commit. In a
  // rollback journal SQLite's exclusive lock keeps every other program
  // out, readers too, so none can start reading mid-run and make a cache
  // spill or the commit wait. In WAL mode readers never stand in a
  // writer's way, so they keep working and only writers are kept out. A
  // program already reading or writing is refused here, within the busy
  // wait, before anything has changed.
  const int lock = durable != SQLITE_OK
                       ? durable
                       : sqlite3_exec(db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr);
  if ((lock & 0xFF) == SQLITE_BUSY) {
    throw Error::Updater(error_number::kDatabaseLocked,
                         "Cannot open database " + quoted +
                             ": another program has it open for reading or writing (" +
                             sqlite3_errmsg(db) + ").",
                         Cause::kEnvironment);
  }
  if (lock != SQLITE_OK) throw connection->EngineError(lock, "Cannot open database " + quoted);
  {
    // Reading the schema is what tells an SQLite database from other files.
    Statement schema =
        connection->Prepare("SELECT count(*) FROM sqlite_schema", "Cannot open database " + quoted);
    const int step = sqlite3_step(schema.get());
    if (step != SQLITE_ROW) throw connection->EngineError(step, "Cannot open database " + quoted);
  }
  // A larger page cache than SQLite's 2 MB (14 MiB unless the build chose
  // another size), so that more of a large release's Card indexes stay in
  // memory. Of the sizes that gave the whole gain and whose run stays under
  // 32 MB of memory (14 and 20 MiB), the smaller, which keeps the most room
  // under that goal (docs/performance.md has the sweep). A setting of this
  // connection only: nothing stored changes.
  const int cache =
      sqlite3_exec(db, "PRAGMA cache_size = -" QUILLARK_STRINGIZE(QUILLARK_PAGE_CACHE_KIB), nullptr,
                   nullptr, nullptr);
  if (cache != SQLITE_OK) throw connection->EngineError(cache, "Cannot open database " + quoted);
  connection->transaction_open = true;
  return connection;
}

}  // namespace quillark::engine_detail
