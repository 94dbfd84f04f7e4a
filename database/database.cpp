#include "database/database.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <utility>

#include "database/field_conversion.h"
#include "database/sql_dialect.h"
#include "shell/error.h"

namespace quillark {

namespace engine_detail {

namespace {

// How long a statement waits for another program's lock before it fails.
constexpr int kBusyTimeoutMs = 3000;

// The oldest SQLite that has everything used here (RETURNING, 3.35).
constexpr int kOldestSqlite = 3035000;

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) {
             return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
           };
           return lower(x) == lower(y);
         });
}

// An identifier of the schema, quoted for SQL text.
std::string Quote(std::string_view name) {
  std::string quoted = "\"";
  for (char c : name) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

std::string ColumnText(sqlite3_stmt* statement, int column) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
  return text == nullptr ? std::string() : std::string(text);
}

}  // namespace

// A prepared statement, finalized with its owner.
class Statement {
 public:
  Statement() = default;
  explicit Statement(sqlite3_stmt* statement) : statement_(statement) {}
  Statement(Statement&& other) noexcept : statement_(std::exchange(other.statement_, nullptr)) {}
  Statement& operator=(Statement&& other) noexcept {
    if (this != &other) {
      Finalize();
      statement_ = std::exchange(other.statement_, nullptr);
    }
    return *this;
  }
  ~Statement() { Finalize(); }

  void Finalize() {
    sqlite3_finalize(statement_);
    statement_ = nullptr;
  }
  sqlite3_stmt* get() const { return statement_; }
  explicit operator bool() const { return statement_ != nullptr; }

 private:
  sqlite3_stmt* statement_ = nullptr;
};

// Resets a statement when a step is done with it, on every path, so that it
// holds no lock and can be stepped again.
class ResetOnExit {
 public:
  explicit ResetOnExit(sqlite3_stmt* statement) : statement_(statement) {}
  ResetOnExit(const ResetOnExit&) = delete;
  ResetOnExit& operator=(const ResetOnExit&) = delete;
  ~ResetOnExit() { sqlite3_reset(statement_); }

 private:
  sqlite3_stmt* statement_;
};

struct Connection {
  sqlite3* db = nullptr;
  std::string path;
  // A transaction begun by `Update` that has not been committed yet.
  bool transaction_open = false;
  // Counts changes, so that a cursor knows when the record it read may have
  // changed under it.
  uint64_t generation = 0;
  std::vector<Cursor*> cursors;

  ~Connection() {
    ReleaseCursors();
    if (db != nullptr) sqlite3_close_v2(db);
  }

  void CheckOpen() const {
    if (db == nullptr) throw Error(error_number::kObjectClosed, "The database is closed.");
  }

  // When SQLite has rolled back the transaction after a failure, the layer
  // stops counting on it; the note says so in the error.
  std::string NoteLostTransaction() {
    if (transaction_open && sqlite3_get_autocommit(db) != 0) {
      transaction_open = false;
      ++generation;
      return " SQLite rolled back the transaction: the records stored since the last commit "
             "are lost.";
    }
    return "";
  }

  // The error of a failed SQLite call: its extended result code and message.
  Error EngineError(int code, const std::string& context) {
    std::string description = context + ": " + sqlite3_errmsg(db) + ".";
    description += NoteLostTransaction();
    return Error(code, description);
  }

  Statement Prepare(const std::string& sql, const std::string& context) {
    sqlite3_stmt* statement = nullptr;
    const int code = sqlite3_prepare_v3(db, sql.c_str(), static_cast<int>(sql.size() + 1),
                                        SQLITE_PREPARE_PERSISTENT, &statement, nullptr);
    if (code != SQLITE_OK) throw EngineError(code, context);
    return Statement(statement);
  }

  void Run(const char* sql, const std::string& context) {
    const int code = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    if (code != SQLITE_OK) throw EngineError(code, context);
  }

  // Throws when SQLite rolled back the transaction and no error has said so
  // yet; the caller would otherwise carry on as if those records were kept.
  void CheckNotLost(const std::string& what) {
    if (!NoteLostTransaction().empty()) {
      throw Error(SQLITE_ABORT, "Cannot " + what +
                                    ": SQLite rolled back the transaction after an earlier "
                                    "failure; the records stored since the last commit are lost.");
    }
  }

  void BeginIfNeeded() {
    CheckNotLost("store the record");
    if (sqlite3_get_autocommit(db) == 0) return;
    Run("BEGIN IMMEDIATE", "Cannot start storing records in \"" + path + "\"");
    transaction_open = true;
  }

  void Commit() {
    CheckOpen();
    CheckNotLost("commit");
    if (sqlite3_get_autocommit(db) != 0) return;
    const int code = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    if (code != SQLITE_OK) {
      Error error = EngineError(code, "Cannot commit the records stored in \"" + path + "\"");
      transaction_open = sqlite3_get_autocommit(db) == 0;
      throw error;
    }
    transaction_open = false;
  }

  void Rollback() {
    CheckOpen();
    transaction_open = false;
    ++generation;
    if (sqlite3_get_autocommit(db) != 0) return;
    Run("ROLLBACK", "Cannot drop the records stored in \"" + path + "\"");
  }

  void ReleaseCursors();
  void Close();
};

struct ColumnInfo {
  std::string name;
  FieldType type;
};

struct TableInfo {
  std::string name;    // as the schema writes it
  std::string quoted;  // for SQL text
  std::string rowid;   // a name of the rowid that no column hides
  std::vector<ColumnInfo> columns;
  std::vector<int> primary_key;  // field positions in key order
  int rowid_field = -1;          // the INTEGER PRIMARY KEY field, which is the rowid; -1 if none
};

struct IndexState {
  std::string name;
  std::vector<int> fields;
  // The collation of each key field, or empty to use the column's own.
  std::vector<std::string> collations;
  // Seek statements by number of key values, prepared on first use.
  std::vector<Statement> seeks;
};

struct Cursor {
  enum class Mode { kNone, kAdding, kEditing };

  std::shared_ptr<Connection> connection;
  bool open = true;
  TableInfo table;
  std::optional<IndexState> index;

  std::optional<int64_t> current;  // the rowid of the current record
  bool no_match = false;

  // The record being added or edited: the values set so far, and which
  // fields are set as a bit mask (the key of the cached statements).
  Mode mode = Mode::kNone;
  std::vector<StoredValue> pending;
  std::vector<uint64_t> set_mask;
  std::map<std::vector<uint64_t>, Statement> inserts;
  std::map<std::vector<uint64_t>, Statement> updates;

  // The current record as last read.
  Statement read_row;
  std::vector<TypedValue> row;
  std::optional<int64_t> row_rowid;
  uint64_t row_generation = 0;

  std::vector<StoredValue> keys;  // the converted seek keys, bound while stepping

  ~Cursor() { Close(); }

  void CheckOpen() const {
    if (!open) {
      throw Error(error_number::kObjectClosed, "The recordset on " + table.name + " is closed.");
    }
    connection->CheckOpen();
  }

  // Finalizes every statement, so that the database can close.
  void Release() {
    open = false;
    index.reset();
    inserts.clear();
    updates.clear();
    read_row.Finalize();
    pending.clear();
    mode = Mode::kNone;
  }

  void Close() {
    if (!connection) return;
    Release();
    auto& list = connection->cursors;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
  }

  bool IsSet(int position) const {
    return (set_mask[static_cast<size_t>(position) / 64] >> (position % 64) & 1) != 0;
  }

  void StartChange(Mode new_mode) {
    mode = new_mode;
    pending.assign(table.columns.size(), StoredValue());
    std::fill(set_mask.begin(), set_mask.end(), 0);
  }

  void DropChange() {
    mode = Mode::kNone;
    pending.clear();
  }

  Error EngineError(int code, const std::string& context) {
    return connection->EngineError(code, context);
  }

  void SetIndex(const std::string& name);
  void Seek(const std::vector<TypedValue>& key_values);
  TypedValue Value(int position);
  void SetValue(int position, const TypedValue& value);
  void SetValue(int position, TypedValue&& value);
  void Update();
  int Position(const TypedValue& id) const;

 private:
  // The column at `position`, when a record is being added or edited.
  const ColumnInfo& ChangingColumn(int position) const;
  void Store(int position, StoredValue stored);
  sqlite3_stmt* SeekStatement(size_t key_count);
  sqlite3_stmt* InsertStatement();
  sqlite3_stmt* UpdateStatement();
  void LoadRow();
};

void Connection::ReleaseCursors() {
  for (Cursor* cursor : cursors) cursor->Release();
  cursors.clear();
}

void Connection::Close() {
  if (db == nullptr) return;
  std::optional<Error> failure;
  try {
    Commit();
  } catch (const Error& error) {
    failure = error;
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
  if (failure) throw *failure;
}

namespace {

// Reads the description of `name` from the schema; throws when the main
// database has no base table of that name.
TableInfo ReadTable(Connection& connection, const std::string& name) {
  TableInfo table;
  {
    Statement find = connection.Prepare(
        "SELECT name, type, wr FROM pragma_table_list WHERE schema = 'main' AND name = ?1 "
        "COLLATE NOCASE",
        "Cannot read the tables of \"" + connection.path + "\"");
    sqlite3_bind_text(find.get(), 1, name.data(), static_cast<int>(name.size()), SQLITE_STATIC);
    const int code = sqlite3_step(find.get());
    if (code == SQLITE_DONE || (code == SQLITE_ROW && ColumnText(find.get(), 1) != "table")) {
      throw Error(error_number::kObjectNotFound, "The database has no table '" + name + "'.");
    }
    if (code != SQLITE_ROW) throw connection.EngineError(code, "Cannot find table " + name);
    table.name = ColumnText(find.get(), 0);
    if (sqlite3_column_int(find.get(), 2) != 0) {
      throw Error(error_number::kNotSupported,
                  "Table " + table.name + " is a WITHOUT ROWID table, which cannot be opened.");
    }
  }
  table.quoted = Quote(table.name);

  Statement columns = connection.Prepare(
      "SELECT name, type, pk FROM pragma_table_xinfo(?1) WHERE hidden <> 1 ORDER BY cid",
      "Cannot read the fields of " + table.name);
  sqlite3_bind_text(columns.get(), 1, table.name.data(), static_cast<int>(table.name.size()),
                    SQLITE_STATIC);
  std::vector<std::pair<int, int>> key_order;  // (place in key, field position)
  int code;
  while ((code = sqlite3_step(columns.get())) == SQLITE_ROW) {
    const int position = static_cast<int>(table.columns.size());
    table.columns.push_back(
        {ColumnText(columns.get(), 0), ParseDeclaredType(ColumnText(columns.get(), 1))});
    if (const int place = sqlite3_column_int(columns.get(), 2); place > 0) {
      key_order.emplace_back(place, position);
    }
  }
  if (code != SQLITE_DONE) throw connection.EngineError(code, "Cannot read the fields of " + name);
  std::sort(key_order.begin(), key_order.end());
  for (const auto& [place, position] : key_order) table.primary_key.push_back(position);

  if (table.primary_key.size() == 1) {
    // Every primary key but the rowid itself gets an index of its own.
    Statement pk_index =
        connection.Prepare("SELECT 1 FROM pragma_index_list(?1) WHERE origin = 'pk'",
                           "Cannot read the indexes of " + table.name);
    sqlite3_bind_text(pk_index.get(), 1, table.name.data(), static_cast<int>(table.name.size()),
                      SQLITE_STATIC);
    code = sqlite3_step(pk_index.get());
    if (code == SQLITE_DONE)
      table.rowid_field = table.primary_key.front();
    else if (code != SQLITE_ROW) {
      throw connection.EngineError(code, "Cannot read the indexes of " + table.name);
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
    throw Error(error_number::kNotSupported, "Table " + table.name +
                                                 " has fields named rowid, _rowid_ and oid, "
                                                 "so its records cannot be told apart.");
  }
  return table;
}

}  // namespace

void Cursor::SetIndex(const std::string& name) {
  CheckOpen();
  IndexState state;
  if (EqualsIgnoringCase(name, "PrimaryKey")) {
    if (table.primary_key.empty()) {
      throw Error(error_number::kNotAnIndex,
                  "'" + name + "' is not an index in table " + table.name + ".");
    }
    state.name = "PrimaryKey";
    state.fields = table.primary_key;
    state.collations.assign(state.fields.size(), std::string());
  } else {
    Connection& c = *connection;
    Statement list =
        c.Prepare("SELECT name, partial FROM pragma_index_list(?1) WHERE name = ?2 COLLATE NOCASE",
                  "Cannot read the indexes of " + table.name);
    sqlite3_bind_text(list.get(), 1, table.name.data(), static_cast<int>(table.name.size()),
                      SQLITE_STATIC);
    sqlite3_bind_text(list.get(), 2, name.data(), static_cast<int>(name.size()), SQLITE_STATIC);
    int code = sqlite3_step(list.get());
    if (code == SQLITE_DONE) {
      throw Error(error_number::kNotAnIndex,
                  "'" + name + "' is not an index in table " + table.name + ".");
    }
    if (code != SQLITE_ROW) throw EngineError(code, "Cannot read the indexes of " + table.name);
    state.name = ColumnText(list.get(), 0);
    if (sqlite3_column_int(list.get(), 1) != 0) {
      throw Error(error_number::kNotSupported, "Index " + state.name + " covers only part of " +
                                                   table.name +
                                                   ", so a seek on it could miss records.");
    }

    Statement keys_of =
        c.Prepare("SELECT cid, coll FROM pragma_index_xinfo(?1) WHERE key = 1 ORDER BY seqno",
                  "Cannot read index " + state.name);
    sqlite3_bind_text(keys_of.get(), 1, state.name.data(), static_cast<int>(state.name.size()),
                      SQLITE_STATIC);
    while ((code = sqlite3_step(keys_of.get())) == SQLITE_ROW) {
      const int cid = sqlite3_column_int(keys_of.get(), 0);
      if (cid < 0 || cid >= static_cast<int>(table.columns.size())) {
        throw Error(error_number::kNotSupported,
                    "Index " + state.name + " keys on an expression, which a seek cannot use.");
      }
      state.fields.push_back(cid);
      state.collations.push_back(ColumnText(keys_of.get(), 1));
    }
    if (code != SQLITE_DONE) throw EngineError(code, "Cannot read index " + state.name);
  }
  state.seeks.resize(state.fields.size() + 1);
  index = std::move(state);
}

sqlite3_stmt* Cursor::SeekStatement(size_t key_count) {
  Statement& seek = index->seeks[key_count];
  if (!seek) {
    // Equal keys come in rowid order, which SQLite reads straight from the
    // index without sorting.
    std::string sql = "SELECT " + table.rowid + " FROM " + table.quoted + " WHERE ";
    for (size_t i = 0; i < key_count; ++i) {
      if (i > 0) sql += " AND ";
      sql += Quote(table.columns[static_cast<size_t>(index->fields[i])].name) + " = ?" +
             std::to_string(i + 1);
      if (!index->collations[i].empty()) sql += " COLLATE " + Quote(index->collations[i]);
    }
    sql += " ORDER BY " + table.rowid + " LIMIT 1";
    seek = connection->Prepare(sql, "Cannot seek in " + table.name);
  }
  return seek.get();
}

void Cursor::Seek(const std::vector<TypedValue>& key_values) {
  CheckOpen();
  if (!index) {
    throw Error(error_number::kNotAnIndex,
                "Seek on " + table.name + " needs an index to be set first.");
  }
  if (key_values.empty() || key_values.size() > index->fields.size()) {
    throw Error(error_number::kConversion, "Seek on " + table.name + " was given " +
                                               std::to_string(key_values.size()) +
                                               " key values; index " + index->name + " has " +
                                               std::to_string(index->fields.size()) + " fields.");
  }
  // A text key of a text field is bound as it stands, without a copy: the
  // caller's value outlives the step. Any other key is converted first.
  auto as_is = [&](size_t i) {
    return key_values[i].is_text() &&
           table.columns[static_cast<size_t>(index->fields[i])].type.kind == FieldKind::kText;
  };
  keys.resize(key_values.size());
  for (size_t i = 0; i < key_values.size(); ++i) {
    const ColumnInfo& column = table.columns[static_cast<size_t>(index->fields[i])];
    if (!as_is(i)) keys[i] = ToStored(key_values[i], column.type, column.name, Purpose::kSeekKey);
  }
  sqlite3_stmt* seek = SeekStatement(key_values.size());
  // Moving to another record drops a change that was not stored.
  DropChange();
  ResetOnExit reset(seek);
  for (size_t i = 0; i < keys.size(); ++i) {
    const int code = as_is(i) ? BindStored(seek, static_cast<int>(i + 1), key_values[i].text())
                              : BindStored(seek, static_cast<int>(i + 1), keys[i]);
    if (code != SQLITE_OK) throw EngineError(code, "Cannot seek in " + table.name);
  }
  const int code = sqlite3_step(seek);
  if (code == SQLITE_ROW) {
    current = sqlite3_column_int64(seek, 0);
    no_match = false;
  } else if (code == SQLITE_DONE) {
    current.reset();
    no_match = true;
  } else {
    throw EngineError(code, "Cannot seek in " + table.name);
  }
}

void Cursor::LoadRow() {
  if (row_rowid == current && row_generation == connection->generation) return;
  if (!read_row) {
    std::string sql = "SELECT ";
    for (size_t i = 0; i < table.columns.size(); ++i) {
      if (i > 0) sql += ", ";
      sql += Quote(table.columns[i].name);
    }
    sql += " FROM " + table.quoted + " WHERE " + table.rowid + " = ?1";
    read_row = connection->Prepare(sql, "Cannot read a record of " + table.name);
  }
  ResetOnExit reset(read_row.get());
  sqlite3_bind_int64(read_row.get(), 1, *current);
  const int code = sqlite3_step(read_row.get());
  if (code == SQLITE_DONE) {
    throw Error(error_number::kNoCurrentRecord,
                "The current record of " + table.name + " no longer exists.");
  }
  if (code != SQLITE_ROW) throw EngineError(code, "Cannot read a record of " + table.name);
  row.clear();
  for (size_t i = 0; i < table.columns.size(); ++i) {
    row.push_back(ReadColumn(read_row.get(), static_cast<int>(i), table.columns[i].type));
  }
  row_rowid = current;
  row_generation = connection->generation;
}

TypedValue Cursor::Value(int position) {
  CheckOpen();
  const auto at = static_cast<size_t>(position);
  if (mode != Mode::kNone && IsSet(position)) {
    return FromStored(pending[at], table.columns[at].type);
  }
  if (mode == Mode::kAdding) return TypedValue::Null();
  if (!current) {
    throw Error(error_number::kNoCurrentRecord,
                "There is no current record in " + table.name + ".");
  }
  LoadRow();
  return row[at];
}

const ColumnInfo& Cursor::ChangingColumn(int position) const {
  CheckOpen();
  const ColumnInfo& column = table.columns[static_cast<size_t>(position)];
  if (mode == Mode::kNone) {
    throw Error(error_number::kUpdateWithoutEdit, "Field " + column.name + " of " + table.name +
                                                      " can only be set after AddNew or Edit.");
  }
  return column;
}

void Cursor::Store(int position, StoredValue stored) {
  const auto at = static_cast<size_t>(position);
  pending[at] = std::move(stored);
  set_mask[at / 64] |= uint64_t{1} << (at % 64);
}

void Cursor::SetValue(int position, const TypedValue& value) {
  const ColumnInfo& column = ChangingColumn(position);
  Store(position, ToStored(value, column.type, column.name));
}

void Cursor::SetValue(int position, TypedValue&& value) {
  const ColumnInfo& column = ChangingColumn(position);
  Store(position, ToStored(std::move(value), column.type, column.name));
}

int Cursor::Position(const TypedValue& id) const {
  CheckOpen();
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
  throw Error(error_number::kItemNotFound,
              "Table " + table.name + " has no field " + id.DebugString() + ".");
}

sqlite3_stmt* Cursor::InsertStatement() {
  auto found = inserts.find(set_mask);
  if (found != inserts.end()) return found->second.get();
  std::string names, values;
  for (size_t i = 0; i < table.columns.size(); ++i) {
    if (!IsSet(static_cast<int>(i))) continue;
    if (!names.empty()) {
      names += ", ";
      values += ", ";
    }
    names += Quote(table.columns[i].name);
    values += "?";
  }
  // Only the fields that were set are written, so the others get the
  // table's DEFAULT clauses.
  const std::string sql =
      names.empty() ? "INSERT INTO " + table.quoted + " DEFAULT VALUES"
                    : "INSERT INTO " + table.quoted + " (" + names + ") VALUES (" + values + ")";
  Statement statement = connection->Prepare(sql, "Cannot add a record to " + table.name);
  return inserts.emplace(set_mask, std::move(statement)).first->second.get();
}

sqlite3_stmt* Cursor::UpdateStatement() {
  auto found = updates.find(set_mask);
  if (found != updates.end()) return found->second.get();
  std::string assignments;
  for (size_t i = 0; i < table.columns.size(); ++i) {
    if (!IsSet(static_cast<int>(i))) continue;
    if (!assignments.empty()) assignments += ", ";
    assignments += Quote(table.columns[i].name) + " = ?";
  }
  const std::string sql =
      "UPDATE " + table.quoted + " SET " + assignments + " WHERE " + table.rowid + " = ?";
  Statement statement = connection->Prepare(sql, "Cannot change a record of " + table.name);
  return updates.emplace(set_mask, std::move(statement)).first->second.get();
}

void Cursor::Update() {
  CheckOpen();
  if (mode == Mode::kNone) {
    throw Error(error_number::kUpdateWithoutEdit,
                "Update on " + table.name + " without AddNew or Edit.");
  }
  const bool adding = mode == Mode::kAdding;
  const bool any_set =
      std::any_of(set_mask.begin(), set_mask.end(), [](uint64_t m) { return m != 0; });
  if (!adding && !any_set) {
    DropChange();
    return;
  }
  // Built only for an error: every stored record passes here.
  auto context = [&] {
    return adding ? "Cannot add a record to " + table.name
                  : "Cannot change a record of " + table.name;
  };
  connection->BeginIfNeeded();
  sqlite3_stmt* statement = adding ? InsertStatement() : UpdateStatement();
  ResetOnExit reset(statement);
  int parameter = 0;
  for (size_t i = 0; i < table.columns.size(); ++i) {
    if (!IsSet(static_cast<int>(i))) continue;
    const int code = BindStored(statement, ++parameter, pending[i]);
    if (code != SQLITE_OK) throw EngineError(code, context());
  }
  if (!adding) sqlite3_bind_int64(statement, ++parameter, *current);
  const int code = sqlite3_step(statement);
  ++connection->generation;
  if (code != SQLITE_DONE) throw EngineError(code, context());
  if (!adding) {
    if (sqlite3_changes(connection->db) == 0) {
      throw Error(error_number::kNoCurrentRecord,
                  "The record being changed in " + table.name + " no longer exists.");
    }
    // Changing the field that is the rowid moves the record to that rowid.
    if (table.rowid_field >= 0 && IsSet(table.rowid_field)) {
      current = std::get<int64_t>(pending[static_cast<size_t>(table.rowid_field)]);
    }
  }
  // A new record leaves the record that was current before AddNew current.
  DropChange();
}

}  // namespace engine_detail

using engine_detail::Connection;
using engine_detail::Cursor;

namespace {

[[noreturn]] void ThrowClosedRecordset() {
  throw Error(error_number::kObjectClosed, "The recordset is closed.");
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
Recordset::Recordset(Recordset&&) noexcept = default;
Recordset& Recordset::operator=(Recordset&&) noexcept = default;
Recordset::~Recordset() = default;

void Recordset::SetIndex(const std::string& name) {
  if (!cursor_) ThrowClosedRecordset();
  cursor_->SetIndex(name);
}

void Recordset::Seek(std::string_view comparison, const std::vector<TypedValue>& keys) {
  if (!cursor_) ThrowClosedRecordset();
  cursor_->CheckOpen();
  if (comparison != "=") {
    throw Error(error_number::kNotSupported,
                "Seek \"" + std::string(comparison) + "\" is not supported; only \"=\" is.");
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
  cursor_->CheckOpen();
  if (!cursor_->current) {
    throw Error(error_number::kNoCurrentRecord,
                "There is no current record in " + cursor_->table.name + " to edit.");
  }
  cursor_->StartChange(Cursor::Mode::kEditing);
}

void Recordset::AddNew() {
  if (!cursor_) ThrowClosedRecordset();
  cursor_->CheckOpen();
  cursor_->StartChange(Cursor::Mode::kAdding);
}

Field Recordset::Fields(const TypedValue& id) {
  if (!cursor_) ThrowClosedRecordset();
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

namespace {

Connection& Open(const std::shared_ptr<Connection>& connection) {
  if (!connection) throw Error(error_number::kObjectClosed, "The database is closed.");
  connection->CheckOpen();
  return *connection;
}

}  // namespace

Recordset Database::OpenRecordset(const std::string& table, RecordsetType type) {
  Connection& connection = Open(connection_);
  if (type != RecordsetType::kTable) {
    throw Error(error_number::kNotSupported, "Only table-type recordsets can be opened.");
  }
  auto cursor = std::make_unique<Cursor>();
  cursor->connection = connection_;
  cursor->table = engine_detail::ReadTable(connection, table);
  cursor->set_mask.assign((cursor->table.columns.size() + 63) / 64, 0);
  connection.cursors.push_back(cursor.get());
  return Recordset(std::move(cursor));
}

void Database::Execute(const std::string& sql) {
  Connection& connection = Open(connection_);
  connection.Commit();
  const std::string mapped = engine_detail::MapHomeDialect(sql);
  const std::string context = "Cannot run statement [" + sql + "]";
  sqlite3_stmt* raw = nullptr;
  const char* tail = nullptr;
  int code = sqlite3_prepare_v2(connection.db, mapped.c_str(), static_cast<int>(mapped.size() + 1),
                                &raw, &tail);
  if (code != SQLITE_OK) throw connection.EngineError(code, context);
  engine_detail::Statement statement(raw);
  if (!statement) throw Error(error_number::kNotSupported, context + ": it is empty.");
  {
    // Whatever follows the first statement must be blanks or comments.
    sqlite3_stmt* next = nullptr;
    code = sqlite3_prepare_v2(connection.db, tail, -1, &next, nullptr);
    engine_detail::Statement second(next);
    if (code != SQLITE_OK || second) {
      throw Error(error_number::kNotSupported, context + ": Execute runs one statement only.");
    }
  }
  if (sqlite3_bind_parameter_count(statement.get()) > 0) {
    throw Error(error_number::kNotSupported,
                context + ": a statement with parameters cannot be executed.");
  }
  ++connection.generation;
  while ((code = sqlite3_step(statement.get())) == SQLITE_ROW) {
  }
  if (code != SQLITE_DONE) throw connection.EngineError(code, context);
}

void Database::Commit() { Open(connection_).Commit(); }

void Database::Rollback() { Open(connection_).Rollback(); }

void Database::Close() {
  if (connection_) connection_->Close();
}

bool Database::is_open() const { return connection_ && connection_->db != nullptr; }

// DBEngine

DBEngine& DBEngine::Get() {
  static DBEngine& engine = [&]() -> DBEngine& {
    if (sqlite3_libversion_number() < engine_detail::kOldestSqlite) {
      throw Error(error_number::kNotSupported,
                  std::string("The database engine needs SQLite 3.35 or later; this is ") +
                      sqlite3_libversion() + ".");
    }
    const int code = sqlite3_initialize();
    if (code != SQLITE_OK) {
      throw Error(code, std::string("Cannot start SQLite: ") + sqlite3_errstr(code) + ".");
    }
    static DBEngine instance;
    return instance;
  }();
  return engine;
}

Database DBEngine::OpenDatabase(const std::string& path) {
  const std::string quoted = "\"" + path + "\"";
  // A FIFO or a device would make SQLite wait or misbehave, so only an
  // ordinary file (after following links) gets as far as SQLite.
  struct stat status;
  if (::stat(path.c_str(), &status) != 0) {
    throw Error(error_number::kCantOpenDatabase,
                "Cannot open database " + quoted + ": " + std::strerror(errno) + ".");
  }
  if (!S_ISREG(status.st_mode)) {
    throw Error(error_number::kCantOpenDatabase,
                "Cannot open database " + quoted + ": it is not an ordinary file.");
  }
  if (status.st_size == 0) {
    // SQLite would take an empty file for a new, empty database.
    throw Error(error_number::kBadFileFormat,
                "Cannot open database " + quoted + ": the file is empty.");
  }

  auto connection = std::make_shared<Connection>();
  connection->path = path;
  const int code =
      sqlite3_open_v2(path.c_str(), &connection->db,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_EXRESCODE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (connection->db == nullptr) {
    throw Error(error_number::kOutOfMemory, "Cannot open database " + quoted + ": out of memory.");
  }
  if (code != SQLITE_OK) throw connection->EngineError(code, "Cannot open database " + quoted);
  sqlite3* db = connection->db;
  sqlite3_busy_timeout(db, engine_detail::kBusyTimeoutMs);
  // Double quotes name identifiers only; the home dialect's double-quoted
  // texts are mapped before a statement reaches SQLite.
  sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);

  if (sqlite3_db_readonly(db, "main") == 1) {
    throw Error(error_number::kCantOpenDatabase,
                "Cannot open database " + quoted + " for writing: it can only be read.");
  }
  {
    // Reading the schema is what tells an SQLite database from other files.
    engine_detail::Statement schema =
        connection->Prepare("SELECT count(*) FROM sqlite_schema", "Cannot open database " + quoted);
    const int step = sqlite3_step(schema.get());
    if (step != SQLITE_ROW) throw connection->EngineError(step, "Cannot open database " + quoted);
  }
  // A 14 MiB page cache in place of SQLite's 2 MB, so that more of a large
  // release's Card indexes stay in memory: the largest size whose run stays
  // under 32 MB of memory (docs/performance.md has the sweep). A setting of
  // this connection only: nothing stored changes.
  connection->Run("PRAGMA cache_size = -14336", "Cannot open database " + quoted);
  // Taking the write lock once tells at open whether another program holds
  // it; the busy timeout bounds the wait.
  const int lock = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  if ((lock & 0xFF) == SQLITE_BUSY) {
    throw Error(error_number::kDatabaseLocked, "Cannot open database " + quoted +
                                                   ": another program holds it locked (" +
                                                   sqlite3_errmsg(db) + ").");
  }
  if (lock != SQLITE_OK) throw connection->EngineError(lock, "Cannot open database " + quoted);
  connection->Run("ROLLBACK", "Cannot open database " + quoted);
  return Database(std::move(connection));
}

}  // namespace quillark
