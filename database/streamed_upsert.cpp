#include "database/streamed_upsert.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <exception>
#include <string>
#include <utility>
#include <variant>

#include "base/error.h"
#include "database/internal/connection.h"
#include "database/internal/cursor.h"
#include "database/internal/field_conversion.h"
#include "database/internal/schema.h"
#include "database/internal/sqlite_statement.h"

namespace quillark {

using engine_detail::Cursor;
using engine_detail::Quote;
using engine_detail::StoredValue;

struct engine_detail::StreamState {
  Cursor* cursor = nullptr;
  std::shared_ptr<Connection> connection;  // kept for the destructor, even past the cursor's close
  std::vector<int> positions;
  std::string module;  // the name of this stream's virtual table
  engine_detail::Statement statement;
  // Where the row's indexed fields that an edit may leave out are among
  // the fields it sets beside others (`kept`, indexes into `positions`), the
  // statement edits a record only when each of them already holds the
  // value given (`same`, the SQL function named `function`), leaving them
  // out; a record holding another value is left to be stored alone, with
  // every field (`missed`). After kKeptMissesToStop such records in a row,
  // the stream goes on with `every_field`, which writes every field set.
  std::vector<size_t> kept;
  std::string function;
  std::string every_field;
  bool redo_misses = false;  // false: a record holding another value is edited whole
  bool missed = false;
  int misses_in_row = 0;
  int taken_in_run = 0;  // the rows one run of the statement has taken
  // While `Store` runs: where its rows come from, the row read last (as
  // read, and converted, which the virtual table gives SQLite), and why
  // the rows ended.
  RowSource* source = nullptr;
  std::vector<TypedValue> row;
  std::vector<StoredValue> stored;
  bool at_end = false;
  bool held = false;
  std::exception_ptr failure;  // thrown by the source, kept from SQLite

  std::string Context() const { return "Cannot store a record in " + cursor->table.name; }

  // Converts `row` into `stored`; false, with `row` as it was read, for a
  // row one statement cannot store exactly.
  bool Convert();
  // Reads the next row for the statement, or ends its rows.
  void Advance();
};

namespace engine_detail {
namespace {

// same(old, given): true when the record's value `old` is exactly `given`,
// the value the edit would write (the same storage class, a real to the
// bit, a text or blob to the byte). Notes a record holding another value.
void Same(sqlite3_context* context, int, sqlite3_value** values) {
  auto* state = static_cast<StreamState*>(sqlite3_user_data(context));
  sqlite3_value* old = values[0];
  sqlite3_value* given = values[1];
  bool same = sqlite3_value_type(old) == sqlite3_value_type(given);
  if (same) {
    switch (sqlite3_value_type(old)) {
      case SQLITE_INTEGER:
        same = sqlite3_value_int64(old) == sqlite3_value_int64(given);
        break;
      case SQLITE_FLOAT:
        same = std::bit_cast<uint64_t>(sqlite3_value_double(old)) ==
               std::bit_cast<uint64_t>(sqlite3_value_double(given));
        break;
      case SQLITE_TEXT:
      case SQLITE_BLOB: {
        // The blob call reads text too, without a conversion, and the
        // length call must follow it.
        const void* a = sqlite3_value_blob(old);
        const int a_size = sqlite3_value_bytes(old);
        const void* b = sqlite3_value_blob(given);
        const int b_size = sqlite3_value_bytes(given);
        // No bytes for a value that has some means SQLite ran out of
        // memory: not the same.
        same = a_size == b_size &&
               (a_size == 0 || (a != nullptr && b != nullptr && std::memcmp(a, b, a_size) == 0));
        break;
      }
      default:
        break;
    }
  }
  if (!same && state->redo_misses) state->missed = true;
  sqlite3_result_int(context, same ? 1 : 0);
}

}  // namespace
}  // namespace engine_detail

namespace {

// The virtual table: the source's rows as `Store` reads them, one column
// per position. Eponymous, read-only, and usable only by a statement the
// stream runs itself (never from a trigger or a view).
struct RowsTable {
  sqlite3_vtab base;
  engine_detail::StreamState* state;
};
struct RowsCursor {
  sqlite3_vtab_cursor base;
  size_t at;
};

engine_detail::StreamState& StateOf(sqlite3_vtab_cursor* cursor) {
  return *reinterpret_cast<RowsTable*>(cursor->pVtab)->state;
}
size_t& AtOf(sqlite3_vtab_cursor* cursor) { return reinterpret_cast<RowsCursor*>(cursor)->at; }

int Connect(sqlite3* db, void* aux, int, const char* const*, sqlite3_vtab** table, char**) {
  auto* state = static_cast<engine_detail::StreamState*>(aux);
  std::string declaration = "CREATE TABLE x(";
  for (size_t i = 0; i < state->positions.size(); ++i) {
    declaration += (i == 0 ? "c" : ", c") + std::to_string(i);
  }
  declaration += ")";
  if (const int code = sqlite3_declare_vtab(db, declaration.c_str()); code != SQLITE_OK) {
    return code;
  }
  sqlite3_vtab_config(db, SQLITE_VTAB_DIRECTONLY);
  auto* rows = static_cast<RowsTable*>(sqlite3_malloc(sizeof(RowsTable)));
  if (rows == nullptr) return SQLITE_NOMEM;
  *rows = RowsTable{{}, state};
  *table = &rows->base;
  return SQLITE_OK;
}

int Disconnect(sqlite3_vtab* table) {
  sqlite3_free(table);
  return SQLITE_OK;
}

int BestIndex(sqlite3_vtab*, sqlite3_index_info* info) {
  info->estimatedCost = 1e6;
  return SQLITE_OK;
}

int Open(sqlite3_vtab*, sqlite3_vtab_cursor** cursor) {
  auto* rows = static_cast<RowsCursor*>(sqlite3_malloc(sizeof(RowsCursor)));
  if (rows == nullptr) return SQLITE_NOMEM;
  *rows = RowsCursor{{}, 0};
  *cursor = &rows->base;
  return SQLITE_OK;
}

int Close(sqlite3_vtab_cursor* cursor) {
  sqlite3_free(cursor);
  return SQLITE_OK;
}

int Filter(sqlite3_vtab_cursor* cursor, int, const char*, int, sqlite3_value**) {
  AtOf(cursor) = 0;
  StateOf(cursor).Advance();
  return SQLITE_OK;
}

int Next(sqlite3_vtab_cursor* cursor) {
  ++AtOf(cursor);
  StateOf(cursor).Advance();
  return SQLITE_OK;
}

int Eof(sqlite3_vtab_cursor* cursor) { return StateOf(cursor).at_end ? 1 : 0; }

int Column(sqlite3_vtab_cursor* cursor, sqlite3_context* context, int column) {
  const StoredValue& value = StateOf(cursor).stored[static_cast<size_t>(column)];
  if (const auto* number = std::get_if<int64_t>(&value)) {
    sqlite3_result_int64(context, *number);
  } else if (const auto* real = std::get_if<double>(&value)) {
    sqlite3_result_double(context, *real);
  } else if (const auto* text = std::get_if<std::string>(&value)) {
    // SQLite is handed the bytes without a copy: the stored value is
    // written again only when the next row is converted (`Convert`, from
    // xNext), after this row's insert has copied them into its record;
    // SQLite reads a column's result only while it stores that row.
    sqlite3_result_text64(context, text->data(), text->size(), SQLITE_STATIC, SQLITE_UTF8);
  } else {
    sqlite3_result_null(context);
  }
  return SQLITE_OK;
}

int Rowid(sqlite3_vtab_cursor* cursor, sqlite3_int64* rowid) {
  *rowid = static_cast<sqlite3_int64>(AtOf(cursor));
  return SQLITE_OK;
}

const sqlite3_module kRowsModule = [] {
  sqlite3_module module{};
  module.iVersion = 1;
  module.xCreate = nullptr;  // eponymous only
  module.xConnect = Connect;
  module.xBestIndex = BestIndex;
  module.xDisconnect = Disconnect;
  module.xOpen = Open;
  module.xClose = Close;
  module.xFilter = Filter;
  module.xNext = Next;
  module.xEof = Eof;
  module.xColumn = Column;
  module.xRowid = Rowid;
  return module;
}();

// Each stream names its own module, so that its table's columns are its own.
std::atomic<unsigned> streams_made{0};

bool IsKey(const engine_detail::TableInfo& table, int position) {
  return std::find(table.primary_key.begin(), table.primary_key.end(), position) !=
         table.primary_key.end();
}

}  // namespace

bool RowStream::CanStream(Recordset& recordset, const std::vector<int>& positions) {
  if (!recordset.cursor_) return false;
  Cursor& cursor = *recordset.cursor_;
  const std::vector<int>& key = cursor.table.primary_key;
  if (positions.size() < key.size() || !std::equal(key.begin(), key.end(), positions.begin())) {
    return false;
  }
  std::vector<int> sorted = positions;
  std::sort(sorted.begin(), sorted.end());
  if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) return false;
  return cursor.CanAddOrEdit(key);
}

RowStream::RowStream(Recordset& recordset, std::vector<int> positions)
    : state_(std::make_unique<engine_detail::StreamState>()) {
  assert(recordset.cursor_ && CanStream(recordset, positions));
  engine_detail::StreamState& state = *state_;
  state.cursor = recordset.cursor_.get();
  state.connection = state.cursor->connection;
  state.positions = std::move(positions);
  state.row.resize(state.positions.size());
  state.stored.resize(state.positions.size());
  state.module = "quillark_rows_" + std::to_string(++streams_made);

  const engine_detail::TableInfo& table = state.cursor->table;
  engine_detail::Connection& connection = *state.cursor->connection;
  if (!state.cursor->kept_when_unchanged) {
    state.cursor->kept_when_unchanged = IndexedFieldsKeptWhenUnchanged(connection, table);
  }
  const std::vector<int>& kept = *state.cursor->kept_when_unchanged;
  state.function = "quillark_same_" + std::to_string(streams_made);
  std::string names, columns, target, others, kept_assignments, same;
  for (size_t i = 0; i < state.positions.size(); ++i) {
    const int position = state.positions[i];
    const std::string name = Quote(table.columns[static_cast<size_t>(position)].name);
    names += (i == 0 ? "" : ", ") + name;
    columns += (i == 0 ? "c" : ", c") + std::to_string(i);
    if (IsKey(table, position)) continue;
    const std::string assignment = name + " = excluded." + name;
    if (std::find(kept.begin(), kept.end(), position) == kept.end()) {
      others += (others.empty() ? "" : ", ") + assignment;
    } else {
      state.kept.push_back(i);
      kept_assignments += (kept_assignments.empty() ? "" : ", ") + assignment;
      same += (same.empty() ? "" : " AND ") + state.function + "(" + table.quoted + "." + name +
              ", excluded." + name + ")";
    }
  }
  for (const int position : table.primary_key) {
    target +=
        (target.empty() ? "" : ", ") + Quote(table.columns[static_cast<size_t>(position)].name);
  }
  const std::string every_field = others.empty()             ? kept_assignments
                                  : kept_assignments.empty() ? others
                                                             : others + ", " + kept_assignments;
  // The statement the cursor's AddOrEdit runs for one row, fed by the
  // virtual table ("WHERE true" tells SQLite that ON CONFLICT begins the
  // upsert, not a join's constraint). OR FAIL: a row breaking a rule of
  // the table ends the statement there, with the rows before it stored,
  // as a statement for each row would leave them.
  const auto upsert = [&](const std::string& action) {
    return "INSERT OR FAIL INTO " + table.quoted + " (" + names + ") SELECT " + columns + " FROM " +
           state.module + " WHERE true ON CONFLICT (" + target + ") DO " + action;
  };
  state.every_field = upsert(every_field.empty() ? "NOTHING" : "UPDATE SET " + every_field);
  // An edit leaves the indexed fields out when each already holds the
  // value given, as the cursor's edit does (LeaveOutUnchanged), all or
  // none. Beside other fields, the record is edited only then, and one
  // holding another value is stored alone; alone, they are written only
  // when one of them differs, and otherwise the edit writes nothing.
  std::string sql = state.every_field;
  if (!state.kept.empty()) {
    state.redo_misses = !others.empty();
    sql = state.redo_misses
              ? upsert("UPDATE SET " + others + " WHERE " + same)
              : upsert("UPDATE SET " + kept_assignments + " WHERE NOT (" + same + ")");
  }
  sqlite3* db = connection.db;
  if (const int code = sqlite3_create_module(db, state.module.c_str(), &kRowsModule, &state);
      code != SQLITE_OK) {
    throw connection.EngineError(code, state.Context());
  }
  try {
    if (!state.kept.empty()) {
      if (const int code = sqlite3_create_function_v2(
              db, state.function.c_str(), 2, SQLITE_UTF8 | SQLITE_DIRECTONLY, &state,
              engine_detail::Same, nullptr, nullptr, nullptr);
          code != SQLITE_OK) {
        throw connection.EngineError(code, state.Context());
      }
    }
    state.statement = connection.Prepare(sql, state.Context());
  } catch (...) {
    sqlite3_create_module(db, state.module.c_str(), nullptr, nullptr);
    if (!state.kept.empty()) {
      sqlite3_create_function_v2(db, state.function.c_str(), 2, SQLITE_UTF8, nullptr, nullptr,
                                 nullptr, nullptr, nullptr);
    }
    throw;
  }
}

RowStream::~RowStream() {
  state_->statement = {};
  // Once the database is closed, its modules and functions are gone with it.
  if (state_->connection->db != nullptr) {
    sqlite3_create_module(state_->connection->db, state_->module.c_str(), nullptr, nullptr);
    if (!state_->kept.empty()) {
      sqlite3_create_function_v2(state_->connection->db, state_->function.c_str(), 2, SQLITE_UTF8,
                                 nullptr, nullptr, nullptr, nullptr, nullptr);
    }
  }
}

std::vector<TypedValue>& RowStream::held_row() { return state_->row; }

bool engine_detail::StreamState::Convert() {
  const TableInfo& table = cursor->table;
  // Converting takes a text over only when it succeeds, trading it for the
  // text `stored` held, which the source reads a later row into; a text
  // taken over is stored as it came. So a row not taken gets back the
  // texts of the values before the one that stopped it by trading again.
  const auto hand_back = [&](size_t converted) {
    for (size_t j = 0; j < converted; ++j) {
      const FieldKind kind = table.columns[static_cast<size_t>(positions[j])].type.kind;
      if (row[j].is_text() && kind == FieldKind::kText) {
        row[j].mutable_text().swap(std::get<std::string>(stored[j]));
      }
    }
    return false;
  };
  for (size_t i = 0; i < row.size(); ++i) {
    const ColumnInfo& column = table.columns[static_cast<size_t>(positions[i])];
    if (!TryStatement([&] { StoreInto(stored[i], std::move(row[i]), column.type, column.name); })) {
      return hand_back(i);
    }
    // The cursor refuses a Null key with its own error.
    if (i < table.primary_key.size() && std::holds_alternative<std::monostate>(stored[i])) {
      return hand_back(i);
    }
  }
  return true;
}

void engine_detail::StreamState::Advance() {
  if (at_end) return;
  // The row before was left to be stored alone: it still holds `stored`.
  if (missed) {
    at_end = true;
    return;
  }
  // Nothing may be thrown through SQLite: what the source throws ends the
  // rows here, so that the rows before it are stored, and is thrown once
  // the statement is done.
  try {
    switch (source->Next(row)) {
      case RowSource::Read::kEnd:
        at_end = true;
        return;
      case RowSource::Read::kHeld:
        at_end = held = true;
        return;
      case RowSource::Read::kRow:
        break;
    }
    if (!Convert()) {
      at_end = held = true;
      return;
    }
    source->Taken();
    ++taken_in_run;
  } catch (...) {
    failure = std::current_exception();
    at_end = true;
  }
}

RowStream::Stop RowStream::Store(RowSource& source) {
  engine_detail::StreamState& state = *state_;
  state.cursor->CheckOpen();
  engine_detail::Connection& connection = *state.cursor->connection;
  connection.BeginIfNeeded();
  for (;;) {
    state.source = &source;
    state.at_end = state.held = state.missed = false;
    state.taken_in_run = 0;
    state.failure = nullptr;
    sqlite3_stmt* statement = state.statement.get();
    int code = SQLITE_OK;
    {
      engine_detail::ResetOnExit reset(statement);
      code = sqlite3_step(statement);
    }
    state.source = nullptr;
    ++connection.generation;
    state.cursor->current.reset();  // as AddOrEdit leaves it
    if (code != SQLITE_DONE) throw connection.EngineError(code, state.Context());
    if (state.failure) std::rethrow_exception(state.failure);
    if (!state.missed) return state.held ? Stop::kHeld : Stop::kEnd;
    // The record of the last row taken holds another value in an indexed
    // field: the row is stored alone, every field written, and the rows
    // go on after it. A file that changes those fields row after row goes
    // on through the statement that writes every field.
    state.misses_in_row = state.taken_in_run == 1 ? state.misses_in_row + 1 : 1;
    state.cursor->StoreConverted(state.positions, state.stored);
    if (state.misses_in_row >= engine_detail::Cursor::kKeptMissesToStop) {
      state.statement = connection.Prepare(state.every_field, state.Context());
    }
  }
}

}  // namespace quillark
