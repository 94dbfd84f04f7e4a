// The release's tables as the tool's command line names them.
#pragma once

#include <string>

#include "datafiles/table_loader.h"

namespace quillark::dat {

// The kind of the table `name` names, letter case ignored as the engine
// ignores it. Throws `Error` (kBadFileFormat) naming the tables when it
// names none.
const TableKind& ReleaseTableKind(const std::string& name);

// "Goal, Series, Spell, Creature and Card", for messages.
std::string ReleaseTableList();

}  // namespace quillark::dat
