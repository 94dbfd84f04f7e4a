/*
 * Serves reads of an SQLite database from one connection that stays in a read transaction. Open
 * begins the transaction and makes its first read, which fixes the snapshot. A caller then gets a
 * TableDescription from Describe and hands it back to ReadRows or FindRecord, which build their
 * SQL from its quoted names and prepare it through PrepareReading. ReadRows gives its statement
 * away in a RowReader, while FindRecord keeps its own for the next call. Both kinds of statement
 * share the connection, and Close drops the kept one before it closes the file.
 */
#include "database/read_only.h"

#include <sqlite3.h>

#include <utility>

#include "database/internal/connection.h"
#include "database/internal/declared_type.h"
#include "database/internal/field_conversion.h"
#include "database/internal/schema.h"
#include "database/internal/sqlite_binding.h"
#include "database/internal/sqlite_statement.h"

namespace quillark {

using engine_detail::Connection;
using engine_detail::Statement;

namespace engine_detail {

// A query being stepped, with the types its columns are read as.
struct Rows {
  // Shared with the database object, so a reader that outlives it still has a Connection to ask
  // whether it is open. Declared before `statement`, it is released after it.
  std::shared_ptr<Connection> connection;
  Statement statement;
  // One entry for each field asked for, none for the rowid in column 0. FindRecord leaves it
  // empty.
  std::vector<FieldType> types;
  // The opening words of this query's error messages.
  std::string context;
};

}  // namespace engine_detail

namespace {

[[noreturn]] void ThrowClosed() {
  throw Error::Updater(error_number::kObjectClosed, "The database is closed.", Cause::kEnvironment);
}

// Covers two cases: no connection, after Close or a move, and a connection that another holder has
// closed, which CheckOpen looks for. The reference is good only while the caller's pointer holds
// the connection.
Connection& OpenOrThrow(const std::shared_ptr<Connection>& connection) {
  if (!connection) ThrowClosed();
  connection->CheckOpen();
  return *connection;
}

// The kind of `field`, from its declared type as the schema reads it.
engine_detail::FieldType TypeOf(const FieldDescription& field) {
  return engine_detail::ParseDeclaredType(field.declared_type);
}

// Fields are added in the order of `info.columns`, because the positions in `primary_key` count in
// that order.
TableDescription Described(const engine_detail::TableInfo& info) {
  TableDescription table{info.name, info.rowid, {}, info.primary_key};
  for (const engine_detail::ColumnInfo& column : info.columns) {
    table.fields.push_back({column.name, column.declared, column.generated});
  }
  return table;
}

// Goes back from a description to just the parts FieldPosition needs: it looks at the columns'
// names and their number, so the other members keep their defaults.
engine_detail::TableInfo InfoOf(const TableDescription& table) {
  engine_detail::TableInfo info;
  info.name = table.name;
  for (const FieldDescription& field : table.fields) {
    engine_detail::ColumnInfo column;
    column.name = field.name;
    column.type = TypeOf(field);
    info.columns.push_back(std::move(column));
  }
  return info;
}

// Prepares `sql`, which must be one statement that only reads and binds
// nothing beyond `parameters`.
Statement PrepareReading(Connection& connection, const std::string& sql, int parameters,
                         const std::string& context) {
  sqlite3_stmt* raw = nullptr;
  const char* tail = nullptr;
  // The length includes the terminating zero. `tail` then points into `sql` just past the first
  // statement, so `sql` has to stay unchanged until the second preparation.
  int code =
      sqlite3_prepare_v2(connection.db, sql.c_str(), static_cast<int>(sql.size() + 1), &raw, &tail);
  if (code != SQLITE_OK) throw connection.EngineError(code, context);
  Statement statement(raw);
  // Prepares what follows the first statement. Blanks and comments give a null handle; a condition
  // such as "a = 1); SELECT (2" leaves a second statement, which is refused whether or not it
  // compiles.
  sqlite3_stmt* next = nullptr;
  code = sqlite3_prepare_v2(connection.db, tail, -1, &next, nullptr);
  const Statement second(next);
  // An empty first statement is caught before `raw` is used. The parameter count matters because
  // SQLite reads an unbound parameter as NULL: a condition "a = ?" would otherwise run and
  // silently match nothing.
  if (!statement || code != SQLITE_OK || second || !sqlite3_stmt_readonly(raw) ||
      sqlite3_bind_parameter_count(raw) != parameters) {
    throw Error::Updater(error_number::kNotSupported,
                         context + ": only one condition of one statement that reads is allowed.",
                         Cause::kContent);
  }
  return statement;
}

}  // namespace

std::optional<int> TableDescription::FieldOf(const TypedValue& id) const {
  return engine_detail::FieldPosition(InfoOf(*this), id);
}

std::optional<Error> RefusalOf(const FieldDescription& field, const TypedValue& value) {
  // Runs the same conversion as StoredAs and discards the result, so the two agree on what a field
  // takes.
  return ContentFailureOf([&] { engine_detail::ToStored(value, TypeOf(field), field.name); });
}

TypedValue StoredAs(const FieldDescription& field, const TypedValue& value) {
  const engine_detail::FieldType type = TypeOf(field);
  return engine_detail::FromStored(engine_detail::ToStored(value, type, field.name), type);
}

// RowReader

RowReader::RowReader(std::unique_ptr<engine_detail::Rows> rows) : rows_(std::move(rows)) {}
// The moves and the destructor are defined here because the header only declares Rows, and
// `unique_ptr` needs the complete type to delete it.
RowReader::RowReader(RowReader&&) noexcept = default;
RowReader& RowReader::operator=(RowReader&&) noexcept = default;
RowReader::~RowReader() = default;

// Has to return true before any value is read. Stop calling it after false: sqlite3_step on a
// finished statement starts the query over.
bool RowReader::Next() {
  Connection& connection = OpenOrThrow(rows_->connection);
  const int code = sqlite3_step(rows_->statement.get());
  if (code == SQLITE_ROW) return true;
  if (code == SQLITE_DONE) return false;
  throw connection.EngineError(code, rows_->context);
}

TypedValue RowReader::Value(size_t i) const {
  // Column 0 is the rowid, so field `i` stands in column i + 1, while `types` is indexed by `i`
  // itself. `i` is not checked against the number of fields.
  return engine_detail::ReadColumn(rows_->statement.get(), static_cast<int>(i) + 1,
                                   rows_->types[i]);
}

// Ask this before Value or Integer on the same field: SQLite leaves the type undefined once a read
// has converted the value.
StorageClass RowReader::Storage(size_t i) const {
  switch (sqlite3_column_type(rows_->statement.get(), static_cast<int>(i) + 1)) {
    case SQLITE_INTEGER:
      return StorageClass::kInteger;
    case SQLITE_FLOAT:
      return StorageClass::kReal;
    case SQLITE_TEXT:
      return StorageClass::kText;
    case SQLITE_BLOB:
      return StorageClass::kBlob;
    default:
      return StorageClass::kNull;
  }
}

int64_t RowReader::Integer(size_t i) const {
  // SQLite converts where needed: NULL gives 0 and the text "12abc" gives 12. Storage tells a NULL
  // from a real 0.
  return sqlite3_column_int64(rows_->statement.get(), static_cast<int>(i) + 1);
}

int64_t RowReader::RowId() const { return sqlite3_column_int64(rows_->statement.get(), 0); }

// ReadOnlyDatabase

ReadOnlyDatabase::ReadOnlyDatabase(std::shared_ptr<Connection> connection)
    : connection_(std::move(connection)) {}
// A moved-from database has no connection, so its Close does nothing and its reads throw the
// closed error.
ReadOnlyDatabase::ReadOnlyDatabase(ReadOnlyDatabase&&) noexcept = default;
ReadOnlyDatabase& ReadOnlyDatabase::operator=(ReadOnlyDatabase&&) noexcept = default;
ReadOnlyDatabase::~ReadOnlyDatabase() {
  // An exception that left a destructor would end the program.
  try {
    Close();
  } catch (const Error&) {
    // Nothing was written: a failed close loses nothing.
  }
}

ReadOnlyDatabase ReadOnlyDatabase::Open(const std::string& path) {
  engine_detail::StartSqlite();
  const std::string context = "Cannot open database \"" + path + "\"";
  std::shared_ptr<Connection> connection = engine_detail::OpenSqlite(path, SQLITE_OPEN_READONLY);
  // The read transaction begins with its first read, which is also what
  // tells an SQLite database from other files; from then on every read sees
  // this snapshot.
  const int begun = sqlite3_exec(connection->db, "BEGIN", nullptr, nullptr, nullptr);
  if (begun != SQLITE_OK) throw connection->EngineError(begun, context);
  connection->transaction_open = true;
  // Reading the schema takes the shared lock, in its preparation or its
  // step; either may find another program's lock after the busy wait.
  sqlite3_stmt* raw = nullptr;
  int step =
      sqlite3_prepare_v2(connection->db, "SELECT count(*) FROM sqlite_schema", -1, &raw, nullptr);
  // Takes ownership before `step` is checked, so the statement is finalized on the throwing paths
  // too.
  const Statement schema(raw);
  if (step == SQLITE_OK) step = sqlite3_step(schema.get());
  // The low byte is the primary code, so extended forms match as well: SQLITE_BUSY_RECOVERY is
  // 261, and 261 & 0xFF is 5, SQLITE_BUSY.
  if ((step & 0xFF) == SQLITE_BUSY) {
    throw Error::Updater(
        error_number::kDatabaseLocked,
        context + ": another program holds it locked (" + sqlite3_errmsg(connection->db) + ").",
        Cause::kEnvironment);
  }
  // A count gives one row even for a database without tables, so any other result is a failure.
  if (step != SQLITE_ROW) throw connection->EngineError(step, context);
  return ReadOnlyDatabase(std::move(connection));
}

std::vector<std::string> ReadOnlyDatabase::TableNames() {
  Connection& connection = OpenOrThrow(connection_);
  const std::string context = "Cannot read the tables of \"" + connection.path + "\"";
  // In LIKE a bare '_' stands for any character, so it is escaped; otherwise a table named
  // "sqlitex" would be left out along with SQLite's own "sqlite_" tables.
  const Statement list = PrepareReading(
      connection,
      "SELECT name FROM pragma_table_list WHERE schema = 'main' AND type = 'table' AND "
      "name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY name",
      0, context);
  std::vector<std::string> names;
  int code;
  while ((code = sqlite3_step(list.get())) == SQLITE_ROW) {
    names.push_back(engine_detail::ColumnText(list.get(), 0));
  }
  // The loop also ends on an error, and a partial list must not pass for the whole one.
  if (code != SQLITE_DONE) throw connection.EngineError(code, context);
  return names;
}

TableDescription ReadOnlyDatabase::Describe(const std::string& name) {
  return Described(engine_detail::ReadTable(OpenOrThrow(connection_), name));
}

// Selects the rowid first and then the fields as asked: for `fields` {2, 0} the columns are rowid,
// field 2, field 0, and Value(0) is field 2. No row is read until the first Next.
RowReader ReadOnlyDatabase::ReadRows(const TableDescription& table, const std::vector<int>& fields,
                                     const std::optional<std::string>& condition, RowOrder order) {
  Connection& connection = OpenOrThrow(connection_);
  auto rows = std::make_unique<engine_detail::Rows>();
  rows->connection = connection_;
  rows->context = "Cannot read the rows of " + table.name;
  std::string sql = "SELECT " + engine_detail::Quote(table.rowid);
  for (const int field : fields) {
    // `at` throws for a position outside the table, a negative one included, since the cast makes
    // it huge.
    const FieldDescription& f = table.fields.at(static_cast<size_t>(field));
    sql += ", " + engine_detail::Quote(f.name);
    rows->types.push_back(TypeOf(f));
  }
  sql += " FROM " + engine_detail::Quote(table.name);
  // The condition stands in brackets on lines of its own, so that a
  // trailing comment cannot swallow the rest.
  if (condition) sql += " WHERE (\n" + *condition + "\n)";
  sql += " ORDER BY ";
  // The rowid always comes last in the order, so equal keys have a fixed sequence, and a table
  // without a primary key falls back to the rowid alone.
  if (order == RowOrder::kByKey) {
    for (const int key : table.primary_key) {
      sql += engine_detail::Quote(table.fields.at(static_cast<size_t>(key)).name) + ", ";
    }
  }
  sql += engine_detail::Quote(table.rowid);
  rows->statement = PrepareReading(connection, sql, 0, rows->context);
  return RowReader(std::move(rows));
}

std::optional<int64_t> ReadOnlyDatabase::FindRecord(const TableDescription& table,
                                                    const std::vector<TypedValue>& key) {
  Connection& connection = OpenOrThrow(connection_);
  // A table without a primary key, or a key with the wrong number of values, finds nothing rather
  // than failing.
  if (key.size() != table.primary_key.size() || key.empty()) return std::nullopt;
  std::vector<engine_detail::StoredValue> stored;
  for (size_t k = 0; k < key.size(); ++k) {
    const FieldDescription& field = table.fields.at(static_cast<size_t>(table.primary_key[k]));
    std::optional<engine_detail::StoredValue> value;
    if (ContentFailureOf([&] {
          value = engine_detail::ToStored(key[k], TypeOf(field), field.name,
                                          engine_detail::Purpose::kSeekKey);
        })) {
      return std::nullopt;  // a key the seek would refuse finds nothing
    }
    stored.push_back(std::move(*value));
  }
  // The kept statement is recognized by table name alone, so descriptions with the same name have
  // to list the same primary key.
  if (!finder_ || finder_table_ != table.name) {
    std::string sql = "SELECT " + engine_detail::Quote(table.rowid) + " FROM " +
                      engine_detail::Quote(table.name) + " WHERE ";
    // A key of two fields gives "a" = ?1 AND "b" = ?2, the numbers that the binding loop below
    // counts through.
    for (size_t k = 0; k < key.size(); ++k) {
      // The field on the left, so that its own collation decides.
      sql += (k ? " AND " : "") +
             engine_detail::Quote(table.fields.at(static_cast<size_t>(table.primary_key[k])).name) +
             " = ?" + std::to_string(k + 1);
    }
    sql += " ORDER BY " + engine_detail::Quote(table.rowid) + " LIMIT 1";
    // Dropped before the new one is prepared, and the name is set only afterwards: if preparing
    // throws, no old statement remains to be used for the wrong table.
    finder_.reset();
    auto finder = std::make_unique<engine_detail::Rows>();
    finder->connection = connection_;
    finder->context = "Cannot find a record of " + table.name;
    finder->statement =
        PrepareReading(connection, sql, static_cast<int>(key.size()), finder->context);
    finder_ = std::move(finder);
    finder_table_ = table.name;
  }
  sqlite3_stmt* find = finder_->statement.get();
  // The statement is kept, and SQLite refuses to bind to one that has been stepped and not reset,
  // so it is reset however this call ends.
  const engine_detail::ResetOnExit reset(find);
  for (size_t k = 0; k < stored.size(); ++k) {
    const int bound = engine_detail::BindStored(find, static_cast<int>(k) + 1, stored[k]);
    if (bound != SQLITE_OK) throw connection.EngineError(bound, finder_->context);
  }
  const int code = sqlite3_step(find);
  if (code == SQLITE_ROW) return sqlite3_column_int64(find, 0);
  if (code == SQLITE_DONE) return std::nullopt;
  throw connection.EngineError(code, finder_->context);
}

void ReadOnlyDatabase::CopyTo(const std::string& path) {
  Connection& source = OpenOrThrow(connection_);
  Connection target;
  target.path = path;
  const std::string context = "Cannot copy \"" + source.path + "\" to \"" + path + "\"";
  const int opened = sqlite3_open_v2(
      path.c_str(), &target.db,
      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_EXRESCODE | SQLITE_OPEN_NOMUTEX,
      nullptr);
  // SQLite gives no handle only when it cannot allocate one. Other failures still give a handle,
  // from which the error below is made.
  if (target.db == nullptr) {
    throw Error::Updater(error_number::kOutOfMemory, context + ": out of memory.",
                         Cause::kEnvironment);
  }
  if (opened != SQLITE_OK) throw target.EngineError(opened, context);
  sqlite3_backup* backup = sqlite3_backup_init(target.db, "main", source.db, "main");
  // SQLite records a failed start of the backup on the target connection, not on the source.
  if (backup == nullptr) throw target.EngineError(sqlite3_errcode(target.db), context);
  // -1 copies all pages in one step, from within the source's read transaction.
  const int stepped = sqlite3_backup_step(backup, -1);
  // Finishing gives the step's error, if it had one; a step that stopped
  // short without one (busy, locked) is a failure too.
  const int finished = sqlite3_backup_finish(backup);
  if (finished != SQLITE_OK) throw target.EngineError(finished, context);
  if (stepped != SQLITE_DONE) {
    // Finishing reported no error here, so the message comes from the step's own code.
    throw Error::Engine(stepped, context + ": " + sqlite3_errstr(stepped) + ".",
                        engine_detail::CauseOf(stepped));
  }
  // Closed explicitly so that an error in closing the new file reaches the caller.
  target.Close();
}

void ReadOnlyDatabase::Close() {
  // A statement still open would keep SQLite from closing the connection.
  finder_.reset();
  if (!connection_) return;
  // Moved out first, so this object counts as closed even if the next line throws, and a second
  // Close returns early.
  const std::shared_ptr<Connection> connection = std::move(connection_);
  connection->Close();
}

const std::string& ReadOnlyDatabase::path() const {
  if (!connection_) ThrowClosed();
  return connection_->path;
}

}  // namespace quillark
