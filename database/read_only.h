// Reading a database without changing it: the engine's side for programs
// that look at a Quillark database rather than load one (the release tool).
//
// A `ReadOnlyDatabase` opens the file with SQLite's read-only flag, waits
// for another program's lock as long as the engine does, and then holds one
// read transaction until it is closed: every table description, row, key
// lookup and copy taken through it comes from that one snapshot, whatever
// other programs commit meanwhile.
//
// Tables are described as the engine reads them (schema.h): the fields in
// declared order with their declared types, the primary key, and a name of
// the rowid that no field hides. Field names match as the engine matches
// them (database.h); values come back as the field's kind, as a cursor reads
// them. Failures are thrown as `Error` with the engine's mapping: SQLite's
// extended code and cause where SQLite failed, the updater's numbers where
// the engine's own checks refused.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "database/typed_value.h"

namespace quillark {

namespace engine_detail {
struct Connection;
struct Rows;
}  // namespace engine_detail

// How SQLite holds one value of a row.
enum class StorageClass { kNull, kInteger, kReal, kText, kBlob };

struct FieldDescription {
  std::string name;           // as the schema writes it
  std::string declared_type;  // as the schema writes it; empty for none: the
                              // field's kind, as the engine reads it
  bool generated = false;     // computed by SQLite: never written by a load
};

struct TableDescription {
  std::string name;   // as the schema writes it
  std::string rowid;  // a name of the rowid that no field hides
  std::vector<FieldDescription> fields;
  std::vector<int> primary_key;  // field positions in key order

  // The position of the field `id` names, as a cursor finds it (a text: the
  // name, letter case ignored as the engine ignores it; a whole number: the
  // position); nothing when it names no field.
  std::optional<int> FieldOf(const TypedValue& id) const;
};

// Why `field` would refuse `value` on its way into the database (the
// engine's error: a value that does not convert, is out of range or too
// long); nothing when it would take it.
std::optional<Error> RefusalOf(const FieldDescription& field, const TypedValue& value);

// `value` as `field` would store it and give it back: a value of the
// field's kind ("0.25" into a CURRENCY field is the currency 0.2500).
// Throws the engine's refusal.
TypedValue StoredAs(const FieldDescription& field, const TypedValue& value);

// The rows of a query, one at a time. Move-only; valid while its database
// is open.
class RowReader {
 public:
  RowReader(RowReader&&) noexcept;
  RowReader& operator=(RowReader&&) noexcept;
  ~RowReader();

  // Steps to the next row; false after the last. Throws the engine's error
  // when SQLite fails.
  bool Next();
  // Value `i` of the current row (in the order the fields were asked for),
  // as the field's kind.
  TypedValue Value(size_t i) const;
  StorageClass Storage(size_t i) const;
  // Value `i` as SQLite's 64-bit integer, whatever its kind.
  int64_t Integer(size_t i) const;
  // The current row's rowid.
  int64_t RowId() const;

 private:
  friend class ReadOnlyDatabase;
  explicit RowReader(std::unique_ptr<engine_detail::Rows> rows);
  std::unique_ptr<engine_detail::Rows> rows_;
};

enum class RowOrder {
  kByKey,    // by the primary key in its collation, equal keys by rowid
  kByRowId,  // by rowid alone
};

class ReadOnlyDatabase {
 public:
  // Opens the existing SQLite database at `path` read-only and takes its
  // snapshot, waiting a few seconds for a program that holds it locked.
  // Throws kCantOpenDatabase for a missing or non-ordinary file,
  // kBadFileFormat for an empty one, kDatabaseLocked when the lock stays
  // taken, and the engine's error when SQLite cannot read it (a file that
  // is not a database among them).
  static ReadOnlyDatabase Open(const std::string& path);

  ReadOnlyDatabase(ReadOnlyDatabase&&) noexcept;
  ReadOnlyDatabase& operator=(ReadOnlyDatabase&&) noexcept;
  ~ReadOnlyDatabase();

  // The names of the database's own base tables, in name order.
  std::vector<std::string> TableNames();

  // The base table `name` (letter case ignored). Throws kObjectNotFound when
  // there is none, kNotSupported for one the engine cannot open.
  TableDescription Describe(const std::string& name);

  // The fields at `fields` of the rows of `table` that satisfy `condition`
  // (an SQL condition, as after WHERE; none for every row), in `order`.
  // Throws the engine's error for a condition SQLite refuses, and
  // kNotSupported for one that is more than one condition of one reading
  // statement or has parameters.
  RowReader ReadRows(const TableDescription& table, const std::vector<int>& fields,
                     const std::optional<std::string>& condition, RowOrder order);

  // The rowid of the first record (in rowid order) whose primary key equals
  // `key`, compared as the engine's seek compares it; nothing when none
  // does or a key value does not convert to its field. The statement is
  // kept for the next call on the same table.
  std::optional<int64_t> FindRecord(const TableDescription& table,
                                    const std::vector<TypedValue>& key);

  // Writes the snapshot as a new database file at `path`, which must not
  // exist. Throws the engine's error when it cannot.
  void CopyTo(const std::string& path);

  // Ends the snapshot and closes the file. Throws when SQLite cannot close
  // it, as while a `RowReader` of it is still alive; closed either way.
  // Closing twice is a no-op.
  void Close();

  const std::string& path() const;

 private:
  explicit ReadOnlyDatabase(std::shared_ptr<engine_detail::Connection> connection);
  std::shared_ptr<engine_detail::Connection> connection_;
  std::unique_ptr<engine_detail::Rows> finder_;  // the last FindRecord's statement
  std::string finder_table_;
};

}  // namespace quillark
