// `ScanDataFile`: reads a whole release data file the way the updater's
// table loader walks it, and tells where and how the walk ended.
//
// The loader reads the column count and the identifiers, then rows until
// the end of the file before a row's first value; a row is its key values
// followed by the columns from the key count up to the last one, and a file
// that ends anywhere else is incomplete, refused by the loader. The scan
// takes the same reads through the same `TypedValueReader`, so a file it
// calls complete is one the loader reads to its last byte and whose every
// row it stores in full.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "database/typed_value.h"
#include "shell/file_system.h"

namespace quillark::dat {

// How the walk of a file ended.
enum class Ending {
  kComplete,  // after the last value of a whole row (or of the header)
  kNoCount,   // fewer than two bytes: no column count (one byte: incomplete)
  kInHeader,  // inside the column identifiers: incomplete
  kInKeys,    // inside a row's key values: incomplete
  kInRow,     // inside a row's data columns: incomplete
  kBadValue,  // a value the reader refuses: the update ends with an error
};

struct DataFileScan {
  std::optional<int16_t> column_count;  // as the header gives it
  std::vector<TypedValue> columns;      // the identifiers read, in order
  size_t row_count = 0;                 // the whole rows
  int key_count = 0;
  uint64_t file_size = 0;  // the bytes the reader consumed, leftovers too

  Ending ending = Ending::kComplete;
  // Where the walk ended, for every ending but kComplete: the byte offset
  // of the value being read, its row (1-based, 0 in the header) and its
  // position in the row or the header (0-based).
  uint64_t offset = 0;
  size_t row = 0;
  size_t position = 0;
  // The reader's description of a refused value (kBadValue).
  std::string refusal;

  // The values a row holds: its key values, then one for each column past
  // them.
  size_t row_width() const;
};

// What a scan hands on as it walks: the header once, then each whole row as
// soon as it has been read, so that a caller can show a file of any size
// without holding it.
class ScanListener {
 public:
  virtual ~ScanListener() = default;
  // Called once, before the first row: when the identifiers have been read,
  // or when the walk ends inside them (`scan.columns` then holds those
  // read).
  virtual void OnHeader(const DataFileScan& scan) = 0;
  // Called for each whole row, its key values then its other values;
  // `scan.row_count` counts it already. The row may be taken over.
  virtual void OnRow(const DataFileScan& scan, std::vector<TypedValue>& row) = 0;
};

// Scans the file at `path`, opened through `files`, with `key_count` key
// values per row (at least 1), telling `listener` (when given) of the header
// and every whole row. Memory stays flat whatever the file's size. Every
// ending is reported in the result; throws `Error` only when the file cannot
// be opened or read, or when the listener throws.
DataFileScan ScanDataFile(FileSystem& files, const std::string& path, int key_count,
                          ScanListener* listener = nullptr);

// The number of key values per row of the table that the file name names:
// 2 for a name ending in "Card.dat", 1 for "Goal.dat", "Series.dat",
// "Spell.dat" and "Creature.dat" (letter case ignored, as the updater finds
// its files); nothing for any other name.
std::optional<int> KeyCountFromName(const std::string& path);

// One line on what the updater does with a file that ended as `scan` did:
// "ends inside the key values of row 4, at byte 300 in key 2 of 2 (Title):
// the file is incomplete ...". Nothing for a complete file with rows,
// the one kind of file the updater loads completely.
std::optional<std::string> Problem(const DataFileScan& scan);

// "column 3 (Title)": a position of a row or the header with the
// identifier of its column, for messages.
std::string ColumnLabel(const DataFileScan& scan, size_t position);

}  // namespace quillark::dat
