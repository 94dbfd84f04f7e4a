// How `quillark-dat preview` reports what a run would do: a few lines for a
// person, or one JSON document for scripts.
#pragma once

#include <string>

#include "tools/quillark_dat/preview.h"

namespace quillark::dat {

// For example:
//   the updater shows: Quillark Update: This procedure will load ...
//   the updater shows: Quillark Update: Series Successfully Loaded!
//   exit status 0: the whole release loads
//   FDCard.dat: 7 rows for Card
//     refused: Price: 2 values; first in row 3: Cannot put text "abc" into ...
//     naming no field: Prise
//   Card: added 6, changed 1 (Price 1), unchanged 0
//     warning: the release sets the collector's own Quantity in 7 records (6
//     added), overwriting what each collector keeps there
// Each box's lines are joined with " / ".
std::string PreviewText(const ReleasePreview& preview);

// {"exit_status": 0, "boxes": [...], "reasons": [...], "files": [{"file":
// ..., "table": ..., "rows": 7, "refused": [{"column": "Price", "count": 2,
// "first_row": 3, "first": ...}], "unknown_identifiers": [...], "problem":
// null}], "tables": [{"table": "Card", "added": 6, "changed": 1,
// "unchanged": 0, "removed": 0, "changed_fields": {"Price": 1},
// "collectors_field": null}]} ("collectors_field": {"field": "Quantity",
// "records": 7, "added": 6} when the release sets it), ending in a newline.
std::string PreviewJson(const ReleasePreview& preview);

}  // namespace quillark::dat
