// The engine's table cursor: the state behind a `Recordset` (database.h).
//
// A cursor stands on at most one record of its table, the current record,
// known by its rowid. It seeks through the index last chosen, reads the
// current record's fields (read once, again only after a change on the
// connection), and holds at most one record being added or edited: the
// values set so far, written by `Update` with a statement for exactly the
// fields that were set, so that a new record gets the table's defaults for
// the others (an edit leaves out its indexed fields when each already holds
// the value set, where the schema makes that store the same;
// LeaveOutUnchanged).
//
// Preconditions are asserted; everything a caller can get wrong through
// the public classes is checked and thrown as `Error` first.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "database/internal/connection.h"
#include "database/internal/field_conversion.h"
#include "database/internal/schema.h"
#include "database/internal/sqlite_statement.h"
#include "database/internal/statement_cache.h"
#include "database/typed_value.h"

namespace quillark::engine_detail {

struct Cursor {
  enum class Mode { kNone, kAdding, kEditing, kAddingOrEditing };

  // Opens a cursor on `table`, which must have been read from `connection`,
  // and registers it there so that closing the database ends it.
  Cursor(std::shared_ptr<Connection> connection, TableInfo table);
  Cursor(const Cursor&) = delete;
  Cursor& operator=(const Cursor&) = delete;
  ~Cursor() { Close(); }

  std::shared_ptr<Connection> connection;
  bool open = true;
  TableInfo table;

  // The index seeks use, and its seek statements by number of key values,
  // prepared on first use.
  std::optional<IndexInfo> index;
  std::vector<Statement> seeks;

  std::optional<int64_t> current;  // the rowid of the current record
  bool no_match = false;

  // The record being added or edited: the values set so far, and which
  // fields are set as a bit mask (the key of the cached statements).
  Mode mode = Mode::kNone;
  std::vector<StoredValue> pending;
  std::vector<uint64_t> set_mask;
  StatementCache inserts;
  StatementCache updates;
  StatementCache upserts;
  std::optional<bool> upsert_exact;  // UpsertIsExact, read on first use
  bool last_added = false;           // the last Update added a record (for AddOrEdit, as far
                                     // as SQLite's last insert rowid tells)

  // The indexed fields an edit leaves out when they already hold the value
  // set (IndexedFieldsKeptWhenUnchanged), and the statement reading them
  // from the current record. Reading the schema and preparing that
  // statement costs more than a few edits save, so a cursor begins leaving
  // fields out only after its first edits (DatabaseOptions); and it
  // stops once kKeptMissesToStop edits in a row found one of the fields
  // they set changed, since reading them first would then only cost time.
  std::optional<std::vector<int>> kept_when_unchanged;
  Statement read_kept;
  int edits_stored = 0;
  int kept_misses = 0;
  static constexpr int kKeptMissesToStop = 32;
  // Once those fields are known and being left out, a seek reads the ones
  // outside its index (`seek_reads`, which an edit seldom sets) from the
  // record it finds (its statements by number of key values), which spares
  // an edit setting only those the statement reading them; what it read
  // counts only for that record while nothing has changed on the
  // connection.
  std::optional<std::vector<int>> seek_reads;
  std::vector<Statement> seeks_reading_kept;
  std::vector<std::optional<StoredValue>> sought_kept;  // by position in `seek_reads`
  std::optional<int64_t> sought_rowid;
  uint64_t sought_generation = 0;

  // The current record as last read, and when.
  Statement read_row;
  std::vector<TypedValue> row;
  std::optional<int64_t> row_rowid;
  uint64_t row_generation = 0;

  std::vector<StoredValue> keys;  // the converted seek keys, bound while stepping

  // Throws kObjectClosed when the cursor or its database is closed.
  void CheckOpen() const;

  // Finalizes every statement, so that the database can close; the cursor
  // is closed from then on.
  void Release();
  // Releases the cursor and leaves its connection. Closing twice is a no-op.
  void Close();

  // The operations of `Recordset` and `Field`, which check the cursor is
  // open and throw as database.h states. `position` is a field's position,
  // as `Position` gives it.
  void SetIndex(const std::string& name);
  void Seek(const std::vector<TypedValue>& key_values);
  void Edit();
  void AddNew();
  bool CanAddOrEdit(const std::vector<int>& key_positions);
  void AddOrEdit(std::span<TypedValue> key_values);
  // Stores a row by key as AddOrEdit, SetValue of each field and Update
  // store it, from `values` already converted (`ToStored`, as a key and as
  // a field's value) for the fields at `positions`, which begin with the
  // primary key's and set no field twice; moves from `values`. Only where
  // AddOrEdit may be used, and for keys that convert and are not Null.
  void StoreConverted(const std::vector<int>& positions, std::vector<StoredValue>& values);
  TypedValue Value(int position);
  void SetValue(int position, const TypedValue& value);
  void SetValue(int position, TypedValue&& value);
  void Update();
  // The position of the field `id` names (a name, or a whole number).
  int Position(const TypedValue& id) const;

 private:
  bool IsSet(int position) const;
  void StartChange(Mode new_mode);
  void DropChange();

  // Refuses a record whose primary key would hold a Null: SQLite lets a key
  // field other than the rowid hold NULL, and invents a rowid for a record
  // that gives none, where the home engine refuses both.
  void CheckKey(bool adding) const;

  // The column at `position`, when a record is being added or edited.
  const ColumnInfo& ChangingColumn(int position) const;
  void Store(int position, StoredValue stored);
  // The pending value of the field at `position`, set or not, and marking
  // it set.
  StoredValue& PendingOf(int position);
  void MarkSet(int position);
  // The seek statement for `key_count` key values; reading the fields an
  // edit may leave out as well when `reading_kept`.
  sqlite3_stmt* SeekStatement(size_t key_count, bool reading_kept = false);
  // True while edits leave their unchanged indexed fields out and a seek
  // may read some of them (`seek_reads`).
  bool SeekReadsKept();
  sqlite3_stmt* InsertStatement();
  sqlite3_stmt* UpdateStatement();
  sqlite3_stmt* UpsertStatement();
  // Leaves the indexed fields set out of the edit being stored when the
  // current record already holds every one of their values and that stores
  // the same record.
  void LeaveOutUnchanged();
  // Reads the current record into `row` unless it is read already.
  void LoadRow();
  Error EngineError(int code, const std::string& context) const;
};

}  // namespace quillark::engine_detail
