// Building a data file from a document (see document.h).
#pragma once

#include <string>

#include "tools/quillark_dat/document.h"

namespace quillark::dat {

// The bytes of the data file that holds `document`: the column count, the
// identifiers, then every row's cells, all through `TypedValueWriter`.
// Throws `Error` for a value the writer refuses.
std::string PackDocument(const Document& document);

// Writes `bytes` to `path` so that the file appears whole or not at all: they
// go to a new temporary file beside it, which is then renamed over `path`.
// On failure nothing is left behind and an existing file at `path` is as it
// was; throws `Error` naming the file.
void WriteFileWhole(const std::string& path, const std::string& bytes);

}  // namespace quillark::dat
