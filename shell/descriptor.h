// A file descriptor, closed when its owner goes.
#pragma once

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

}  // namespace quillark
