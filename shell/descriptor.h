// A file descriptor and a directory stream, each closed when its owner
// goes.
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <cerrno>

namespace quillark {

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  // The new owner takes the descriptor; the old one has none.
  Descriptor(Descriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

  // The descriptor, -1 when there is none.
  int get() const { return fd_; }

  // Closes now: 0, or the errno of a failed close. The descriptor is gone
  // either way.
  int Close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0 ? 0 : errno;
  }

 private:
  int fd_;
};

class DirectoryStream {
 public:
  explicit DirectoryStream(DIR* dir) : dir_(dir) {}
  ~DirectoryStream() {
    if (dir_ != nullptr) ::closedir(dir_);
  }
  DirectoryStream(const DirectoryStream&) = delete;
  DirectoryStream& operator=(const DirectoryStream&) = delete;

  // The stream, nullptr when there is none.
  DIR* get() const { return dir_; }

 private:
  DIR* dir_;
};

}  // namespace quillark
