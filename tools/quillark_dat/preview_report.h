// How `quillark-dat preview` reports its findings: a few lines per file for
// a person, or one JSON document for scripts.
#pragma once

#include <string>
#include <vector>

#include "tools/quillark_dat/preview.h"

namespace quillark::dat {

// For example:
//   FDCard.dat: into Card, 7 rows stored
//     added: 6 records
//     changed: 1 record (Price 1)
//     unchanged: 0 records
//     refused: Price: 2 values; first in row 3: Cannot put text "abc" into ...
//     naming no field: Nonesuch
// then, when there are any, the boxes the loader would show, what check says
// of a damaged file, and the error that would end the update.
std::string PreviewText(const FilePreview& preview);

// {"files": [{"file": ..., "table": ..., "stored": 7, "added": 6,
// "changed": 1, "unchanged": 0, "changed_fields": {"Price": 1},
// "refused": [{"column": "Price", "count": 2, "first_row": 3, "first": ...}],
// "unknown_identifiers": [...], "messages": [...], "problem": null,
// "error": null}, ...]}, ending in a newline.
std::string PreviewJson(const std::vector<FilePreview>& previews);

}  // namespace quillark::dat
