#include "database/streamed_upsert.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cassert>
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
  std::string names, columns, target, assignments;
  for (size_t i = 0; i < state.positions.size(); ++i) {
    const std::string name = Quote(table.columns[static_cast<size_t>(state.positions[i])].name);
    names += (i == 0 ? "" : ", ") + name;
    columns += (i == 0 ? "c" : ", c") + std::to_string(i);
    if (!IsKey(table, state.positions[i])) {
      assignments += (assignments.empty() ? "" : ", ") + name + " = excluded." + name;
    }
  }
  for (const int position : table.primary_key) {
    target +=
        (target.empty() ? "" : ", ") + Quote(table.columns[static_cast<size_t>(position)].name);
  }
  // The statement the cursor's AddOrEdit runs for one row, fed by the
  // virtual table ("WHERE true" tells SQLite that ON CONFLICT begins the
  // upsert, not a join's constraint).
  const std::string upsert = " ON CONFLICT (" + target + ") DO " +
                             (assignments.empty() ? "NOTHING" : "UPDATE SET " + assignments);
  // OR FAIL: a row breaking a rule of the table ends the statement there,
  // with the rows before it stored, as a statement for each row would
  // leave them.
  const std::string sql = "INSERT OR FAIL INTO " + table.quoted + " (" + names + ") SELECT " +
                          columns + " FROM " + state.module + " WHERE true" + upsert;
  sqlite3* db = state.cursor->connection->db;
  if (const int code = sqlite3_create_module(db, state.module.c_str(), &kRowsModule, &state);
      code != SQLITE_OK) {
    throw state.cursor->connection->EngineError(code, state.Context());
  }
  try {
    state.statement = state.cursor->connection->Prepare(sql, state.Context());
  } catch (...) {
    sqlite3_create_module(db, state.module.c_str(), nullptr, nullptr);
    throw;
  }
}

RowStream::~RowStream() {
  state_->statement = {};
  // Once the database is closed, its modules are gone with it.
  if (state_->connection->db != nullptr) {
    sqlite3_create_module(state_->connection->db, state_->module.c_str(), nullptr, nullptr);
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
  state.source = &source;
  state.at_end = state.held = false;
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
  return state.held ? Stop::kHeld : Stop::kEnd;
}

}  // namespace quillark
