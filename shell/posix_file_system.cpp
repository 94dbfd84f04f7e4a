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
#include <memory>
#include <string>
#include <utility>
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

int64_t Nanoseconds(const struct timespec& time) {
  return static_cast<int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

FileIdentity IdentityOf(const struct stat& st) {
  return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
          static_cast<uint64_t>(st.st_size), Nanoseconds(st.st_mtim), Nanoseconds(st.st_ctim)};
}

bool IsAbsence(int error) { return error == ENOENT || error == ENOTDIR; }

// True when a process whose descriptors this one may look at holds the file
// `target` open for writing. A link in /proc/PID/fd carries its opening's
// access in its own mode: the owner's write bit for a descriptor opened for
// writing. Processes of other users stay unseen unless this one may trace
// them, and so do those that end or close while they are looked at.
bool SeenOpenForWriting(const struct stat& target) {
  const DirectoryStream processes(::opendir("/proc"));
  if (processes.get() == nullptr) return false;
  while (const dirent* process = ::readdir(processes.get())) {
    const std::string pid = process->d_name;
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string fds = "/proc/" + pid + "/fd";
    const DirectoryStream descriptors(::opendir(fds.c_str()));
    if (descriptors.get() == nullptr) continue;
    while (const dirent* descriptor = ::readdir(descriptors.get())) {
      if (descriptor->d_name[0] == '.') continue;
      const std::string link = fds + "/" + descriptor->d_name;
      struct stat access;
      struct stat file;
      if (::lstat(link.c_str(), &access) != 0 || (access.st_mode & S_IWUSR) == 0) continue;
      if (::stat(link.c_str(), &file) == 0 && file.st_dev == target.st_dev &&
          file.st_ino == target.st_ino) {
        return true;
      }
    }
  }
  return false;
}

// The folder that holds `path`, in ApplicationFolder's form (the root "").
std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

// Makes the changes so far of the entries of `folder` lasting: a deletion
// or a move in it is on disk once it returns. The root is "".
void FsyncFolder(const std::string& given) {
  const std::string folder = given.empty() ? "/" : given;
  const Descriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) throw Error::FromErrno(kCannotSyncFolder, folder);
  // EINVAL: a file system that keeps nothing to sync for a folder.
  if (::fsync(fd.get()) != 0 && errno != EINVAL) {
    throw Error::FromErrno(kCannotSyncFolder, folder);
  }
}

// A data file, read under a read lease where the kernel grants one. The
// lease is refused while any process has the file open for writing, and is
// broken when one opens it for writing later: either way the file is not
// the whole file yet. Without a lease (another owner, a file system that
// has none) the file must stand still, its size, modification and change
// times as they were at its opening, for the stillness period from its
// opening to the end of its read (waited out there when the read took
// less), with no writer of it in sight.
class PosixSequentialFile : public SequentialFile {
 public:
  PosixSequentialFile(Descriptor fd, std::string path, const struct stat& opened, bool leased,
                      Clock& clock, std::chrono::steady_clock::duration stillness)
      : fd_(std::move(fd)),
        path_(std::move(path)),
        opened_(opened),
        leased_(leased),
        clock_(clock),
        stillness_(stillness),
        opened_at_(clock.Now()) {}

  FileIdentity Identity() override { return IdentityOf(Examine()); }

  size_t Read(char* buffer, size_t n) override {
    // A broken lease means a writer waits for this file: it is let go (by
    // the error closing the file) and kept.
    if (leased_ && ::fcntl(fd_.get(), F_GETLEASE) != F_RDLCK) throw FileStillBeingWritten(path_);
    for (;;) {
      const ssize_t got = ::read(fd_.get(), buffer, n);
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
  struct stat Examine() const {
    struct stat st;
    if (::fstat(fd_.get(), &st) != 0) throw Error::FromErrno(kCannotExamine, path_);
    return st;
  }

  void Settle() {
    const auto still = [&] {
      const struct stat now = Examine();
      return IdentityOf(now) == IdentityOf(opened_) &&
             static_cast<uint64_t>(now.st_size) == read_ && !SeenOpenForWriting(now);
    };
    if (!still()) throw FileStillBeingWritten(path_);
    const auto waited = clock_.Now() - opened_at_;
    if (waited < stillness_) {
      clock_.SleepFor(stillness_ - waited);
      if (!still()) throw FileStillBeingWritten(path_);
    }
    settled_ = true;
  }

  Descriptor fd_;
  std::string path_;
  struct stat opened_;
  bool leased_;
  Clock& clock_;
  std::chrono::steady_clock::duration stillness_;
  std::chrono::steady_clock::time_point opened_at_;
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
  explicit PosixFolderLock(Descriptor fd) : fd_(std::move(fd)) {}

 private:
  Descriptor fd_;
};

class PosixFileSystem : public FileSystem {
 public:
  PosixFileSystem(Clock& clock, std::chrono::steady_clock::duration stillness)
      : clock_(clock), stillness_(stillness) {}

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
    const std::string exact = folder + "/" + name;
    struct stat st;
    if (::lstat(exact.c_str(), &st) == 0) return {name};
    if (!IsAbsence(errno)) throw Error::FromErrno(kCannotLookUp, exact);
    const std::string shown = folder.empty() ? "/" : folder;
    const DirectoryStream dir(::opendir(shown.c_str()));
    if (dir.get() == nullptr) {
      if (IsAbsence(errno)) return {};
      throw Error::FromErrno(kCannotReadFolder, shown);
    }
    std::vector<std::string> matches;
    for (;;) {
      errno = 0;
      const dirent* entry = ::readdir(dir.get());
      if (entry == nullptr) break;
      const std::string candidate = entry->d_name;
      if (EqualsIgnoringAsciiCase(candidate, name)) matches.push_back(candidate);
    }
    if (errno != 0) throw Error::FromErrno(kCannotReadFolder, shown);
    std::sort(matches.begin(), matches.end());
    return matches;
  }

  // The folder's own lock: `flock` on the folder, which every updater of
  // that folder opens the same way, whatever name the folder was reached
  // by; the kernel drops it with the last descriptor, so with the process.
  std::unique_ptr<FolderLock> LockFolder(const std::string& folder) override {
    const std::string path = folder.empty() ? "/" : folder;
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0) throw Error::FromErrno(kCannotLockFolder, path);
    while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
      if (errno == EWOULDBLOCK) return nullptr;
      if (errno != EINTR) throw Error::FromErrno(kCannotLockFolder, path);
    }
    return std::make_unique<PosixFolderLock>(std::move(fd));
  }

  bool IsOrdinaryFile(const std::string& path) override {
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) return S_ISREG(st.st_mode);
    if (IsAbsence(errno)) return false;
    throw Error::FromErrno(kCannotExamine, path);
  }

  std::optional<FileIdentity> Identify(const std::string& path) override {
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) return IdentityOf(st);
    if (IsAbsence(errno)) return std::nullopt;
    throw Error::FromErrno(kCannotExamine, path);
  }

  bool IsOpenForWriting(const std::string& path) override {
    // The kernel grants a read lease only while no process holds the file
    // open for writing: its own answer, exact and cheap. Only where no lease
    // can be had (another owner's file, a file system without leases) are
    // the processes in sight looked at, which costs a look at every
    // descriptor of every one of them.
    const Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() >= 0) {
      IgnoreLeaseBreakSignal();
      if (::fcntl(fd.get(), F_SETLEASE, F_RDLCK) == 0) {
        ::fcntl(fd.get(), F_SETLEASE, F_UNLCK);
        return false;
      }
      if (errno == EAGAIN) return true;
    }
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) return SeenOpenForWriting(st);
    if (IsAbsence(errno)) return false;
    throw Error::FromErrno(kCannotExamine, path);
  }

  std::unique_ptr<SequentialFile> OpenSequential(const std::string& path) override {
    // O_NONBLOCK keeps a FIFO put in the file's place from hanging the open;
    // the descriptor is then checked to be a regular file after all.
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) throw Error::FromErrno(kCannotOpen, path);
    struct stat st;
    if (::fstat(fd.get(), &st) != 0) throw Error::FromErrno(kCannotExamine, path);
    if (!S_ISREG(st.st_mode)) {
      throw NotAnOrdinaryFile(path, ENOENT);
    }
    ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
    IgnoreLeaseBreakSignal();
    const bool leased = ::fcntl(fd.get(), F_SETLEASE, F_RDLCK) == 0;
    if (!leased && (errno == EAGAIN || SeenOpenForWriting(st))) throw FileStillBeingWritten(path);
    return std::make_unique<PosixSequentialFile>(std::move(fd), path, st, leased, clock_,
                                                 stillness_);
  }

  void DeleteFile(const std::string& path) override {
    if (::unlink(path.c_str()) != 0) throw Error::FromErrno(kCannotDelete, path);
  }

  void SyncFolder(const std::string& folder) override { FsyncFolder(folder); }

  void MoveFile(const std::string& from, const std::string& to) override {
    Rename(from, to);
    FsyncFolder(FolderOf(to));
  }

 private:
  static void Rename(const std::string& from, const std::string& to) {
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

  Clock& clock_;
  std::chrono::steady_clock::duration stillness_;
};

}  // namespace

std::unique_ptr<FileSystem> NewPosixFileSystem(Clock& clock,
                                               std::chrono::steady_clock::duration stillness) {
  return std::make_unique<PosixFileSystem>(clock, stillness);
}

}  // namespace quillark
