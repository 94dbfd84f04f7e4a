// `ExportTable`: the rows of one release table of an author's master
// database, as the data file the updater loads into that table.
//
// The file's columns are the table's key fields in the loader's key order
// (Card: Series, Title; the other tables their one key field), then the
// chosen fields: by default every other field but generated ones and the
// collector's own (`TableKind::collectors_field`: Card.Quantity,
// Goal.Achieved), which a release would overwrite in every collection.
// Each value is written as the kind the field's declared type reads back as
// (SMALLINT a 16-bit integer, LONG a 32-bit integer, BIT a Boolean,
// CURRENCY a currency amount, DATETIME a date, texts Windows-1252, NULL as
// Null), read through the engine's read-only side, so loading the file
// stores again what was exported. Rows come in key order (rowid among equal
// keys), so the same rows give the same bytes.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quillark::dat {

struct ExportRequest {
  std::string database;  // the master database, opened read-only
  std::string table;     // Goal, Series, Spell, Creature or Card, any letter case
  // An SQL condition on the table's rows, the body of a WHERE; none takes
  // every row. A `;` or a comment outside its texts is refused before the
  // database is opened (`ConditionRefusal`).
  std::optional<std::string> where;
  // The fields after the keys, in this order (names matched as the engine
  // matches them; a key field named here is not written twice); none takes
  // the default fields above, in the table's order.
  std::optional<std::vector<std::string>> columns;
  // Whether `columns` may name the collector's own field
  // (collectors_fields.h); refused otherwise.
  bool with_collectors_fields = false;
};

struct ExportedFile {
  std::string bytes;  // the data file
  std::string table;  // the table's name as the schema spells it
  size_t column_count = 0;
  size_t row_count = 0;
};

// Reads the rows, on one snapshot, and builds the file. Throws `Error` for a
// database that cannot be opened, a table the loader does not know or the
// database lacks, a field the table lacks, the collector's own field
// named without `with_collectors_fields`, a condition SQLite refuses or
// that is more than a condition, no row at all (a data file with no row
// stops the update), and a value a data file cannot hold (a character
// Windows-1252 lacks, a text over 32767 bytes, an integer beyond 32 bits, a
// blob); that message names the row and the column.
ExportedFile ExportTable(const ExportRequest& request);

}  // namespace quillark::dat
