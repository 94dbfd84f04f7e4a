// The real file system of a Linux machine.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <memory>

#include "base/error.h"
#include "base/letter_case.h"
#include "shell/file_system.h"

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif

namespace quillark {
namespace {

FileIdentity IdentityOf(const struct stat& st) {
  return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
          static_cast<uint64_t>(st.st_size)};
}

class PosixSequentialFile : public SequentialFile {
 public:
  PosixSequentialFile(int fd, std::string path, uint64_t size)
      : fd_(fd), path_(std::move(path)), size_(size) {}
  ~PosixSequentialFile() override { ::close(fd_); }

  FileIdentity Identity() override {
    struct stat st;
    if (::fstat(fd_, &st) != 0) throw Error::FromErrno("Cannot examine", path_);
    return IdentityOf(st);
  }

  size_t Read(char* buffer, size_t n) override {
    for (;;) {
      const ssize_t got = ::read(fd_, buffer, n);
      if (got >= 0) return static_cast<size_t>(got);
      if (errno != EINTR) throw Error::FromErrno("Cannot read", path_);
    }
  }

  uint64_t Size() const override { return size_; }

 private:
  int fd_;
  std::string path_;
  uint64_t size_;
};

class PosixFileSystem : public FileSystem {
 public:
  std::string ApplicationFolder() override {
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) throw Error::FromErrno("Cannot find the program's folder", "/proc/self/exe");
    std::string exe(buffer, static_cast<size_t>(n));
    const size_t slash = exe.rfind('/');
    if (slash == 0) return "";
    return exe.substr(0, slash);
  }

  std::optional<std::string> FindEntry(const std::string& folder,
                                       const std::string& name) override {
    struct stat st;
    if (::lstat((folder + "/" + name).c_str(), &st) == 0) return name;
    DIR* dir = ::opendir(folder.empty() ? "/" : folder.c_str());
    if (dir == nullptr) return std::nullopt;
    std::optional<std::string> best;
    while (const dirent* entry = ::readdir(dir)) {
      const std::string candidate = entry->d_name;
      if (EqualsIgnoringAsciiCase(candidate, name) && (!best || candidate < *best)) {
        best = candidate;
      }
    }
    ::closedir(dir);
    return best;
  }

  bool IsOrdinaryFile(const std::string& path) override {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  }

  std::optional<FileIdentity> Identify(const std::string& path) override {
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) return IdentityOf(st);
    if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
    throw Error::FromErrno("Cannot examine", path);
  }

  std::unique_ptr<SequentialFile> OpenSequential(const std::string& path) override {
    // O_NONBLOCK keeps a FIFO put in the file's place from hanging the open;
    // the descriptor is then checked to be a regular file after all.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) throw Error::FromErrno("Cannot open", path);
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd);
      throw Error::FileSystem(ENOENT, "Cannot open \"" + path + "\": not an ordinary file",
                              Cause::kContent);
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return std::make_unique<PosixSequentialFile>(fd, path, static_cast<uint64_t>(st.st_size));
  }

  void DeleteFile(const std::string& path) override {
    if (::unlink(path.c_str()) != 0) throw Error::FromErrno("Cannot delete", path);
  }

  void MoveFile(const std::string& from, const std::string& to) override {
    if (::syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) ==
        0) {
      return;
    }
    if (errno != EINVAL && errno != ENOSYS) throw Error::FromErrno("Cannot move", from);
    // The file system cannot rename without replacing: a hard link refuses
    // an existing target just as well, and the unlink finishes the move.
    if (::link(from.c_str(), to.c_str()) != 0) throw Error::FromErrno("Cannot move", from);
    if (::unlink(from.c_str()) != 0) throw Error::FromErrno("Cannot move", from);
  }
};

}  // namespace

std::unique_ptr<FileSystem> NewPosixFileSystem() { return std::make_unique<PosixFileSystem>(); }

}  // namespace quillark
