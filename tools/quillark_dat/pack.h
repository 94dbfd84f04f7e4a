// Building a data file from a document (see document.h).
#pragma once

#include <string>

#include "tools/quillark_dat/document.h"

namespace quillark::dat {

// The bytes of the data file that holds `document`: the column count, the
// identifiers, then every row's cells, all through `TypedValueWriter`.
// Throws `Error` for a value the writer refuses.
std::string PackDocument(const Document& document);

}  // namespace quillark::dat
