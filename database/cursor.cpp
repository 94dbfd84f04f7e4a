// A cursor's life, its seeks, and reading and setting its fields; storing
// the record it adds or edits is cursor_storing.cpp's.
#include "database/internal/cursor.h"

#include <algorithm>
#include <cassert>
#include <utility>

#include "base/error.h"
#include "database/internal/sqlite_binding.h"

namespace quillark::engine_detail {

// The cursor shares ownership of the connection, while the connection keeps only a plain pointer
// back. That pointer has to leave the list, through Close or Connection::ReleaseCursors, before
// the cursor goes away.
Cursor::Cursor(std::shared_ptr<Connection> owner, TableInfo read)
    : connection(std::move(owner)), table(std::move(read)) {
  assert(connection && connection->db != nullptr);
  // One bit for each field, rounded up to whole 64-bit words: 64 fields take (64 + 63) / 64 = 1
  // word, 65 take 2.
  set_mask.assign((table.columns.size() + 63) / 64, 0);
  connection->cursors.push_back(this);
}

// The cursor's own flag is tested first. Closing the connection releases its cursors, so one that
// outlives it reports a closed recordset, not a closed database.
void Cursor::CheckOpen() const {
  if (!open) {
    throw Error::Updater(error_number::kObjectClosed,
                         "The recordset on " + table.name + " is closed.", Cause::kEnvironment);
  }
  connection->CheckOpen();
}

// Drops every statement the cursor prepared, because sqlite3_close refuses while one is left. The
// connection's list is not touched here: ReleaseCursors is walking it when it calls this.
void Cursor::Release() {
  open = false;
  index.reset();
  seeks.clear();
  seeks_reading_kept.clear();
  sought_rowid.reset();
  inserts.clear();
  updates.clear();
  upserts.clear();
  read_row.Finalize();
  read_kept.Finalize();
  pending.clear();
  mode = Mode::kNone;
}

// Calling this again, or after the connection has closed, does no harm: there is nothing left to
// release and the list no longer holds this cursor.
void Cursor::Close() {
  if (!connection) return;
  Release();
  auto& list = connection->cursors;
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

bool Cursor::IsSet(int position) const {
  assert(position >= 0 && static_cast<size_t>(position) < table.columns.size());
  // Position 70, for example, is bit 6 of word 1.
  return (set_mask[static_cast<size_t>(position) / 64] >> (position % 64) & 1) != 0;
}

// Clearing the mask is what discards an earlier change that was not stored; no error is raised for
// it.
void Cursor::StartChange(Mode new_mode) {
  mode = new_mode;
  // The values of the change before stay, unset: a field's next value is
  // written into the buffer of its last text (StoreInto), and only the
  // fields set are ever read.
  pending.resize(table.columns.size());
  std::fill(set_mask.begin(), set_mask.end(), 0);
}

// The mask and the pending values stay as they were, so code that reads them has to test the mode
// first, as Value does.
void Cursor::DropChange() { mode = Mode::kNone; }

// The connection takes the message from SQLite's latest error and also notes whether the
// transaction was lost, so call this before any other SQLite call on the connection.
Error Cursor::EngineError(int code, const std::string& context) const {
  return connection->EngineError(code, context);
}

void Cursor::SetIndex(const std::string& name) {
  CheckOpen();
  IndexInfo chosen = ReadIndex(*connection, table, name);
  assert(!chosen.fields.empty() && chosen.collations.size() == chosen.fields.size());
  // Only now that the index is known does it replace the current one.
  seeks.clear();
  // Statements are filed by their number of keys, from 1 up, so an index of 3 fields needs 4 slots
  // and slot 0 stays empty.
  seeks.resize(chosen.fields.size() + 1);
  seeks_reading_kept.clear();
  seeks_reading_kept.resize(chosen.fields.size() + 1);
  // This list leaves out the fields of the index, so a new index needs a new one. The values
  // already fetched are laid out by the old list, so they are given up with it.
  seek_reads.reset();
  sought_rowid.reset();
  index = std::move(chosen);
}

// Tells whether a seek should fetch the kept fields along with the rowid. It stops doing so once
// kept_misses reaches its limit, and does not when the index already covers every kept field.
bool Cursor::SeekReadsKept() {
  if (!kept_when_unchanged || kept_misses >= kKeptMissesToStop || !index) return false;
  if (!seek_reads) {
    seek_reads.emplace();
    // With kept fields 2, 5 and 7 and an index on field 2, the list becomes 5 and 7. It serves
    // later seeks until SetIndex drops it.
    for (const int field : *kept_when_unchanged) {
      if (std::find(index->fields.begin(), index->fields.end(), field) == index->fields.end()) {
        seek_reads->push_back(field);
      }
    }
  }
  return !seek_reads->empty();
}

// Prepares a statement the first time its key count is asked for and reuses it afterwards. For two
// keys it selects the rowid where the first field = ?1 and the second = ?2, lowest rowid first.
// SeekReadsKept must have built seek_reads before reading_kept is passed as true.
sqlite3_stmt* Cursor::SeekStatement(size_t key_count, bool reading_kept) {
  assert(index && key_count >= 1 && key_count <= index->fields.size());
  assert(!reading_kept || (seek_reads && !seek_reads->empty()));
  Statement& seek = reading_kept ? seeks_reading_kept[key_count] : seeks[key_count];
  if (!seek) {
    // Equal keys come in rowid order, which SQLite reads straight from the
    // index without sorting.
    std::string sql = "SELECT " + table.rowid;
    // The rowid is result column 0, so kept field k is column k + 1, which is how Seek reads them
    // back.
    if (reading_kept) {
      for (const int field : *seek_reads) {
        sql += ", " + Quote(table.columns[static_cast<size_t>(field)].name);
      }
    }
    sql += " FROM " + table.quoted + " WHERE ";
    for (size_t i = 0; i < key_count; ++i) {
      if (i > 0) sql += " AND ";
      sql += Quote(table.columns[static_cast<size_t>(index->fields[i])].name) + " = ?" +
             std::to_string(i + 1);
      // SQLite can use an index for a comparison only if both have the same collation, so the
      // index's own is named where one is recorded.
      if (!index->collations[i].empty()) sql += " COLLATE " + Quote(index->collations[i]);
    }
    sql += " ORDER BY " + table.rowid + " LIMIT 1";
    seek = connection->Prepare(sql, "Cannot seek in " + table.name);
  }
  return seek.get();
}

// Fewer keys than the index has fields are allowed and match its leading fields. Among several
// matches the lowest rowid becomes current; with none, there is no current record and no_match is
// set.
void Cursor::Seek(const std::vector<TypedValue>& key_values) {
  CheckOpen();
  if (!index) {
    throw Error::Updater(error_number::kNotAnIndex,
                         "Seek on " + table.name + " needs an index to be set first.",
                         Cause::kContent);
  }
  if (key_values.empty() || key_values.size() > index->fields.size()) {
    throw Error::Updater(error_number::kConversion,
                         "Seek on " + table.name + " was given " +
                             std::to_string(key_values.size()) + " key values; index " +
                             index->name + " has " + std::to_string(index->fields.size()) +
                             " fields.",
                         Cause::kContent);
  }
  // A text key of a text field is bound as it stands, without a copy: the
  // caller's value outlives the step. Any other key is converted first.
  auto as_is = [&](size_t i) {
    return key_values[i].is_text() &&
           table.columns[static_cast<size_t>(index->fields[i])].type.kind == FieldKind::kText;
  };
  // A key bound as it stands leaves whatever an earlier seek put in its slot here; the binding
  // below does not read that slot.
  keys.resize(key_values.size());
  for (size_t i = 0; i < key_values.size(); ++i) {
    const ColumnInfo& column = table.columns[static_cast<size_t>(index->fields[i])];
    if (!as_is(i)) keys[i] = ToStored(key_values[i], column.type, column.name, Purpose::kSeekKey);
  }
  // The keys are converted and the statement is prepared before the change is dropped, so a
  // failure in either leaves the cursor's change and current record in place.
  const bool reading_kept = SeekReadsKept();
  sqlite3_stmt* seek = SeekStatement(key_values.size(), reading_kept);
  // Moving to another record drops a change that was not stored.
  DropChange();
  sought_rowid.reset();
  // The step stops at its row without running to the end, and SQLite refuses new bindings on a
  // statement in that state until it is reset.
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
    if (reading_kept) {
      sought_kept.resize(seek_reads->size());
      for (size_t k = 0; k < sought_kept.size(); ++k) {
        sought_kept[k] = ColumnStored(seek, static_cast<int>(k + 1));
      }
      // The kept values hold for this rowid at this generation only; Execute, a rollback or a lost
      // transaction moves the generation on.
      sought_rowid = current;
      sought_generation = connection->generation;
    }
  } else if (code == SQLITE_DONE) {
    current.reset();
    no_match = true;
  } else {
    throw EngineError(code, "Cannot seek in " + table.name);
  }
}

void Cursor::Edit() {
  CheckOpen();
  if (!current) {
    throw Error::Updater(error_number::kNoCurrentRecord,
                         "There is no current record in " + table.name + " to edit.",
                         Cause::kContent);
  }
  // Nothing is read yet: Value loads the record when a field that was not set is asked for.
  StartChange(Mode::kEditing);
}

void Cursor::AddNew() {
  CheckOpen();
  StartChange(Mode::kAdding);
}

// Has to return true before AddOrEdit or StoreConverted is called, as both assert its result. The
// key positions must match the primary key in order too: {1, 0} does not match {0, 1}. The
// costlier check of the table runs once and its answer is kept.
bool Cursor::CanAddOrEdit(const std::vector<int>& key_positions) {
  CheckOpen();
  if (!connection->options.fast_paths || !index || index->name != "PrimaryKey" ||
      key_positions != table.primary_key) {
    return false;
  }
  if (!upsert_exact) upsert_exact = UpsertIsExact(*connection, table);
  return *upsert_exact;
}

// The key values are moved from, so the caller must not rely on them afterwards.
void Cursor::AddOrEdit(std::span<TypedValue> key_values) {
  CheckOpen();
  assert(upsert_exact.value_or(false) && key_values.size() == table.primary_key.size());
  // The record is started only once every key converts, as a seek
  // converts them; a key too long for its field is kept as a seek key.
  // Like a seek it moves off the current record; the record stored by key
  // is not known by its rowid, so none is current afterwards.
  current.reset();
  StartChange(Mode::kAddingOrEditing);
  std::optional<Error> too_long;
  try {
    for (size_t i = 0; i < key_values.size(); ++i) {
      const int position = table.primary_key[i];
      const ColumnInfo& column = table.columns[static_cast<size_t>(position)];
      try {
        StoreInto(PendingOf(position), std::move(key_values[i]), column.type, column.name);
        MarkSet(position);
      } catch (const Error& error) {
        // Only a key that is too long is put up with, and the first such error is kept for later.
        // The loop goes on, so a later key that fails in another way is the one reported.
        if (!error.Is(ErrorSource::kUpdater, error_number::kFieldTooSmall)) throw;
        if (!too_long) too_long = error;
        // The key is read again after being offered for moving, so this relies on StoreInto
        // refusing a value before taking it.
        Store(position, ToStored(key_values[i], column.type, column.name, Purpose::kSeekKey));
      }
    }
  } catch (...) {
    DropChange();
    throw;
  }
  if (!too_long) return;
  // Only a record another program stored can hold a key longer than its
  // field: a seek finds it, and the row edits it; otherwise the new record
  // is refused as AddNew refuses it.
  sqlite3_stmt* seek = SeekStatement(key_values.size());
  ResetOnExit reset(seek);
  // The placeholders follow the index's fields and the values the primary key's; the two agree
  // because CanAddOrEdit requires the index to be PrimaryKey.
  for (size_t i = 0; i < key_values.size(); ++i) {
    const int code = BindStored(seek, static_cast<int>(i + 1),
                                pending[static_cast<size_t>(table.primary_key[i])]);
    if (code != SQLITE_OK) throw EngineError(code, "Cannot seek in " + table.name);
  }
  const int code = sqlite3_step(seek);
  if (code != SQLITE_ROW && code != SQLITE_DONE) {
    throw EngineError(code, "Cannot seek in " + table.name);
  }
  if (code == SQLITE_DONE) {
    DropChange();
    throw *too_long;
  }
  current = sqlite3_column_int64(seek, 0);
  no_match = false;
  // Starting afresh unsets the keys stored above, so the edit leaves the record's own overlong key
  // alone.
  StartChange(Mode::kEditing);
}

// Stores a whole record in one call, from values already in their stored form; they are moved out
// of the vector.
void Cursor::StoreConverted(const std::vector<int>& positions, std::vector<StoredValue>& values) {
  CheckOpen();
  assert(upsert_exact.value_or(false) && positions.size() == values.size());
  current.reset();
  StartChange(Mode::kAddingOrEditing);
  for (size_t i = 0; i < positions.size(); ++i) Store(positions[i], std::move(values[i]));
  Update();
}

void Cursor::LoadRow() {
  assert(current);
  // Reading several fields of one record costs one query, until the cursor moves or the generation
  // changes.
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
    throw Error::Updater(error_number::kNoCurrentRecord,
                         "The current record of " + table.name + " no longer exists.",
                         Cause::kContent);
  }
  if (code != SQLITE_ROW) throw EngineError(code, "Cannot read a record of " + table.name);
  row.clear();
  for (size_t i = 0; i < table.columns.size(); ++i) {
    row.push_back(ReadColumn(read_row.get(), static_cast<int>(i), table.columns[i].type));
  }
  row_rowid = current;
  row_generation = connection->generation;
}

// A value set in the current change wins. Otherwise a new record gives null, and a record stored
// by key is refused, since it is not known whether it exists; only then is the current record
// read.
TypedValue Cursor::Value(int position) {
  CheckOpen();
  assert(position >= 0 && static_cast<size_t>(position) < table.columns.size());
  const auto at = static_cast<size_t>(position);
  if (mode != Mode::kNone && IsSet(position)) {
    return FromStored(pending[at], table.columns[at].type);
  }
  if (mode == Mode::kAdding) return TypedValue::Null();
  if (mode == Mode::kAddingOrEditing) {
    throw Error::Updater(error_number::kNoCurrentRecord,
                         "The record of " + table.name + " being stored by key is not read.",
                         Cause::kContent);
  }
  if (!current) {
    throw Error::Updater(error_number::kNoCurrentRecord,
                         "There is no current record in " + table.name + ".", Cause::kContent);
  }
  LoadRow();
  assert(row.size() == table.columns.size());
  return row[at];
}

const ColumnInfo& Cursor::ChangingColumn(int position) const {
  CheckOpen();
  assert(position >= 0 && static_cast<size_t>(position) < table.columns.size());
  const ColumnInfo& column = table.columns[static_cast<size_t>(position)];
  if (mode == Mode::kNone) {
    throw Error::Updater(
        error_number::kUpdateWithoutEdit,
        "Field " + column.name + " of " + table.name + " can only be set after AddNew or Edit.",
        Cause::kContent);
  }
  return column;
}

void Cursor::Store(int position, StoredValue stored) {
  PendingOf(position) = std::move(stored);
  MarkSet(position);
}

// The caller marks the field as set itself, once the value has converted, so a first value that is
// refused leaves the field unset.
StoredValue& Cursor::PendingOf(int position) {
  assert(mode != Mode::kNone && pending.size() == table.columns.size());
  return pending[static_cast<size_t>(position)];
}

void Cursor::MarkSet(int position) {
  const auto at = static_cast<size_t>(position);
  // The one has to be 64 bits wide, as a plain int could not be shifted to the upper bits of a
  // word.
  set_mask[at / 64] |= uint64_t{1} << (at % 64);
}

void Cursor::SetValue(int position, const TypedValue& value) {
  const ColumnInfo& column = ChangingColumn(position);
  StoreInto(PendingOf(position), value, column.type, column.name);
  MarkSet(position);
}

void Cursor::SetValue(int position, TypedValue&& value) {
  const ColumnInfo& column = ChangingColumn(position);
  StoreInto(PendingOf(position), std::move(value), column.type, column.name);
  MarkSet(position);
}

// Value and SetValue check a position by assertion only, so a field named by a caller should be
// looked up here first.
int Cursor::Position(const TypedValue& id) const {
  CheckOpen();
  if (const std::optional<int> position = FieldPosition(table, id)) return *position;
  throw Error::Updater(error_number::kItemNotFound,
                       "Table " + table.name + " has no field " + id.DebugString() + ".",
                       Cause::kContent);
}

}  // namespace quillark::engine_detail
