// Storing the record a cursor adds or edits: the statements for the fields
// set, leaving unchanged indexed fields out of an edit, and `Update`.
#include <algorithm>
#include <cassert>
#include <utility>

#include "base/error.h"
#include "database/internal/cursor.h"
#include "database/internal/sqlite_binding.h"

namespace quillark::engine_detail {

sqlite3_stmt* Cursor::InsertStatement() {
  if (sqlite3_stmt* cached = inserts.Find(set_mask)) return cached;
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
  return inserts.Add(set_mask, connection->Prepare(sql, "Cannot add a record to " + table.name));
}

sqlite3_stmt* Cursor::UpdateStatement() {
  if (sqlite3_stmt* cached = updates.Find(set_mask)) return cached;
  std::string assignments;
  for (size_t i = 0; i < table.columns.size(); ++i) {
    if (!IsSet(static_cast<int>(i))) continue;
    if (!assignments.empty()) assignments += ", ";
    assignments += Quote(table.columns[i].name) + " = ?";
  }
  assert(!assignments.empty());  // an edit that set nothing stores nothing
  const std::string sql =
      "UPDATE " + table.quoted + " SET " + assignments + " WHERE " + table.rowid + " = ?";
  return updates.Add(set_mask, connection->Prepare(sql, "Cannot change a record of " + table.name));
}

sqlite3_stmt* Cursor::UpsertStatement() {
  if (sqlite3_stmt* cached = upserts.Find(set_mask)) return cached;
  std::string names, values, target, assignments;
  for (size_t i = 0; i < table.columns.size(); ++i) {
    if (!IsSet(static_cast<int>(i))) continue;
    const std::string name = Quote(table.columns[i].name);
    if (!names.empty()) {
      names += ", ";
      values += ", ";
    }
    names += name;
    values += "?";
    const bool key = std::find(table.primary_key.begin(), table.primary_key.end(),
                               static_cast<int>(i)) != table.primary_key.end();
    if (!key) assignments += (assignments.empty() ? "" : ", ") + name + " = excluded." + name;
  }
  for (const int position : table.primary_key) {
    target +=
        (target.empty() ? "" : ", ") + Quote(table.columns[static_cast<size_t>(position)].name);
  }
  // A field the row does not set gets its default on a new record and is
  // left alone on an existing one.
  const std::string sql = "INSERT INTO " + table.quoted + " (" + names + ") VALUES (" + values +
                          ") ON CONFLICT (" + target + ") DO " +
                          (assignments.empty() ? "NOTHING" : "UPDATE SET " + assignments);
  return upserts.Add(set_mask, connection->Prepare(sql, "Cannot store a record in " + table.name));
}

void Cursor::LeaveOutUnchanged() {
  assert(mode == Mode::kEditing && current);
  if (!connection->options.fast_paths) return;
  if (edits_stored < connection->options.edits_before_leaving_out) {
    ++edits_stored;
    return;
  }
  if (kept_misses >= kKeptMissesToStop) return;
  if (!kept_when_unchanged)
    kept_when_unchanged = IndexedFieldsKeptWhenUnchanged(*connection, table);
  const std::vector<int>& fields = *kept_when_unchanged;
  if (std::none_of(fields.begin(), fields.end(), [&](int field) { return IsSet(field); })) return;
  // All or none: each set of fields written needs a statement of its own,
  // and leaving out each unchanged one alone could ask for a new set on
  // every row of a table with several indexed fields. The seek that found
  // the record read the fields it could; whether they are all the fields
  // set is told by their number.
  size_t set_kept = 0;
  for (const int field : fields) set_kept += IsSet(field) ? 1 : 0;
  size_t sought_set = 0;
  if (sought_rowid == current && sought_generation == connection->generation) {
    for (const int field : *seek_reads) sought_set += IsSet(field) ? 1 : 0;
  }
  if (sought_set == set_kept) {
    // Nothing has changed on the connection since the seek read them.
    assert(sought_kept.size() == seek_reads->size());
    for (size_t k = 0; k < seek_reads->size(); ++k) {
      const int field = (*seek_reads)[k];
      if (IsSet(field) && !StoredHolds(sought_kept[k], pending[static_cast<size_t>(field)])) {
        ++kept_misses;
        return;
      }
    }
  } else {
    if (!read_kept) {
      std::string names;
      for (const int field : fields) {
        names +=
            (names.empty() ? "" : ", ") + Quote(table.columns[static_cast<size_t>(field)].name);
      }
      read_kept = connection->Prepare(
          "SELECT " + names + " FROM " + table.quoted + " WHERE " + table.rowid + " = ?1",
          "Cannot read a record of " + table.name);
    }
    ResetOnExit reset(read_kept.get());
    sqlite3_bind_int64(read_kept.get(), 1, *current);
    const int code = sqlite3_step(read_kept.get());
    // A record gone leaves the edit whole, and its UPDATE says it is gone.
    if (code == SQLITE_DONE) return;
    if (code != SQLITE_ROW) throw EngineError(code, "Cannot read a record of " + table.name);
    for (size_t k = 0; k < fields.size(); ++k) {
      const auto at = static_cast<size_t>(fields[k]);
      if (IsSet(fields[k]) && !ColumnHolds(read_kept.get(), static_cast<int>(k), pending[at])) {
        ++kept_misses;
        return;
      }
    }
  }
  for (const int field : fields) {
    const auto at = static_cast<size_t>(field);
    set_mask[at / 64] &= ~(uint64_t{1} << (at % 64));
  }
  kept_misses = 0;
}

void Cursor::CheckKey(bool adding) const {
  for (const int position : table.primary_key) {
    const auto at = static_cast<size_t>(position);
    const bool set = IsSet(position);
    const bool null = set && std::holds_alternative<std::monostate>(pending[at]);
    if (null || (adding && !set && !table.columns[at].has_default)) {
      throw Error::Updater(error_number::kNullKey,
                           "The primary key of " + table.name +
                               " cannot hold a Null value (field " + table.columns[at].name + ").",
                           Cause::kContent);
    }
  }
}

void Cursor::Update() {
  CheckOpen();
  if (mode == Mode::kNone) {
    throw Error::Updater(error_number::kUpdateWithoutEdit,
                         "Update on " + table.name + " without AddNew or Edit.", Cause::kContent);
  }
  const bool by_key = mode == Mode::kAddingOrEditing;
  const bool adding = mode == Mode::kAdding || by_key;
  // Edit needs a current record, and only a seek, which drops the change,
  // moves the cursor off it.
  assert(adding || current);
  CheckKey(adding);
  if (mode == Mode::kEditing) LeaveOutUnchanged();
  const bool any_set =
      std::any_of(set_mask.begin(), set_mask.end(), [](uint64_t m) { return m != 0; });
  if (!adding && !any_set) {
    last_added = false;
    DropChange();
    return;
  }
  // Built only for an error: every stored record passes here.
  auto context = [&] {
    return by_key   ? "Cannot store a record in " + table.name
           : adding ? "Cannot add a record to " + table.name
                    : "Cannot change a record of " + table.name;
  };
  connection->BeginIfNeeded();
  sqlite3_stmt* statement = by_key   ? UpsertStatement()
                            : adding ? InsertStatement()
                                     : UpdateStatement();
  ResetOnExit reset(statement);
  // Texts are bound without a copy: the pending values are written again
  // only by the next change's fields, after `reset` has ended this step,
  // and every step binds all its parameters first.
  int parameter = 0;
  for (size_t i = 0; i < table.columns.size(); ++i) {
    if (!IsSet(static_cast<int>(i))) continue;
    const int code = BindStored(statement, ++parameter, pending[i]);
    if (code != SQLITE_OK) throw EngineError(code, context());
  }
  if (!adding) sqlite3_bind_int64(statement, ++parameter, *current);
  const sqlite3_int64 inserted_before = sqlite3_last_insert_rowid(connection->db);
  const int code = sqlite3_step(statement);
  ++connection->generation;
  if (code != SQLITE_DONE) throw EngineError(code, context());
  // An upsert that changed the record it found inserted nothing. A new
  // record given the rowid of the last insert would read as a change; only
  // a guess at the next row's path relies on this.
  last_added = by_key ? sqlite3_last_insert_rowid(connection->db) != inserted_before : adding;
  if (!adding) {
    if (sqlite3_changes(connection->db) == 0) {
      throw Error::Updater(error_number::kNoCurrentRecord,
                           "The record being changed in " + table.name + " no longer exists.",
                           Cause::kContent);
    }
    // Changing the field that is the rowid moves the record to that rowid.
    if (table.rowid_field >= 0 && IsSet(table.rowid_field)) {
      current = std::get<int64_t>(pending[static_cast<size_t>(table.rowid_field)]);
    }
  }
  // A new record leaves the record that was current before AddNew current.
  DropChange();
}

}  // namespace quillark::engine_detail
