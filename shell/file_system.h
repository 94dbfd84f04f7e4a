// The file-system half of the shell: the application folder and the few
// file operations the updater needs.
//
// Every file the updater touches outside the database engine goes through a
// `FileSystem`, so that tests can wrap it (to fail the Nth call, say). All
// operations report failure by throwing `Error`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quillark {

// Which file a path leads to, and how long it is: the device and inode that
// stay with the file whatever its name, and its size in bytes.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  uint64_t size = 0;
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
  // Windows (see windows_file_system.h). Empty when no entry matches or the
  // folder cannot be read.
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
  // followed. Folders, FIFOs, devices, sockets and dangling links are not.
  virtual bool IsOrdinaryFile(const std::string& path) = 0;

  // Opens an existing ordinary file for reading. Throws `Error` when it
  // cannot be opened; the caller owns the result. A data file another
  // program still has open for writing is refused (kFileStillBeingWritten),
  // and so is one that a program opens for writing while it is read: the
  // read that notices throws the same error.
  virtual std::unique_ptr<SequentialFile> OpenSequential(const std::string& path) = 0;

  // The file at `path` (symbolic links followed), or nothing when no file
  // is there. Throws `Error` when the path cannot be examined.
  virtual std::optional<FileIdentity> Identify(const std::string& path) = 0;

  // Deletes the file at `path`. Throws `Error` on failure.
  virtual void DeleteFile(const std::string& path) = 0;

  // Moves the file at `from` to `to` without ever replacing an existing
  // file at `to`. Throws `Error` when the move fails or `to` exists.
  virtual void MoveFile(const std::string& from, const std::string& to) = 0;
};

// The real file system of this machine. The application folder is the
// folder of /proc/self/exe.
std::unique_ptr<FileSystem> NewPosixFileSystem();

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

// The absolute path of the folder `name` (absolute, or relative to the
// working folder), with no trailing separator, in the form every call of
// the file system takes: on POSIX with links resolved, the root being "";
// on Windows with backslashes, a drive's root being "C:", however long
// the path. Nothing when `name` is not a folder.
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
  void DeleteFile(const std::string& path) override { target_.DeleteFile(path); }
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
