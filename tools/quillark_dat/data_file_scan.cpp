/*
 * Walks a data file value by value through a TypedValueReader, records where and how the walk
 * ended, and words that ending for messages. ScanDataFile notes the offset, row and position
 * before each read, so the DataFileScan already points at the right value when a read fails. An
 * ending shows itself in two ways, as the reader standing at its end after a read or as an Error
 * it throws, and both lead to the same set of Ending values. Problem then turns the finished scan
 * into one line, with ColumnLabel naming the place.
 */
#include "tools/quillark_dat/data_file_scan.h"

#include <algorithm>

#include "base/error.h"
#include "datafiles/table_loader.h"
#include "datafiles/typed_value_reader.h"
#include "shell/file_system.h"
#include "tools/quillark_dat/cell_text.h"
#include "tools/quillark_dat/plural.h"

namespace quillark::dat {

size_t DataFileScan::row_width() const {
  // A row holds its key values even when the header lists fewer columns: 2 keys with 1 column give
  // 2 values, 2 keys with 5 columns give 5.
  return std::max(columns.size(), static_cast<size_t>(key_count));
}

DataFileScan ScanDataFile(FileSystem& files, const std::string& path, int key_count,
                          ScanListener* listener) {
  DataFileScan scan;
  scan.key_count = key_count;
  TypedValueReader reader(files, path);
  bool header_told = false;
  // Runs from two places, after the identifiers and from finish, and the flag keeps the listener
  // from hearing the header twice. The call in finish serves a walk that ends inside the header.
  const auto tell_header = [&] {
    if (listener && !header_told) listener->OnHeader(scan);
    header_told = true;
  };

  // Marks where the walk stands before each read, so that an ending or a
  // refusal can say where it happened.
  const auto at = [&](size_t row, size_t position) {
    // Taken before the read, so it is the first byte of the value and not the byte where reading
    // broke off.
    scan.offset = reader.offset();
    scan.row = row;
    scan.position = position;
  };
  const auto finish = [&](Ending ending) {
    scan.ending = ending;
    // Read before the close and after the failed read, so it counts leftover bytes as well.
    scan.file_size = reader.offset();
    reader.Close();
    tell_header();
    return scan;
  };

  try {
    at(0, 0);
    const int16_t count = reader.ReadCount();
    // Tested before column_count is set. An empty column_count is how the catch below and Problem
    // know that the count itself was not read.
    if (reader.AtEnd()) return finish(Ending::kNoCount);
    scan.column_count = count;
    for (size_t i = 0; i < static_cast<size_t>(count); ++i) {
      at(0, i);
      TypedValue id = reader.ReadValue();
      if (reader.AtEnd()) return finish(Ending::kInHeader);
      scan.columns.push_back(std::move(id));
    }
    tell_header();
    const size_t width = scan.row_width();
    std::vector<TypedValue> values;
    for (size_t row = 1;; ++row) {
      // OnRow may have taken the contents of the last row, so the vector is emptied and given its
      // room again.
      values.clear();
      values.reserve(width);
      const uint64_t row_start = reader.offset();
      for (size_t i = 0; i < width; ++i) {
        at(row, i);
        values.push_back(reader.ReadValue());
        if (!reader.AtEnd()) continue;
        // Only the end of the file before a row's first value ends it
        // cleanly; the loader refuses every other end.
        if (i == 0 && reader.offset() == row_start) return finish(Ending::kComplete);
        return finish(i < static_cast<size_t>(key_count) ? Ending::kInKeys : Ending::kInRow);
      }
      // Raised before the listener is told, so row_count already includes the row handed over.
      ++scan.row_count;
      if (listener) listener->OnRow(scan, values);
    }
  } catch (const Error& e) {
    if (e.Is(ErrorSource::kUpdater, error_number::kIncompleteFile)) {
      // The reader refuses a value cut short; the walk says where it was.
      if (scan.row == 0) return finish(scan.column_count ? Ending::kInHeader : Ending::kNoCount);
      return finish(scan.position < static_cast<size_t>(key_count) ? Ending::kInKeys
                                                                   : Ending::kInRow);
    }
    // Errors of any other kind are no ending of the walk and go on to the caller.
    if (!e.Is(ErrorSource::kUpdater, error_number::kBadFileFormat)) throw;
    scan.refusal = e.description();
    // The reader names the file itself; the messages here name it once.
    const std::string lead = "Bad data file \"" + path + "\": ";
    if (scan.refusal.starts_with(lead)) scan.refusal.erase(0, lead.size());
    return finish(Ending::kBadValue);
  }
}

std::optional<int> KeyCountFromName(const std::string& path) {
  // For a bare name find_last_of gives npos, and npos + 1 is 0, so the whole name is used.
  const std::optional<DataFileOf> file = TableOfDataFile(path.substr(path.find_last_of('/') + 1));
  if (!file) return std::nullopt;
  return file->kind->key_count;
}

std::string ColumnLabel(const DataFileScan& scan, size_t position) {
  std::string label;
  // Columns are numbered from the start of the row, keys included: with 2 keys, position 1 is "key
  // 2 of 2" and position 2 is "column 3".
  if (position < static_cast<size_t>(scan.key_count)) {
    label = "key " + std::to_string(position + 1) + " of " + std::to_string(scan.key_count);
  } else {
    label = "column " + std::to_string(position + 1);
  }
  // A key past the end of a short header has no identifier to show.
  if (position < scan.columns.size()) label += " (" + DisplayCell(scan.columns[position]) + ")";
  return label;
}

std::optional<std::string> Problem(const DataFileScan& scan) {
  const std::string at_byte = " at byte " + std::to_string(scan.offset);
  // The updater stops before its commit on each of these, so nothing of
  // the release is stored and every release file stays.
  const std::string stops =
      "the updater stops the update there, nothing is changed and the file stays";
  // A file cut short anywhere but at a row's end cannot be the whole file.
  const std::string incomplete =
      ": the file is incomplete (a copy or download cut short): the updater refuses it, the "
      "update ends with an error and the file stays";
  switch (scan.ending) {
    case Ending::kComplete:
      // A file that ends cleanly but holds only a header is still a problem.
      if (scan.row_count > 0) return std::nullopt;
      return "holds no row: " + stops;
    case Ending::kNoCount:
      // An empty file and a one-byte file both end as kNoCount, but only the second is reported as
      // cut short.
      if (scan.file_size == 0) return "has 0 bytes, too few for its column count: " + stops;
      return "has " + Plural(scan.file_size, "byte", "bytes") + ", too few for its column count" +
             incomplete;
    case Ending::kInHeader:
      return "ends inside its column identifiers," + at_byte + " in identifier " +
             std::to_string(scan.position + 1) + " of " +
             std::to_string(scan.column_count.value_or(0)) + incomplete;
    case Ending::kInKeys:
      return "ends inside the key values of row " + std::to_string(scan.row) + "," + at_byte +
             " in " + ColumnLabel(scan, scan.position) + incomplete;
    case Ending::kInRow:
      return "ends inside row " + std::to_string(scan.row) + "," + at_byte + " in " +
             ColumnLabel(scan, scan.position) + incomplete;
    case Ending::kBadValue: {
      // Row 0 is the header. Without a column count the count itself was refused; with one,
      // position 2 is "column identifier 3".
      const std::string where =
          scan.row == 0
              ? (!scan.column_count ? std::string("column count")
                                    : "column identifier " + std::to_string(scan.position + 1))
              : "row " + std::to_string(scan.row) + ", " + ColumnLabel(scan, scan.position);
      return where + ": " + scan.refusal +
             ": the update ends with this error, nothing is changed and the file stays";
    }
  }
  return std::nullopt;
}

}  // namespace quillark::dat
