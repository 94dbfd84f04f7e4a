// `PreviewRelease`: what a run of the updater would do to a collection with
// a release's files, found by running the updater itself.
//
// The collection is read under one read transaction (a snapshot) and copied
// into a private folder; the real `RunUpdate` then runs there, on the copy,
// with the release's files linked in under the names the run looks for, a
// desktop that answers OK and records each box, and a file system that
// deletes and moves nothing. Afterwards every table of the copy is compared
// with the same snapshot, record by record. Neither the collection nor the
// files are ever written, and what another program commits meanwhile does
// not enter the comparison.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"

namespace quillark::dat {

struct FieldChanges {
  std::string field;
  size_t records = 0;  // records whose field would change
};

// The collector's own field of a table (Card.Quantity, ...) that the run
// would write.
struct CollectorsFieldSet {
  std::string field;
  // The records it would be written in: every record the release's rows
  // name when its file carries the field, else those whose field changes.
  size_t records = 0;
  size_t added = 0;  // of them, records the run adds
};

// What the run would do to one table.
struct TableChanges {
  std::string table;
  size_t added = 0;
  size_t changed = 0;
  // Records the release's file names (rows with equal keys are one record)
  // that would stay as they are; only for a table whose file is read.
  std::optional<size_t> unchanged;
  size_t removed = 0;
  std::vector<FieldChanges> changed_fields;  // in the table's field order
  // The collector's own field of the table when the release's file sets it
  // or the run would change it in any record.
  std::optional<CollectorsFieldSet> collectors_field;
};

struct RefusedValues {
  std::string column;    // the column's identifier, as dump shows it
  size_t count = 0;      // values of that column the field refuses
  size_t first_row = 0;  // the row (1-based) of the first of them
  std::string first;     // the engine's description of that refusal
};

// What reading one release file beside the run finds.
struct FileFindings {
  std::string file;                              // the file read
  std::string table;                             // the table it loads
  size_t rows = 0;                               // whole rows
  std::vector<RefusedValues> refused;            // in column order
  std::vector<std::string> unknown_identifiers;  // identifiers that name no field
  std::optional<std::string> problem;            // what check says of a file not loaded whole
};

struct ReleasePreview {
  // The boxes the collector would see, in order ("Quillark Update: ..."),
  // and the reason lines the updater would write on standard error.
  std::vector<std::string> boxes;
  std::vector<std::string> reasons;
  int exit_status = 0;  // the updater's: 0 loaded, 1 unexpected error, 4 stopped early
  std::vector<FileFindings> files;
  std::vector<TableChanges> tables;  // the tables that would change, and the release's
  // The private folder, when it could not be removed at the end.
  std::optional<std::string> copy_left;
};

// Sources that name no release table, or one twice: the command line is
// at fault.
struct UnusableSources : Error {
  explicit UnusableSources(Error error) : Error(std::move(error)) {}
};

// Previews the release in `sources` (one folder that holds the release's
// files, or the data files themselves, each named for its table, as
// "FDCard.dat") on the collection at `collection`. Throws `Error` when the
// collection cannot be read or copied, or the private folder fills as the
// run grows the copy (a full disk); `UnusableSources` when a file names
// no release table, or two files name the same one.
ReleasePreview PreviewRelease(const std::string& collection,
                              const std::vector<std::string>& sources);

}  // namespace quillark::dat
