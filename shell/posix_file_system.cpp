// The real file system of a Linux machine.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "base/error.h"
#include "base/letter_case.h"
#include "shell/descriptor.h"
#include "shell/file_system.h"
#include "shell/file_system_words.h"

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif

namespace quillark {
namespace {

using namespace file_system_words;

FileIdentity IdentityOf(const struct stat& st) {
  return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
          static_cast<uint64_t>(st.st_size)};
}

// How long a file that could not be leased must stay unchanged at the end
// of its read before it counts as written whole.
constexpr auto kSettleTime = std::chrono::milliseconds(500);

bool SameContent(const struct stat& a, const struct stat& b) {
  return a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
         a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// A data file, read under a read lease where the kernel grants one. The
// lease is refused while any process has the file open for writing, and is
// broken when one opens it for writing later: either way the file is not
// the whole file yet. Without a lease (another owner, a file system that
// has none) the file must stay as it was, size and modification time, from
// its opening to a short while after its end was read.
class PosixSequentialFile : public SequentialFile {
 public:
  PosixSequentialFile(int fd, std::string path, const struct stat& opened, bool leased)
      : fd_(fd), path_(std::move(path)), opened_(opened), leased_(leased) {}
  ~PosixSequentialFile() override { ::close(fd_); }

  FileIdentity Identity() override {
    struct stat st;
    if (::fstat(fd_, &st) != 0) throw Error::FromErrno(kCannotExamine, path_);
    return IdentityOf(st);
  }

  size_t Read(char* buffer, size_t n) override {
    // A broken lease means a writer waits for this file: it is let go (by
    // the error closing the file) and kept.
    if (leased_ && ::fcntl(fd_, F_GETLEASE) != F_RDLCK) throw StillBeingWritten(path_);
    for (;;) {
      const ssize_t got = ::read(fd_, buffer, n);
      if (got > 0) {
        read_ += static_cast<uint64_t>(got);
        return static_cast<size_t>(got);
      }
      if (got == 0) {
        if (!leased_ && !settled_) Settle();
        return 0;
      }
      if (errno != EINTR) throw Error::FromErrno(kCannotRead, path_);
    }
  }

  uint64_t Size() const override { return static_cast<uint64_t>(opened_.st_size); }

 private:
  void Settle() {
    const auto unchanged = [&] {
      struct stat now;
      if (::fstat(fd_, &now) != 0) throw Error::FromErrno(kCannotExamine, path_);
      return SameContent(now, opened_) && static_cast<uint64_t>(now.st_size) == read_;
    };
    if (!unchanged()) throw StillBeingWritten(path_);
    std::this_thread::sleep_for(kSettleTime);
    if (!unchanged()) throw StillBeingWritten(path_);
    settled_ = true;
  }

  int fd_;
  std::string path_;
  struct stat opened_;
  bool leased_;
  uint64_t read_ = 0;
  bool settled_ = false;
};

// A lease break is told by SIGIO, whose default ends the process; the
// reads ask the lease itself instead, so the signal is ignored unless the
// program has its own use for it.
void IgnoreLeaseBreakSignal() {
  struct sigaction current;
  if (::sigaction(SIGIO, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
    std::signal(SIGIO, SIG_IGN);
  }
}

class PosixFolderLock : public FolderLock {
 public:
  explicit PosixFolderLock(int fd) : fd_(fd) {}

 private:
  Descriptor fd_;
};

class PosixFileSystem : public FileSystem {
 public:
  std::string ApplicationFolder() override {
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) throw Error::FromErrno(kCannotFindProgramFolder, "/proc/self/exe");
    std::string exe(buffer, static_cast<size_t>(n));
    const size_t slash = exe.rfind('/');
    if (slash == 0) return "";
    return exe.substr(0, slash);
  }

  std::vector<std::string> MatchingEntries(const std::string& folder,
                                           const std::string& name) override {
    struct stat st;
    if (::lstat((folder + "/" + name).c_str(), &st) == 0) return {name};
    DIR* dir = ::opendir(folder.empty() ? "/" : folder.c_str());
    if (dir == nullptr) return {};
    std::vector<std::string> matches;
    while (const dirent* entry = ::readdir(dir)) {
      const std::string candidate = entry->d_name;
      if (EqualsIgnoringAsciiCase(candidate, name)) matches.push_back(candidate);
    }
    ::closedir(dir);
    std::sort(matches.begin(), matches.end());
    return matches;
  }

  // The folder's own lock: `flock` on the folder, which every updater of
  // that folder opens the same way, whatever name the folder was reached
  // by; the kernel drops it with the last descriptor, so with the process.
  std::unique_ptr<FolderLock> LockFolder(const std::string& folder) override {
    const std::string path = folder.empty() ? "/" : folder;
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) throw Error::FromErrno(kCannotLockFolder, path);
    auto lock = std::make_unique<PosixFolderLock>(fd);
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      if (errno == EWOULDBLOCK) return nullptr;
      if (errno != EINTR) throw Error::FromErrno(kCannotLockFolder, path);
    }
    return lock;
  }

  bool IsOrdinaryFile(const std::string& path) override {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  }

  std::optional<FileIdentity> Identify(const std::string& path) override {
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) return IdentityOf(st);
    if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
    throw Error::FromErrno(kCannotExamine, path);
  }

  std::unique_ptr<SequentialFile> OpenSequential(const std::string& path) override {
    // O_NONBLOCK keeps a FIFO put in the file's place from hanging the open;
    // the descriptor is then checked to be a regular file after all.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) throw Error::FromErrno(kCannotOpen, path);
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd);
      throw NotAnOrdinaryFile(path, ENOENT);
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    IgnoreLeaseBreakSignal();
    const bool leased = ::fcntl(fd, F_SETLEASE, F_RDLCK) == 0;
    if (!leased && errno == EAGAIN) {
      ::close(fd);
      throw StillBeingWritten(path);
    }
    return std::make_unique<PosixSequentialFile>(fd, path, st, leased);
  }

  void DeleteFile(const std::string& path) override {
    if (::unlink(path.c_str()) != 0) throw Error::FromErrno(kCannotDelete, path);
  }

  void MoveFile(const std::string& from, const std::string& to) override {
    if (::syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) ==
        0) {
      return;
    }
    if (errno != EINVAL && errno != ENOSYS) throw Error::FromErrno(kCannotMove, from);
    // The file system cannot rename without replacing: a hard link refuses
    // an existing target just as well, and the unlink finishes the move.
    if (::link(from.c_str(), to.c_str()) != 0) throw Error::FromErrno(kCannotMove, from);
    if (::unlink(from.c_str()) != 0) throw Error::FromErrno(kCannotMove, from);
  }
};

}  // namespace

std::unique_ptr<FileSystem> NewPosixFileSystem() { return std::make_unique<PosixFileSystem>(); }

std::optional<std::string> FolderPath(const std::string& name) {
  std::error_code failed;
  if (name.empty() || !std::filesystem::is_directory(name, failed)) return std::nullopt;
  std::string path = std::filesystem::canonical(name, failed).string();
  if (failed) return std::nullopt;
  while (!path.empty() && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace quillark
