// Building a data file from a document (see document.h), and reading the
// CSV form that `dump --format csv` writes into a document, the cells'
// kinds taken from a master database's fields or from a kinds line.
#pragma once

#include <string>

#include "tools/quillark_dat/document.h"

namespace quillark::dat {

// Throws `Error` for a document with no row: the updater stops the update
// at such a file.
void RefuseRowless(const Document& document);

// The bytes of the data file that holds `document`: the column count, the
// identifiers, then every row's cells, all through `TypedValueWriter`.
// Throws `Error` for a document with no row (the updater stops at such a
// file) and for a value the writer refuses.
std::string PackDocument(const Document& document);

// The CSV `csv` (RFC 4180: a header line of column identifiers, then one
// line per row; quotes where a cell holds a comma, a quote or a line break)
// as a document of `keys` key values per row, each cell of the kind of its
// column's field in the table `table` of the database `database`, as the
// engine would store it (an empty cell is Null). Throws `Error` naming the
// row and column of a cell the field refuses, or a column that names no
// field.
Document ParseCsvDocument(const std::string& csv, int keys, const std::string& database,
                          const std::string& table);

// The CSV `csv` as above, its second line stating each column's kind (the
// names of document.h: "text", "int16", "currency", ...) and each cell read
// as its column's kind (`CellFromText`). Throws `Error` for a CSV without
// such a line, and naming the row and column of a cell its kind refuses.
Document ParseCsvDocumentWithKinds(const std::string& csv, int keys);

}  // namespace quillark::dat
