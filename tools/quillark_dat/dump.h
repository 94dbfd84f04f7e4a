// The three forms in which `quillark-dat dump` shows a data file: an aligned
// table for a person at a terminal, CSV and JSON for programs.
//
// Each is a `ScanListener` that writes to a stream as the scan goes, so a
// file of any size is shown with flat memory and its first rows appear
// before the file has been read whole. Each shows the column identifiers and
// the whole rows; a row the file ends inside is not shown, since the scan's
// ending is reported on its own.
#pragma once

#include <memory>
#include <ostream>
#include <string>

#include "tools/quillark_dat/data_file_scan.h"

namespace quillark::dat {

class DumpWriter : public ScanListener {
 public:
  // Writes what is still held back once the scan has ended.
  virtual void Finish() = 0;
};

// The identifiers over a rule, then one line per row, each cell shown by
// `DisplayCell` and padded to its column's width. The widths are those of
// the identifiers and of the first `kTableLookAhead` rows, which are held
// back until they have all been read (or the file ends); a later cell that
// is wider pushes the rest of its own line to the right and changes no
// width.
inline constexpr size_t kTableLookAhead = 100;
std::unique_ptr<DumpWriter> NewTableWriter(std::ostream& out);

// The identifiers on the first line and one line per row, each value in its
// plain form: nothing for Null and Empty, whole numbers in decimal, reals in
// their shortest form ("0.25", "inf", "nan"), currencies with four decimals
// ("12.3400"), dates as "2004-06-04" or "2004-06-04 10:30:00" (the number of
// days when no calendar form holds them), Booleans as "true" and "false",
// texts as they are. A cell holding a comma, a double quote, CR or LF is
// quoted as RFC 4180 asks. Lines end in "\n".
std::unique_ptr<DumpWriter> NewCsvWriter(std::ostream& out);

// The document of document.h: what `quillark-dat pack` reads back into
// this very file.
std::unique_ptr<DumpWriter> NewJsonWriter(std::ostream& out);

// The line that heads a file's table when several are shown, after a blank
// line unless it is the `first`: "==> FDCard.dat <==", as head(1) heads its
// files. The CSV and JSON forms have no heading, which would not be CSV or
// JSON: each file's CSV or document is written whole before the next begins.
std::string DumpHeading(const std::string& name, bool first);

// The summary line: "FDCard.dat: 12 columns, 2 key values per row, 6 rows".
std::string DumpSummary(const std::string& name, const DataFileScan& scan);

}  // namespace quillark::dat
