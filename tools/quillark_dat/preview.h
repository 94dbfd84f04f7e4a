// `PreviewFile`: what loading one release data file would do to a
// collection, found by running the updater's own table loader.
//
// The loader runs on a private copy of the database, made with SQLite's
// online backup from a read-only connection into a temporary folder, with a
// file system that deletes nothing and a desktop that only records its
// boxes. The copy is then compared with the original record by record. The
// collection and the data file are never written: the loader commits as it
// goes, so a transaction on the real database could not be relied on to
// leave it untouched. Being the loader itself, the preview cannot disagree
// with a real load of the file.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quillark::dat {

struct FieldChanges {
  std::string field;
  size_t records = 0;  // records whose field would change
};

struct RefusedValues {
  std::string column;    // the column's identifier, as shown by dump
  size_t count = 0;      // values of that column the field refuses
  size_t first_row = 0;  // the row (1-based) of the first of them
  std::string first;     // the engine's description of that refusal
};

struct FilePreview {
  std::string file;
  std::string table;
  int32_t stored = 0;  // what the loader returns: the rows it stored
  // The records the file's rows would add, change or leave as they are;
  // rows with equal keys are one record.
  size_t added = 0;
  size_t changed = 0;
  size_t unchanged = 0;
  std::vector<FieldChanges> changed_fields;      // in the table's field order
  std::vector<RefusedValues> refused;            // in column order
  std::vector<std::string> unknown_identifiers;  // identifiers that name no field
  std::vector<std::string> messages;             // the boxes the loader would show
  std::optional<std::string> problem;            // what check says of a file not loaded completely
  std::optional<std::string> error;              // the error that would end the update
};

// Previews loading `file` (its table and release prefix come from its name,
// as "FDCard.dat") into the database at `database`. Throws `Error` when the
// database cannot be opened or copied, or the name names no release table.
FilePreview PreviewFile(const std::string& database, const std::string& file);

}  // namespace quillark::dat
