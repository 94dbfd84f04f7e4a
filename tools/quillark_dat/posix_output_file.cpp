#include "tools/quillark_dat/output_file.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "base/error.h"
#include "shell/descriptor.h"
#include "tools/quillark_dat/standard_streams.h"

namespace quillark::dat {
namespace {

// Writes all of `bytes`; errno of the failure, 0 on success.
int WriteAll(int fd, const std::string& bytes) {
  for (size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n == 0) {
      return EIO;
    } else if (errno != EINTR) {
      return errno;
    }
  }
  return 0;
}

void WriteThrough(int fd, const std::string& path, const std::string& bytes) {
  if (const int failure = WriteAll(fd, bytes); failure != 0) {
    errno = failure;
    throw Error::FromErrno("Cannot write", path);
  }
}

// Holds SIGINT, SIGTERM and SIGHUP back while it lives; one that came
// meanwhile arrives when it goes.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t held;
    sigemptyset(&held);
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&held, signal_number);
    ::sigprocmask(SIG_BLOCK, &held, &before_);
  }
  ~SignalsHeld() { ::sigprocmask(SIG_SETMASK, &before_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t before_;
};

void ReplaceWhole(const std::string& path, const std::string& bytes) {
  // From the temporary file's making to its rename or removal a signal
  // waits: an interrupted command leaves the file it replaces either as it
  // was or whole, and no temporary file beside it.
  const SignalsHeld held;
  std::string name = path + ".XXXXXX";
  std::vector<char> name_buffer(name.begin(), name.end());
  name_buffer.push_back('\0');
  Descriptor fd(::mkostemp(name_buffer.data(), O_CLOEXEC));
  if (fd.get() < 0) throw Error::FromErrno("Cannot create a file beside", path);
  name = name_buffer.data();

  // mkostemp makes the file private; a data file is an ordinary document:
  // it keeps the permissions of the file it replaces, or gets those the
  // user's umask gives new files.
  mode_t mode;
  struct stat existing;
  if (::stat(path.c_str(), &existing) == 0) {
    mode = existing.st_mode & 07777;
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  int failure = ::fchmod(fd.get(), mode) == 0 ? 0 : errno;
  if (failure == 0) failure = WriteAll(fd.get(), bytes);
  if (failure == 0 && ::fsync(fd.get()) != 0) failure = errno;
  if (const int closed = fd.Close(); failure == 0) failure = closed;
  if (failure == 0 && ::rename(name.c_str(), path.c_str()) != 0) failure = errno;
  if (failure == 0) return;
  ::unlink(name.c_str());
  errno = failure;
  throw Error::FromErrno("Cannot write", path);
}

}  // namespace

std::string FollowLinks(std::string path) {
  for (int hops = 0;; ++hops) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    if (hops == 40) {
      errno = ELOOP;
      throw Error::FromErrno("Cannot write", path);
    }
    char target[PATH_MAX];
    const ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
    if (n < 0) throw Error::FromErrno("Cannot write", path);
    std::string next(target, static_cast<size_t>(n));
    if (!next.starts_with('/')) {
      const size_t slash = path.rfind('/');
      if (slash != std::string::npos) next = path.substr(0, slash + 1) + next;
    }
    path = std::move(next);
  }
}

void WriteOutputFile(const std::string& path, const std::string& bytes, const OutputGuard& guard) {
  if (path == kStandardStream) return WriteThrough(STDOUT_FILENO, "standard output", bytes);
  GuardOutput(path, guard);
  // What the path finally names decides; the chain of links is walked by
  // hand only for a regular file, since the links of /proc (/dev/stdout)
  // name no path one could create a file beside.
  struct stat st;
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    if (S_ISDIR(st.st_mode)) {
      errno = EISDIR;
      throw Error::FromErrno("Cannot write", path);
    }
    Descriptor fd(::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0) throw Error::FromErrno("Cannot write", path);
    WriteThrough(fd.get(), path, bytes);
    if (const int failure = fd.Close(); failure != 0) {
      errno = failure;
      throw Error::FromErrno("Cannot write", path);
    }
    return;
  }
  ReplaceWhole(FollowLinks(path), bytes);
}

}  // namespace quillark::dat
