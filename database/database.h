// The database engine operations the updater relies on, over SQLite 3.
//
// The Quillark database is an SQLite 3 file. `DBEngine`, `Database`,
// `Recordset` and `Field` give exactly the handful of operations the run and
// the table loader use: open a database, run a statement, open a cursor on a
// base table, choose an index, seek a key, edit or add a record, set and read
// fields, store the record. Every failure is thrown as `Error`.
//
// Names. Tables and fields are matched by name without regard to letter
// case (for fields, of every letter Windows-1252 holds); a numeric field identifier is the field's
// zero-based position in the table's declared column order. Names only ever come from the schema,
// and every value reaches SQLite as a bound parameter.
//
// Indexes. "PrimaryKey" is the table's declared PRIMARY KEY, its fields in
// key order; any other name is an SQLite index on that table. Records with
// equal keys come in rowid order.
//
// Values. A value stored into a field is converted to the field's declared
// type (the table in docs/database.md); one that does not convert is refused
// with an error at the assignment. Reading a field gives its value as the
// field's kind, Null for NULL.
//
// Durability. Opening a database takes SQLite's exclusive lock at once, in
// a transaction that holds every record stored by `Update` and every
// statement run by `Execute` until `Commit`; callers commit before anything
// the user or the file system could observe. A kill before then leaves the
// file as it was. With a rollback journal the lock keeps every other
// program out, readers too, until the commit; in WAL mode other programs
// keep reading, and none writes. After a commit the next `Update` or
// `Execute` takes the lock again. `Close` commits first, unless a rollback
// was asked for and did not finish: what it was to drop is never committed.
//
// Failures. Each `Error` says whether the statement's content caused it (a
// missing table, field or index, a refused value, a broken rule: what the
// callers may handle) or the engine beneath it (busy or locked after the
// busy wait, I/O, full, out of memory, corrupt, read-only, a transaction
// SQLite gave up: never the callers' to drop). Where SQLite failed, the
// error carries SQLite's extended result code (`ErrorSource::kEngine`);
// where the engine's own checks refused, one of the updater's own numbers
// (`error_number`, `ErrorSource::kUpdater`).
//
// Version. The engine needs SQLite 3.37 or later; `DBEngine::Get` refuses
// an older one.
//
// Threads. A database and its recordsets are used from one thread at a time
// (the updater has one), so SQLite is spared its per-call locking.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "database/typed_value.h"

namespace quillark {

enum class RecordsetType { kTable = 1 };

namespace engine_detail {
struct Connection;
struct Cursor;
}  // namespace engine_detail

class Recordset;

// A field of a recordset's current record (or of the record being added or
// edited). A lightweight handle: valid while its recordset is open.
class Field {
 public:
  // The field's value: the pending value while the record is being added or
  // edited and the field has been set, otherwise the stored value (Null for
  // a record being added). Throws when there is no current record.
  TypedValue Value() const;

  // Sets the field of the record being added or edited. Throws, leaving the
  // field as it was, when no record is being added or edited or when the
  // value does not convert to the field's type.
  void SetValue(const TypedValue& value) const;
  // The same, taking a text's bytes over instead of copying them. `value`
  // is left unspecified, on failure too.
  void SetValue(TypedValue&& value) const;

  int position() const { return position_; }
  const std::string& name() const;

 private:
  friend class Recordset;
  Field(engine_detail::Cursor* cursor, int position) : cursor_(cursor), position_(position) {}
  engine_detail::Cursor* cursor_;
  int position_;
};

// A table-type cursor on one base table. Move-only; closing (or destroying)
// it drops an unstored change.
class Recordset {
 public:
  Recordset(Recordset&&) noexcept;
  Recordset& operator=(Recordset&&) noexcept;
  ~Recordset();

  // Later seeks use the index `name` ("PrimaryKey" or an SQLite index name).
  // Throws when the table has no such index; the current index stays.
  void SetIndex(const std::string& name);

  // Seeks the first record in index order whose key equals `keys` (one value
  // per leading key field, in key order). `comparison` must be "=". On a
  // match the record becomes current and `NoMatch` is false; otherwise there
  // is no current record and `NoMatch` is true. Throws when no index is set
  // or a key value does not convert to its field's type.
  void Seek(std::string_view comparison, const std::vector<TypedValue>& keys);

  // True when the last seek found nothing.
  bool NoMatch() const;

  // Starts changing the current record. Throws when there is none.
  void Edit();

  // Starts a new record holding the table's defaults: only fields that are
  // set are written.
  void AddNew();

  // True when `AddOrEdit` may be used: the index is "PrimaryKey",
  // `key_fields` are its fields in key order, and one statement per record
  // stores exactly what `Seek` followed by `Edit` or `AddNew` stores, for
  // any fields set (the table's schema allows it; it is read on the first
  // call). Throws when the schema cannot be read.
  bool CanAddOrEdit(const std::vector<Field>& key_fields);

  // Starts a record stored by its primary key: `Update` then adds a record
  // holding `keys` (one value per key field, in key order) and the fields
  // set, when no record has that key, and otherwise changes the fields set
  // of the record that has it. What is stored, and the source and number
  // of every error, is what `Seek` on `keys` followed by `Edit` or by
  // `AddNew` and setting the key fields to `keys` would store and throw;
  // only the current record differs: there is none afterwards. Only after `CanAddOrEdit` said true.
  // The bytes of text keys are taken over; `keys` is left unspecified.
  void AddOrEdit(std::span<TypedValue> keys);

  // True when the last `Update` added a record rather than changing one. For
  // a record started by `AddOrEdit` this is SQLite's word, which mistakes
  // an add that reuses the rowid of the connection's last insert for a
  // change: good for guessing what the next record will do, not for
  // counting.
  bool LastUpdateAdded() const;

  // The field named by `id` (a text: its name; a number: its position).
  // Throws when the table has no such field.
  Field Fields(const TypedValue& id);
  Field Fields(const std::string& name) { return Fields(TypedValue::Text(name)); }

  // Stores the record being added or edited; an edit may leave out of its
  // statement a field that already holds the value set, where that stores
  // the same record and judges it by the same rules (it saves rewriting
  // the field's index entries). Throws when there is none,
  // when its primary key would hold a Null (a key field set to Null or
  // Empty, or left unset on a new record with no default for it), or when a
  // rule or unique index refuses it; the record then stays pending.
  void Update();

  // Ends the cursor; an unstored change is dropped. Closing twice is a no-op.
  void Close();

  int FieldCount() const;

 private:
  friend class Database;
  friend class RowStream;
  explicit Recordset(std::unique_ptr<engine_detail::Cursor> cursor);
  std::unique_ptr<engine_detail::Cursor> cursor_;
};

// An open Quillark database. Move-only; destroying an open database closes it
// as `Close` does, dropping any error.
class Database {
 public:
  Database(Database&&) noexcept;
  Database& operator=(Database&&) noexcept;
  ~Database();

  // Opens a cursor on the base table `table`. Throws when there is no such
  // table. The recordset must not outlive this database's `Close`; using it
  // afterwards throws.
  Recordset OpenRecordset(const std::string& table, RecordsetType type = RecordsetType::kTable);

  // Runs one SQL statement in the home engine's dialect, inside the open
  // transaction: double-quoted texts are text literals and TRUE/FALSE are
  // Booleans. Throws when the statement fails; only that statement is
  // undone, unless SQLite gave up the whole transaction (the error says so).
  void Execute(const std::string& sql);

  // Makes every record stored since the last commit durable. No-op when
  // nothing is pending.
  void Commit();

  // Drops every record stored since the last commit. Throws when the
  // rollback fails; if SQLite then kept the transaction open, nothing can
  // store to it or commit it, and the next `Rollback` or the close drops it.
  void Rollback();

  // Whether SQLite reports the database settled at its last commit: no
  // transaction open, and a read outside any transaction succeeds. That
  // read first rolls back a journal that a commit failing at its last step
  // left behind, as any later opener would. False on any failure; throws
  // once closed.
  bool IsSettled();

  // Commits, then closes the database and every cursor still open on it;
  // after a rollback that did not finish, drops the transaction in place of
  // the commit. Throws when the commit or the close fails; the database is
  // closed either way. Closing twice is a no-op.
  void Close();

  bool is_open() const;

  // The path the database was opened with.
  const std::string& path() const;

 private:
  friend class DBEngine;
  explicit Database(std::shared_ptr<engine_detail::Connection> connection);
  std::shared_ptr<engine_detail::Connection> connection_;
};

// How an opened database stores records. The engine's fast paths, storing
// a record by one statement on its key (`CanAddOrEdit`) and leaving out of
// an edit the indexed fields whose values it does not change (`Update`),
// are taken only where the schema makes them store exactly what the plain
// path stores; turning them off, or leaving fields out from the first
// edit, lets tests and measurements compare the two.
struct DatabaseOptions {
  // False: `CanAddOrEdit` says false, and every edit writes every field set.
  bool fast_paths = true;
  // The edits a recordset stores whole before it begins leaving fields
  // out: reading the schema for it costs more than a few edits save.
  int edits_before_leaving_out = 64;
};

class DBEngine {
 public:
  // The engine, created on first use. Throws when it cannot be created:
  // kNotSupported when the SQLite linked in is older than 3.37, SQLite's
  // code when it cannot start.
  static DBEngine& Get();

  // Opens the existing database file at `path` read-write and takes its
  // exclusive lock (see Durability); never creates one. Throws when there
  // is no ordinary file there, when it is not an SQLite database, when it
  // can only be opened read-only, or when another program reads or writes
  // it (in WAL mode: writes it) and the lock cannot be had within a few
  // seconds. `options` say how it stores records.
  Database OpenDatabase(const std::string& path, const DatabaseOptions& options = {});

 private:
  DBEngine() = default;
};

}  // namespace quillark
