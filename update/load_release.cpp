// The load sequence and its completion: the five tables in a fixed order,
// the stop on a load that yields nothing, and on full success the graphic
// move, the pointer and the success message.
#include <string>

#include "datafiles/table_loader.h"
#include "shell/error.h"
#include "update/update_main.h"

namespace quillark {

bool LoadRelease(Database& database, Shell& shell) {
  for (const char* table : {"Goal", "Series", "Spell", "Creature", "Card"}) {
    if (LoadTableFile(database, table, kReleasePrefix, shell) == 0) return false;
  }

  // Each of the three closing statements has its failure dropped.
  try {
    const std::string folder = shell.files.ApplicationFolder();
    const std::string graphic = std::string(kReleasePrefix) + ".gif";
    // The destination is resolved like every name, so a file there that
    // differs only in letter case counts as existing and is not replaced.
    shell.files.MoveFile(ResolvePath(shell.files, folder, graphic),
                         ResolvePath(shell.files, folder, "Graphics/Series/" + graphic));
  } catch (const Error&) {
  }
  try {
    shell.desktop.SetPointer(PointerShape::kDefault);
  } catch (const Error&) {
  }
  try {
    shell.desktop.ShowMessage("Series Successfully Loaded!", "Quillark Update", Buttons::kOk);
  } catch (const Error&) {
  }
  return true;
}

}  // namespace quillark
