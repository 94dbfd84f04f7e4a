// The load sequence and its completion: the five tables in a fixed order,
// the stop on a load that yields nothing, and on full success the graphic
// move, the pointer and the success message.
#include <string>
#include <vector>

#include "datafiles/table_loader.h"
#include "shell/error.h"
#include "update/update_main.h"

namespace quillark {
namespace {

// Holds back the deletion of each data file the loader is done with until
// the sequence ends. A run cut short (killed, or ended by an unhandled
// error) then leaves every data file of the release in place, and a second
// run loads the whole release again; were the files of the tables loaded so
// far gone, that run would stop at the first of them and never reach the
// rest. The loader commits a file's rows before it asks for the deletion.
class DeferredDeletions : public FileSystemWrapper {
 public:
  using FileSystemWrapper::FileSystemWrapper;

  void DeleteFile(const std::string& path) override { pending_.push_back(path); }

  // Deletes the held-back files in the order they were finished with.
  // Throws `Error` at the first that cannot be deleted, keeping the rest.
  void DeletePending() {
    for (const std::string& path : pending_) target().DeleteFile(path);
    pending_.clear();
  }

 private:
  std::vector<std::string> pending_;
};

}  // namespace

bool LoadRelease(Database& database, Shell& shell) {
  DeferredDeletions files(shell.files);
  Shell loading{shell.desktop, files};
  for (const char* table : {"Goal", "Series", "Spell", "Creature", "Card"}) {
    if (LoadTableFile(database, table, kReleasePrefix, loading) == 0) {
      files.DeletePending();
      return false;
    }
  }
  files.DeletePending();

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
