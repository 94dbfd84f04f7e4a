// `CutRelease`: a release's data files cut from an author's master database
// by a recipe the author keeps with the release.
//
// A recipe is a JSON object naming, for each table of the release, the
// condition that chooses its rows and optionally the fields after the keys
// (as `export` takes them):
//
//   {"tables": {
//     "Goal": {"where": "GoalID IN (SELECT GoalID FROM FDGoals)"},
//     "Card": {"where": "Series = 'FD'", "columns": ["EncNbr", "Price"]},
//     ...}}
//
// Every table of the release must be there, and no other. A member
// "collectors_fields": true lets the columns name the collector's own
// fields (collectors_fields.h), as `--with-collectors-fields` does.
#pragma once

#include <string>
#include <vector>

#include "tools/quillark_dat/export.h"

namespace quillark::dat {

struct CutFile {
  std::string name;  // the data file's name, as the updater looks for it
  ExportedFile file;
};

// Reads the recipe `json` and exports each table of the release from the
// master database at `database`, in the release's order. Throws `Error` for
// a recipe of the wrong shape and for any table `ExportTable` refuses
// (a table that matches no row, the collector's own field named without
// `with_collectors_fields` or the recipe's leave, among them): then nothing
// is to be written.
std::vector<CutFile> CutRelease(const std::string& database, const std::string& json,
                                bool with_collectors_fields = false);

}  // namespace quillark::dat
