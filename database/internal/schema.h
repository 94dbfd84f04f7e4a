// What the engine reads from a database's schema: a base table's fields in
// declared order, its primary key, and an index's key fields.
//
// Table and index names are matched without regard to ASCII letter case
// (SQLite's NOCASE) and come back as the schema writes them; field names
// are the cursor's to match (database.h). Only base tables with a rowid can be
// opened, and only indexes over whole fields of every record can be
// seeked on; anything else is refused here, before a cursor counts on it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "database/internal/declared_type.h"
#include "database/typed_value.h"

namespace quillark::engine_detail {

struct Connection;

struct ColumnInfo {
  std::string name;
  FieldType type;
  bool has_default = false;  // a DEFAULT clause fills it when a new record leaves it unset
  bool not_null = false;     // declared NOT NULL
  bool generated = false;    // a generated column, which no statement may set
  std::string declared;      // the type name as the schema writes it
  std::string default_sql;   // the DEFAULT clause's expression, as SQLite gives it
};

struct TableInfo {
  std::string name;    // as the schema writes it
  std::string quoted;  // for SQL text
  std::string rowid;   // a name of the rowid that no column hides
  std::vector<ColumnInfo> columns;
  std::vector<int> primary_key;     // field positions in key order
  int rowid_field = -1;             // the INTEGER PRIMARY KEY field, which is the rowid; -1 if none
  std::string key_index;            // the index SQLite keeps for the primary key; empty for none
  bool other_unique_index = false;  // a unique index besides the primary key's
  bool strict = false;              // declared STRICT: SQLite refuses a value of another type
};

struct IndexInfo {
  std::string name;         // as the schema writes it, or "PrimaryKey"
  std::vector<int> fields;  // field positions in key order; never empty
  // The collation of each key field as the index compares it (which may
  // differ from the field's own), or empty to use the field's own.
  std::vector<std::string> collations;
};

// The position of the field that `id` names in `table`: a text names a
// field (letter case ignored, database.h), a whole number is a position;
// nothing when it names none.
std::optional<int> FieldPosition(const TableInfo& table, const TypedValue& id);

// An identifier of the schema, quoted for SQL text.
std::string Quote(std::string_view name);

// The description of table `name`. Throws kObjectNotFound when the main
// database has no base table of that name, kNotSupported for a table
// without a rowid or one whose fields hide every name of the rowid, and the
// engine's error when the schema cannot be read.
TableInfo ReadTable(Connection& connection, const std::string& name);

// The index `name` of `table`: "PrimaryKey" (any case) for the declared
// primary key, else an SQLite index on the table. The collations are those
// SQLite's index compares by (`PRAGMA index_xinfo`), so that a seek finds
// what the index's uniqueness finds; a key that is the rowid compares as
// its field does. Throws kNotAnIndex when
// there is no such index, kNotSupported for a partial index or one keyed on
// an expression, and the engine's error when the schema cannot be read.
IndexInfo ReadIndex(Connection& connection, const TableInfo& table, const std::string& name);

// True when one `INSERT ... ON CONFLICT (<primary key>) DO UPDATE` stores
// exactly what a seek on the primary key followed by an UPDATE of the found
// record or an INSERT stores, for any set of fields written: the primary key
// is not the rowid and is the table's only unique index; no trigger fires on
// the table (a BEFORE INSERT trigger would fire for a row that ends as an
// update); no field is generated; no CHECK constraint or conflict clause
// judges the insert's values (the table's text is searched for the words,
// so a false alarm only costs speed); the insert half cannot fail where the
// update alone succeeds: every NOT NULL field outside the key has a default
// that SQLite evaluates to a value other than NULL, from literals and
// operators alone (a default calling a function, which may give NULL on
// one call and not on another, rules it out), and a STRICT table has no
// default outside its key (which SQLite may refuse for its type); foreign
// keys are not enforced; and SQLite accepts the primary key as the
// conflict target. The conflict is found by the key's index, whatever
// collations it has; a seek on "PrimaryKey" compares as that index does
// (ReadIndex). Throws the engine's error when the schema cannot be read.
bool UpsertIsExact(Connection& connection, const TableInfo& table);

// The positions of the fields of `table` that an index holds, when an
// UPDATE may leave out a field given the value it already holds without
// changing what is stored or judged; empty otherwise. SQLite rewrites the
// entries of every index on a field an UPDATE names, changed or not, so
// leaving such a field out saves a delete and an insert in each index. It
// may when no trigger fires on the table (an UPDATE OF trigger fires by the
// fields named), no CHECK constraint or conflict clause is declared (SQLite
// judges a CHECK only when a field it names is written; the table's text is
// searched for the words, so a false alarm only costs speed), no field is
// generated, no index keys on an expression, and foreign keys are not
// enforced. The rowid field is never among them. Throws the engine's error
// when the schema cannot be read.
std::vector<int> IndexedFieldsKeptWhenUnchanged(Connection& connection, const TableInfo& table);

}  // namespace quillark::engine_detail
