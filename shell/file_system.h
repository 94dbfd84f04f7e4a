// The file-system half of the shell: the application folder and the few
// file operations the updater needs.
//
// Every file the updater touches outside the database engine goes through a
// `FileSystem`, so that tests can wrap it (to fail the Nth call, say). All
// operations report failure by throwing `Error`.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "shell/clock.h"

namespace quillark {

// Which file a path leads to, and what it holds as far as its metadata
// tells: the device and inode that stay with the file whatever its name,
// its size in bytes, and the times of its last modification and of its
// last status change, in nanoseconds since 1970. A write changes the
// modification time, a rewrite that keeps the size included; the change
// time follows every write and every change of the file's attributes, and
// no program can set it back. A time the platform does not keep is 0.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  uint64_t size = 0;
  int64_t modified_ns = 0;
  int64_t changed_ns = 0;

  bool operator==(const FileIdentity&) const = default;
};

// A file opened for reading from its start, one buffer at a time.
class SequentialFile {
 public:
  virtual ~SequentialFile() = default;

  // The file being read (its size as it is now). Throws `Error` when the
  // file cannot be examined.
  virtual FileIdentity Identity() = 0;

  // Reads up to `n` bytes into `buffer` and returns how many it read; 0 only
  // at the end of the file. Throws `Error` when the read fails.
  virtual size_t Read(char* buffer, size_t n) = 0;

  // The file's size in bytes when it was opened; 0 when not known. Never
  // throws.
  virtual uint64_t Size() const { return 0; }
};

// The lock that belongs to one Quillark folder, held while the object
// lives; released when it is destroyed or its process dies.
class FolderLock {
 public:
  virtual ~FolderLock() = default;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // The folder that holds the running updater, with no trailing separator.
  virtual std::string ApplicationFolder() = 0;

  // Looks `name` up among the entries of `folder` the way the updater's home
  // platform matches names, without regard to letter case: the exact name
  // alone when an entry has it, otherwise every entry whose name matches
  // ignoring letter case, in byte order. Which letters fold is the
  // platform's: ASCII letters on POSIX, the system's own Unicode table on
  // Windows (see windows_file_system.h). Empty when no entry matches or there
  // is no such folder. Any other failure of the look-up (an I/O error, no
  // permission to read the folder) throws `Error` naming the folder or the
  // name: a look-up that could not be made never reads as "no such entry".
  virtual std::vector<std::string> MatchingEntries(const std::string& folder,
                                                   const std::string& name) = 0;

  // The one entry of `folder` that `name` stands for (see MatchingEntries),
  // or nothing when none matches. Never guesses: throws kAmbiguousName,
  // naming every candidate, when several match and none exactly.
  std::optional<std::string> FindEntry(const std::string& folder, const std::string& name);

  // Takes, without waiting, the lock that belongs to the Quillark folder
  // `folder`, so that one updater at a time runs there. Returns nullptr when
  // another process (or another opening in this one) holds it; throws
  // `Error` when it cannot be taken for another reason.
  virtual std::unique_ptr<FolderLock> LockFolder(const std::string& folder) = 0;

  // True when `path` is an ordinary file: a regular file, symbolic links
  // followed. Folders, FIFOs, devices, sockets and dangling links are not,
  // and neither is a path that leads to no entry (ENOENT, ENOTDIR; on
  // Windows ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND). Any other failure
  // to examine the path (an I/O error, no permission, a loop of links, a
  // sharing violation) throws `Error` naming it.
  virtual bool IsOrdinaryFile(const std::string& path) = 0;

  // Opens an existing ordinary file for reading. Throws `Error` when it
  // cannot be opened; the caller owns the result. A data file another
  // program still has open for writing is refused (kFileStillBeingWritten),
  // and so is one that a program opens for writing while it is read: the
  // read that notices throws the same error. Where the platform cannot
  // tell every writer (another owner's file, a network file system), the
  // read that reaches the end returns it only once the file has stood
  // still (its size, modification and change times unchanged) for the
  // file system's stillness period since its opening, and no writer of it
  // can be seen (`IsOpenForWriting`); else it throws the same error.
  virtual std::unique_ptr<SequentialFile> OpenSequential(const std::string& path) = 0;

  // True when a process that this one can see holds the file at `path`
  // open for writing (on Linux every process where a read lease can be
  // taken on the file, else those in /proc this user may look into; on
  // Windows any, by the sharing it refuses). False when no file is there.
  // Throws `Error` when the path cannot be examined.
  virtual bool IsOpenForWriting(const std::string& path) = 0;

  // The file at `path` (symbolic links followed), or nothing when no file
  // is there. Throws `Error` when the path cannot be examined.
  virtual std::optional<FileIdentity> Identify(const std::string& path) = 0;

  // Deletes the file at `path`. The deletion lasts through a power cut
  // once its folder is synced (`SyncFolder`), not before. Throws `Error` on
  // failure.
  virtual void DeleteFile(const std::string& path) = 0;

  // Makes every change so far among the entries of `folder` (a path in
  // ApplicationFolder's form) lasting where the platform lets a program
  // make it so: on POSIX the folder is synced (one sync for any number of
  // deletions); Windows leaves it to the file system's own journal and
  // does nothing. Throws `Error` when the sync fails.
  virtual void SyncFolder(const std::string& folder) = 0;

  // Moves the file at `from` to `to` without ever replacing an existing
  // file at `to`, lastingly at `to`: on POSIX `to`'s folder is synced, on
  // Windows the move is written through, before it returns. That `from` is
  // gone lasts on POSIX once its folder is synced too. Throws `Error` when
  // the move fails or `to` exists.
  virtual void MoveFile(const std::string& from, const std::string& to) = 0;
};

// The error of a data file that another program may still be writing
// (kFileStillBeingWritten): "The data file "PATH" is still being written by
// another program; it is kept for a later run."
Error FileStillBeingWritten(const std::string& path);

// How long a file read without a lease must stand still before it is
// taken as written whole.
inline constexpr std::chrono::seconds kStillnessPeriod{2};

// The real file system of this machine. The application folder is the
// folder of /proc/self/exe. The stillness period of a file that cannot be
// leased is measured on `clock`.
std::unique_ptr<FileSystem> NewPosixFileSystem(
    Clock& clock = SystemClock(), std::chrono::steady_clock::duration stillness = kStillnessPeriod);

// The real file system of a Windows machine (shell/windows_file_system.h).
std::unique_ptr<FileSystem> NewWindowsFileSystem();

// The real file system of the platform the program was built for.
std::unique_ptr<FileSystem> NewDefaultFileSystem();

// Builds the path of `relative_name` (components separated by '/') below
// `folder`, finding each component with `FindEntry`; a component that no
// entry matches keeps its own spelling, so the result names where the file
// would be. The result joins its components with the platform's separator
// ('\' on Windows, '/' elsewhere). Throws kAmbiguousName when a component
// matches several entries and none exactly.
std::string ResolvePath(FileSystem& files, const std::string& folder,
                        const std::string& relative_name);

// The absolute path of the folder `name` (as a user gives one: relative to
// the working folder, or absolute), in the form ApplicationFolder gives and
// every call of the file system takes: no trailing separator, so that the
// root of POSIX is "" and a drive's root on Windows "C:"; on POSIX symbolic
// links are resolved; on Windows with backslashes, however long the path.
// Nothing when `name` is empty, is not a folder or cannot be examined;
// never throws.
std::optional<std::string> FolderPath(const std::string& name);

}  // namespace quillark

namespace quillark {

// Forwards every call to another file system; derive from it to change a few
// calls (a different application folder, an injected failure).
class FileSystemWrapper : public FileSystem {
 public:
  explicit FileSystemWrapper(FileSystem& target) : target_(target) {}

  std::string ApplicationFolder() override { return target_.ApplicationFolder(); }
  std::vector<std::string> MatchingEntries(const std::string& folder,
                                           const std::string& name) override {
    return target_.MatchingEntries(folder, name);
  }
  std::unique_ptr<FolderLock> LockFolder(const std::string& folder) override {
    return target_.LockFolder(folder);
  }
  bool IsOrdinaryFile(const std::string& path) override { return target_.IsOrdinaryFile(path); }
  std::optional<FileIdentity> Identify(const std::string& path) override {
    return target_.Identify(path);
  }
  std::unique_ptr<SequentialFile> OpenSequential(const std::string& path) override {
    return target_.OpenSequential(path);
  }
  bool IsOpenForWriting(const std::string& path) override { return target_.IsOpenForWriting(path); }
  void DeleteFile(const std::string& path) override { target_.DeleteFile(path); }
  void SyncFolder(const std::string& folder) override { target_.SyncFolder(folder); }
  void MoveFile(const std::string& from, const std::string& to) override {
    target_.MoveFile(from, to);
  }

 protected:
  FileSystem& target() { return target_; }

 private:
  FileSystem& target_;
};

// The file system of `target` with `folder` in place of the program's own
// folder: the run on a Quillark folder the user named or chose. `folder`
// is taken as given (absolute, no trailing separator), never checked here.
class ChosenFolderFileSystem : public FileSystemWrapper {
 public:
  ChosenFolderFileSystem(FileSystem& target, std::string folder)
      : FileSystemWrapper(target), folder_(std::move(folder)) {}

  std::string ApplicationFolder() override { return folder_; }

 private:
  std::string folder_;
};

}  // namespace quillark
