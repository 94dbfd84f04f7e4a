// The load sequence and its completion: the release's tables in its order,
// the stop on a load that yields nothing, and on full success the graphic
// move, the pointer and the success message.
#include <cassert>
#include <cctype>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "datafiles/table_loader.h"
#include "update/interruption.h"
#include "update/load_release.h"
#include "update/quillark_folder.h"

namespace quillark {
namespace {

// Holds back the deletion of each data file the loader is done with until
// the sequence ends, and then deletes only a file that is still the one
// that was read whole.
//
// A run cut short (killed, stopped, or ended by an unhandled error) before
// its commit then leaves every data file of the release in place, and a
// second run loads the whole release; were the files of the tables loaded
// so far gone, that run would stop at the first of them and never reach
// the rest. The deletions come last, after the commit and the graphic move.
//
// The release files and the graphic all lie in the Quillark folder
// `folder`, so one sync of it makes any number of its deletions lasting:
// it is synced after the first deletion and after the last (and after a
// failure among them), not after each. What a power cut can then leave,
// and what a second run does with it: before the first sync, every file
// or every file but the first deleted (Card's); from it on, Card's file
// gone and any of the others. A second run stops at the first file
// missing and changes nothing whenever Card's file is gone, whichever
// others are (the Card table is never skipped, unlike Goal's), so these
// are the outcomes of a sync after each deletion. Without the first sync
// a power cut could keep Card's file and lose a later one; were that
// Goal's alone, in a database whose Goal table is skipped, a second run
// would load the release once more with its corrective statements.
class DeferredDeletions : public FileSystemWrapper {
 public:
  DeferredDeletions(FileSystem& target, std::string folder)
      : FileSystemWrapper(target), folder_(std::move(folder)) {}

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

  // Moves `from` (in the Quillark folder) to `to` as the target does; that
  // `from` is gone lasts with the deletions' sync of the folder. A move
  // that failed may have renamed the file all the same (its destination's
  // sync failing), so the folder counts as changed either way.
  void MoveFile(const std::string& from, const std::string& to) override {
    unsynced_ = true;
    target().MoveFile(from, to);
  }

  // Deletes the held-back files as below; a failure, an interruption
  // among them, is thrown on saying what is stored (`stored`, a sentence
  // such as "the release is stored in the database") and naming every
  // release file left.
  void DeletePending(const std::string& stored) {
    const std::vector<std::string> pending = pending_;
    try {
      DeletePending();
    } catch (const Error& error) {
      std::string left;
      for (const std::string& path : pending) {
        if (!StillThere(path)) continue;
        left += (left.empty() ? "" : ", ") + path.substr(path.rfind('/') + 1);
      }
      if (IsInterruption(error)) {
        throw Error::Updater(error.number(),
                             "interrupted: " + stored + "; release files left to delete: " + left,
                             error.cause());
      }
      std::string sentence = stored;
      sentence[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(sentence[0])));
      // Every file deleted, and the folder's sync the one that failed.
      if (left.empty()) {
        throw error.WithContext(sentence +
                                " and its files are deleted, but a power cut may bring some "
                                "of them back. ");
      }
      throw error.WithContext(sentence + ", but these release files are left: " + left + ". ");
    }
  }

  // Throws unless every file read whole is still the one that was read:
  // the same file at its path (device and inode), its size the bytes read,
  // its modification and change times as at its opening (kFileChanged),
  // and no process in sight holding it open for writing
  // (kFileStillBeingWritten). A file already gone passes: nothing of it
  // can be taken from the release any more.
  void CheckFilesRead() {
    for (const std::string& path : pending_) CheckStillAsRead(path);
  }

  // Deletes the held-back files, the last one finished with first (Card's
  // first, Goal's last), and makes the deletions lasting (above). A file
  // already gone counts as deleted. A file that is no longer the one that
  // was read, or that a writer in sight holds open (`CheckFilesRead`), is
  // kept. The first failure is thrown and keeps every file not deleted
  // yet, once those deleted are synced too; the release is committed by
  // then, and a second run stops at the first file missing and changes
  // nothing.
  void DeletePending() {
    std::vector<std::string> pending = std::move(pending_);
    pending_.clear();
    bool deleted = false;
    try {
      for (auto path = pending.rbegin(); path != pending.rend(); ++path) {
        if (!CheckStillAsRead(*path)) continue;
        target().DeleteFile(*path);
        unsynced_ = true;
        if (!deleted) SyncChanges();
        deleted = true;
      }
    } catch (const Error&) {
      try {
        SyncChanges();
      } catch (const Error&) {
        // The first failure is the one told.
      }
      throw;
    }
    SyncChanges();
  }

 private:
  // A file that cannot be examined counts as still there.
  bool StillThere(const std::string& path) {
    try {
      return target().Identify(path).has_value();
    } catch (const Error&) {
      return true;
    }
  }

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

  // False when the file is gone; throws as `CheckFilesRead` says.
  bool CheckStillAsRead(const std::string& path) {
    const std::optional<FileIdentity> now = target().Identify(path);
    if (!now) return false;
    const Consumption& read = consumed_.at(path);
    if (*now != read.identity || now->size != read.bytes) {
      throw Error::Updater(
          error_number::kFileChanged,
          "The data file \"" + path + "\" changed while it was loaded; it is kept for a later run.",
          Cause::kEnvironment);
    }
    if (target().IsOpenForWriting(path)) {
      throw FileStillBeingWritten(path);
    }
    return true;
  }

  // Syncs the Quillark folder if anything changed in it since its last sync.
  void SyncChanges() {
    if (!unsynced_) return;
    target().SyncFolder(folder_);
    unsynced_ = false;
  }

  const std::string folder_;
  std::map<std::string, Consumption> consumed_;  // by path: the file's last opening
  std::vector<std::string> pending_;
  bool unsynced_ = false;  // a deletion or the move not synced yet
};

}  // namespace

bool LoadRelease(Database& database, Shell& shell, HeldDesktop& held,
                 const ReleaseDescription& release, RunTrace& trace) {
  const std::string folder = shell.files.ApplicationFolder();
  DeferredDeletions files(shell.files, folder);
  Shell loading{shell.desktop, files};
  for (const char* table : release.tables) {
    const LoadResult result = LoadTableFile(database, table, release.prefix, loading);
    if (result.count() != 0) continue;
    switch (result.outcome) {
      case LoadOutcome::kLoaded:
        held.Explain(std::string(release.prefix) + table +
                     ".dat holds no record, so the update stops there.");
        break;
      case LoadOutcome::kFileMissing:
        held.AddToStopReason(
            std::string(": the release files must lie in the Quillark folder, beside ") +
            kDatabaseNames[0] + ".");
        break;
      case LoadOutcome::kTableUnusable:
      case LoadOutcome::kTableSkipped:
        break;
    }
    // The caller rolls back: every data file is kept.
    return false;
  }

  // The load sequence succeeded: the whole release is in the transaction.
  // This is the one place it is committed. Whatever must still hold for the
  // release to be taken is checked just before it (a failure rolls back):
  // nothing read may be taken unless it is still what was read, and the
  // graphic's look-up too must succeed or find no graphic. What the
  // collector sees, the graphic move and every deletion come after.
  files.CheckFilesRead();
  std::optional<Error> not_moved;
  std::string graphic_from;
  std::string graphic_to;
  try {
    // The destination is resolved like every name, so a file there that
    // differs only in letter case counts as existing and is not replaced.
    graphic_from = ResolvePath(shell.files, folder, GraphicName(release));
    graphic_to = ResolvePath(shell.files, folder, GraphicDestination(release));
  } catch (const Error& error) {
    if (!error.Is(ErrorSource::kUpdater, error_number::kAmbiguousName)) throw;
    not_moved = error;
  }
  ThrowIfInterrupted();
  database.Commit();
  trace.committed = true;
  held.Release();

  // The graphic move stores nothing and leaves the graphic where it was
  // when it fails, so every failure of it is ignored (`IgnoredFailureOf`),
  // whatever its cause (no graphic, no series folder, a graphic already
  // there, no permission, two spellings of a name), and the reason line
  // tells it. The move comes before the deletions, which end what a
  // second run could redo.
  if (!not_moved) {
    not_moved = IgnoredFailureOf([&] { files.MoveFile(graphic_from, graphic_to); });
  }
  if (not_moved) {
    shell.desktop.Explain("the series graphic stays where it is: " + not_moved->description());
  }
  files.DeletePending("the release is stored in the database");
  try {
    TryStatement([&] { shell.desktop.SetPointer(PointerShape::kDefault); });
    TryStatement([&] {
      shell.desktop.ShowMessage("Series Successfully Loaded!", kWindowTitle, Buttons::kOk);
    });
  } catch (const Error& error) {
    if (!IsInterruption(error)) throw;
    throw Error::Updater(error.number(),
                         "interrupted: the release is loaded (stored in the database, its files "
                         "deleted); only its success message was not shown",
                         error.cause());
  }
  return true;
}

}  // namespace quillark
