// The public classes of database.h over the engine's connection (connection.h)
// and cursor (cursor.h): each checks that its handle is still open, then
// hands the operation on.
#include "database/database.h"

#include <utility>

#include "base/error.h"
#include "database/internal/connection.h"
#include "database/internal/cursor.h"
#include "database/internal/schema.h"

namespace quillark {

using engine_detail::Connection;
using engine_detail::Cursor;

namespace {

// A null `cursor_` means the Recordset was moved from. `Close` keeps the pointer, so a recordset
// that was closed is caught by the cursor's own open check instead.
[[noreturn]] void ThrowClosedRecordset() {
  throw Error::Updater(error_number::kObjectClosed, "The recordset is closed.",
                       Cause::kEnvironment);
}

// Two states count as closed: a moved-from Database has a null pointer, while one that was closed
// keeps its Connection and is refused by `CheckOpen`. The reference lives only as long as the
// caller's pointer.
Connection& Open(const std::shared_ptr<Connection>& connection) {
  if (!connection) {
    throw Error::Updater(error_number::kObjectClosed, "The database is closed.",
                         Cause::kEnvironment);
  }
  connection->CheckOpen();
  return *connection;
}

}  // namespace

// Field

TypedValue Field::Value() const { return cursor_->Value(position_); }

void Field::SetValue(const TypedValue& value) const { cursor_->SetValue(position_, value); }

void Field::SetValue(TypedValue&& value) const { cursor_->SetValue(position_, std::move(value)); }

const std::string& Field::name() const {
  return cursor_->table.columns[static_cast<size_t>(position_)].name;
}

// Recordset

Recordset::Recordset(std::unique_ptr<Cursor> cursor) : cursor_(std::move(cursor)) {}
// Moving hands over the same heap-allocated Cursor, so a Field taken earlier still points at it.
// These members are defaulted here because `unique_ptr` needs the complete Cursor type to destroy
// it.
Recordset::Recordset(Recordset&&) noexcept = default;
Recordset& Recordset::operator=(Recordset&&) noexcept = default;
Recordset::~Recordset() = default;

void Recordset::SetIndex(const std::string& name) {
  if (!cursor_) ThrowClosedRecordset();
  cursor_->SetIndex(name);
}

void Recordset::Seek(std::string_view comparison, const std::vector<TypedValue>& keys) {
  if (!cursor_) ThrowClosedRecordset();
  // Checked before the comparison, so a closed recordset is reported as closed even when the
  // comparison is unsupported too.
  cursor_->CheckOpen();
  if (comparison != "=") {
    throw Error::Updater(
        error_number::kNotSupported,
        "Seek \"" + std::string(comparison) + "\" is not supported; only \"=\" is.",
        Cause::kContent);
  }
  cursor_->Seek(keys);
}

bool Recordset::NoMatch() const {
  if (!cursor_) ThrowClosedRecordset();
  cursor_->CheckOpen();
  return cursor_->no_match;
}

void Recordset::Edit() {
  if (!cursor_) ThrowClosedRecordset();
  cursor_->Edit();
}

void Recordset::AddNew() {
  if (!cursor_) ThrowClosedRecordset();
  cursor_->AddNew();
}

bool Recordset::CanAddOrEdit(const std::vector<Field>& key_fields) {
  if (!cursor_) ThrowClosedRecordset();
  std::vector<int> positions;
  for (const Field& field : key_fields) {
    // Positions mean something only within one cursor's table, so a field of another recordset
    // gives false, even if it is open on the same table.
    if (field.cursor_ != cursor_.get()) return false;
    positions.push_back(field.position());
  }
  return cursor_->CanAddOrEdit(positions);
}

void Recordset::AddOrEdit(std::span<TypedValue> keys) {
  if (!cursor_) ThrowClosedRecordset();
  // Asked again with the table's own key order, whatever the caller checked before. One value for
  // a two-field key is refused here, before any key text is taken over.
  if (!cursor_->CanAddOrEdit(cursor_->table.primary_key) ||
      keys.size() != cursor_->table.primary_key.size()) {
    throw Error::Updater(error_number::kNotSupported,
                         "Records of " + cursor_->table.name + " cannot be stored by key.",
                         Cause::kContent);
  }
  cursor_->AddOrEdit(keys);
}

bool Recordset::LastUpdateAdded() const {
  if (!cursor_) ThrowClosedRecordset();
  // `Update` sets this once its statement has completed, or to false when an edit had nothing left
  // to write. If the statement itself fails, the earlier answer stays.
  return cursor_->last_added;
}

Field Recordset::Fields(const TypedValue& id) {
  if (!cursor_) ThrowClosedRecordset();
  // The name is resolved to a position once, so a Field can be kept and reused from record to
  // record without another lookup.
  return Field(cursor_.get(), cursor_->Position(id));
}

void Recordset::Update() {
  if (!cursor_) ThrowClosedRecordset();
  cursor_->Update();
}

void Recordset::Close() {
  if (cursor_) cursor_->Close();
}

int Recordset::FieldCount() const {
  if (!cursor_) ThrowClosedRecordset();
  return static_cast<int>(cursor_->table.columns.size());
}

// Database

Database::Database(std::shared_ptr<Connection> connection) : connection_(std::move(connection)) {}
Database::Database(Database&&) noexcept = default;

Database& Database::operator=(Database&& other) noexcept {
  // Without this test, assigning a database to itself would close it.
  if (this != &other) {
    try {
      Close();
    } catch (const Error&) {
      // As when an open database is destroyed, the error is dropped.
    }
    connection_ = std::move(other.connection_);
  }
  return *this;
}

Database::~Database() {
  try {
    Close();
  } catch (const Error&) {
    // Destroying an open database cannot report; callers who care call Close.
  }
}

Recordset Database::OpenRecordset(const std::string& table, RecordsetType type) {
  Connection& connection = Open(connection_);
  if (type != RecordsetType::kTable) {
    throw Error::Updater(error_number::kNotSupported, "Only table-type recordsets can be opened.",
                         Cause::kContent);
  }
  return Recordset(std::make_unique<Cursor>(connection_, connection.Table(table)));
}

void Database::Execute(const std::string& sql) { Open(connection_).Execute(sql); }

void Database::Commit() { Open(connection_).Commit(); }

void Database::Rollback() { Open(connection_).Rollback(); }

bool Database::IsSettled() {
  engine_detail::Connection& connection = Open(connection_);
  if (sqlite3_get_autocommit(connection.db) == 0) return false;
  // Counting the schema's rows makes SQLite read the database file; a constant SELECT would not
  // touch it.
  const int code =
      sqlite3_exec(connection.db, "SELECT count(*) FROM sqlite_schema", nullptr, nullptr, nullptr);
  return code == SQLITE_OK && sqlite3_get_autocommit(connection.db) != 0;
}

void Database::Close() {
  if (connection_) connection_->Close();
}

bool Database::is_open() const { return connection_ && connection_->db != nullptr; }

const std::string& Database::path() const {
  // The function returns a reference, so the empty path of a moved-from Database needs storage
  // that outlives the call.
  static const std::string kNone;
  return connection_ ? connection_->path : kNone;
}

// DBEngine

DBEngine& DBEngine::Get() {
  // The initializer runs SQLite's start-up before the engine exists. If that throws, the static
  // stays uninitialized and the next `Get` tries again.
  static DBEngine& engine = []() -> DBEngine& {
    engine_detail::StartSqlite();
    static DBEngine instance;
    return instance;
  }();
  return engine;
}

Database DBEngine::OpenDatabase(const std::string& path, const DatabaseOptions& options) {
  std::shared_ptr<engine_detail::Connection> connection = engine_detail::OpenConnection(path);
  // Set before any cursor can be opened, since `LeaveOutUnchanged` reads the options from the
  // connection on each edit.
  connection->options = options;
  return Database(std::move(connection));
}

}  // namespace quillark
