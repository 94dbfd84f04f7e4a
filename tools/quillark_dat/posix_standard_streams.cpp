/*
 * Reads standard input or a named file in order through a descriptor, and finishes standard output
 * so that late write errors are reported. A `StreamFile` closes only a descriptor it owns, so
 * standard input stays open after its reader goes. `FinishStandardOutput` belongs after the last
 * output, since it closes the descriptor.
 */
#include "tools/quillark_dat/standard_streams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>

#include "base/error.h"

namespace quillark::dat {
namespace {

// A file read through a descriptor from where it stands.
class StreamFile : public SequentialFile {
 public:
  // Takes `fd` over when `owned`.
  StreamFile(int fd, std::string name, bool owned)
      : fd_(fd), name_(std::move(name)), owned_(owned) {}
  ~StreamFile() override {
    if (owned_) ::close(fd_);
  }
  StreamFile(const StreamFile&) = delete;
  StreamFile& operator=(const StreamFile&) = delete;

  FileIdentity Identity() override {
    struct stat st;
    if (::fstat(fd_, &st) != 0) throw Error::FromErrno("Cannot examine", name_);
    return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
            static_cast<uint64_t>(st.st_size)};
  }

  // May return fewer than `n` bytes, as from a pipe; a read interrupted by a signal before any
  // data came is tried again.
  size_t Read(char* buffer, size_t n) override {
    for (;;) {
      const ssize_t got = ::read(fd_, buffer, n);
      if (got >= 0) return static_cast<size_t>(got);
      if (errno != EINTR) throw Error::FromErrno("Cannot read", name_);
    }
  }

 private:
  int fd_;
  std::string name_;
  bool owned_;
};

}  // namespace

std::unique_ptr<SequentialFile> ReadableFiles::OpenSequential(const std::string& path) {
  if (path == kStandardStream) {
    return std::make_unique<StreamFile>(STDIN_FILENO, "standard input", false);
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) throw Error::FromErrno("Cannot open", path);
  // The descriptor gets its owner before the checks below, so a throw from them still closes it.
  auto file = std::make_unique<StreamFile>(fd, path, true);
  struct stat st;
  if (::fstat(fd, &st) != 0) throw Error::FromErrno("Cannot examine", path);
  if (S_ISDIR(st.st_mode)) {
    errno = EISDIR;
    throw Error::FromErrno("Cannot read", path);
  }
  return file;
}

void FinishStandardOutput() {
  errno = 0;
  std::cout.flush();
  if (!std::cout) {
    // errno is still 0 when the stream had already failed before this flush; EIO then gives the
    // error a number.
    if (errno == 0) errno = EIO;
    throw Error::FromErrno("Cannot write", "standard output");
  }
  // close can report a write that failed late; EBADF means standard output was closed already,
  // which is accepted.
  if (::close(STDOUT_FILENO) != 0 && errno != EBADF) {
    throw Error::FromErrno("Cannot write", "standard output");
  }
}

}  // namespace quillark::dat
