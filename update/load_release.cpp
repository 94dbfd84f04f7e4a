// The load sequence and its completion: the release's tables in its order,
// the stop on a load that yields nothing, and on full success the graphic
// move, the pointer and the success message.
#include <cassert>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "datafiles/table_loader.h"
#include "update/load_release.h"

namespace quillark {
namespace {

// Holds back the deletion of each data file the loader is done with until
// the sequence ends, and then deletes only a file that is still the one
// that was read whole.
//
// A run cut short (killed, or ended by an unhandled error) then leaves
// every data file of the release in place, and a second run loads the
// whole release again; were the files of the tables loaded so far gone,
// that run would stop at the first of them and never reach the rest. The
// deletions come last, after every other step of the run's success.
class DeferredDeletions : public FileSystemWrapper {
 public:
  using FileSystemWrapper::FileSystemWrapper;

  // Opens `path` as the target does and notes which file it is and how many
  // bytes the reader takes from it.
  std::unique_ptr<SequentialFile> OpenSequential(const std::string& path) override {
    std::unique_ptr<SequentialFile> file = target().OpenSequential(path);
    Consumption& consumption = consumed_[path];
    consumption = {file->Identity(), 0};
    return std::make_unique<CountedFile>(std::move(file), consumption);
  }

  // Holds back the deletion of `path`, a data file opened through this
  // wrapper (the loader deletes only a file it has read whole).
  void DeleteFile(const std::string& path) override {
    assert(consumed_.count(path) != 0);
    pending_.push_back(path);
  }

  // Deletes the held-back files, the last one finished with first, so that
  // while any data file of the release remains, the first one (Goal's)
  // remains too, and a second run starts loading. A file already gone
  // counts as deleted. A file that is no longer the one that was read
  // (another file at its path, or a size other than the bytes read: still
  // being copied, or replaced) is kept. The first failure is thrown and
  // keeps every file not deleted yet: a second run then loads every table
  // from Goal's up to the file that failed, that one included.
  void DeletePending() {
    std::vector<std::string> pending = std::move(pending_);
    pending_.clear();
    for (auto path = pending.rbegin(); path != pending.rend(); ++path) DeleteIfUnchanged(*path);
  }

 private:
  struct Consumption {
    FileIdentity identity;  // at the opening
    uint64_t bytes = 0;     // read since
  };

  class CountedFile : public SequentialFile {
   public:
    CountedFile(std::unique_ptr<SequentialFile> file, Consumption& consumption)
        : file_(std::move(file)), consumption_(consumption) {}
    FileIdentity Identity() override { return file_->Identity(); }
    uint64_t Size() const override { return file_->Size(); }
    size_t Read(char* buffer, size_t n) override {
      const size_t got = file_->Read(buffer, n);
      consumption_.bytes += got;
      return got;
    }

   private:
    std::unique_ptr<SequentialFile> file_;
    Consumption& consumption_;
  };

  void DeleteIfUnchanged(const std::string& path) {
    const std::optional<FileIdentity> now = target().Identify(path);
    if (!now) return;
    const auto read = consumed_.find(path);
    if (read != consumed_.end()) {
      const FileIdentity& was = read->second.identity;
      if (now->device != was.device || now->inode != was.inode || now->size != read->second.bytes) {
        throw Error::Updater(error_number::kFileChanged,
                             "The data file \"" + path +
                                 "\" changed while it was loaded; it is kept for a later run.",
                             Cause::kEnvironment);
      }
    }
    target().DeleteFile(path);
  }

  std::map<std::string, Consumption> consumed_;  // by path: the file's last opening
  std::vector<std::string> pending_;
};

}  // namespace

bool LoadRelease(Database& database, Shell& shell, const ReleaseDescription& release) {
  DeferredDeletions files(shell.files);
  Shell loading{shell.desktop, files};
  for (const char* table : release.tables) {
    if (LoadTableFile(database, table, release.prefix, loading).count() == 0) {
      files.DeletePending();
      return false;
    }
  }

  // Each of the three closing statements has the failures of its own
  // content dropped (no graphic, no series folder, a graphic already
  // there). The move comes before the deletions, which end what a second
  // run could redo.
  TryStatement([&] {
    const std::string folder = shell.files.ApplicationFolder();
    const std::string graphic = std::string(release.prefix) + ".gif";
    // The destination is resolved like every name, so a file there that
    // differs only in letter case counts as existing and is not replaced.
    shell.files.MoveFile(ResolvePath(shell.files, folder, graphic),
                         ResolvePath(shell.files, folder, "Graphics/Series/" + graphic));
  });
  files.DeletePending();
  TryStatement([&] { shell.desktop.SetPointer(PointerShape::kDefault); });
  TryStatement([&] {
    shell.desktop.ShowMessage("Series Successfully Loaded!", kWindowTitle, Buttons::kOk);
  });
  return true;
}

}  // namespace quillark
