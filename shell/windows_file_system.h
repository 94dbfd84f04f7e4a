// The real file system of a Windows machine.
//
// Paths are UTF-8 text; '/' and '\' both separate their components, and a
// path of any length works (each call takes it as an extended-length
// "\\?\" path once it has been made absolute). Names match the way Windows
// matches them: without regard to letter case. Failures are thrown as
// `Error` with the source kFileSystem and the system's error code
// (GetLastError) as their number.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "shell/file_system.h"

namespace quillark {

// The error of the call that failed last on this thread, from GetLastError:
// `what` names the operation, `path` the file ("Cannot open \"PATH\": why").
Error LastError(const std::string& what, const std::string& path);

class WindowsFileSystem : public FileSystem {
 public:
  // The folder of the running .exe (GetModuleFileNameW), with backslashes
  // and no trailing separator; a drive's root is "C:".
  std::string ApplicationFolder() override;

  // The entries of `folder` whose names Windows takes for `name`, which it
  // matches without regard to letter case: the exact name alone when an
  // entry has it, otherwise every entry that matches, in byte order. In an
  // ordinary folder that is one entry at most; a folder whose names are told
  // apart by letter case (a Linux folder under Wine, say) may hold several,
  // and then none is guessed at. A name that is a pattern or holds a
  // separator matches nothing; so does a folder that is not there. A
  // folder that cannot be read throws `Error`.
  std::vector<std::string> MatchingEntries(const std::string& folder,
                                           const std::string& name) override;

  // True when `path` is a file that is neither a folder nor marked hidden
  // or system: the only files the updater counts as there.
  bool IsOrdinaryFile(const std::string& path) override;

  // True when another program holds the file open for writing, which the
  // sharing it refuses tells.
  bool IsOpenForWriting(const std::string& path) override;

  // Opens the file for reading and lets other programs read it too, but
  // never write it: a file another program holds open for writing (still
  // being copied, say) is refused with error_number::kFileStillBeingWritten,
  // and while it is open here no other program can open it to write.
  std::unique_ptr<SequentialFile> OpenSequential(const std::string& path) override;

  // The volume's serial number and the file's index on it, its size and
  // its last write time.
  std::optional<FileIdentity> Identify(const std::string& path) override;

  void DeleteFile(const std::string& path) override;

  // Nothing: the folder's entries are left to the file system's own
  // journal, as after every deletion.
  void SyncFolder(const std::string&) override {}

  // MoveFileExW without MOVEFILE_REPLACE_EXISTING: an existing `to` is never
  // replaced, and the move fails.
  void MoveFile(const std::string& from, const std::string& to) override;

  // Takes, without waiting, the lock of the Quillark folder `folder`: an
  // exclusive byte-range lock on the hidden file "quillark-update.lock"
  // there, which goes when its last holder closes it. Returns nullptr when
  // another process holds the lock; throws `Error` when it cannot be taken
  // for another reason (the folder cannot be written). The lock is released
  // when the object is destroyed or the process ends.
  std::unique_ptr<FolderLock> LockFolder(const std::string& folder) override;
};

}  // namespace quillark
