// The three forms in which `quillark-dat dump` shows a data file: an aligned
// table for a person at a terminal, CSV and JSON for programs.
//
// Each shows the column identifiers and the whole rows of a scan (see
// data_file_scan.h); a row the file ends inside is not shown, since the
// scan's ending is reported on its own.
#pragma once

#include <string>

#include "tools/quillark_dat/data_file_scan.h"

namespace quillark::dat {

// A title line ("FDCard.dat: 13 columns, 2 key values per row, 6 rows"),
// then the identifiers over a rule and one line per row, each cell shown by
// `DisplayCell` and padded to its column's width. `name` is the file name
// shown in the title line.
std::string TableText(const std::string& name, const DataFileScan& scan);

// The identifiers on the first line and one line per row, cells shown by
// `DisplayCell` and quoted as RFC 4180 asks when they hold a comma or a
// double quote. Lines end in "\n".
std::string CsvText(const DataFileScan& scan);

// The document of document.h: what `quillark-dat pack` reads back into
// this very file.
std::string JsonText(const DataFileScan& scan);

}  // namespace quillark::dat
