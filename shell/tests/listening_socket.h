// A display server as far as a probe can tell: a listening Unix socket that
// either never says a word (a hung server) or answers every request with
// one byte. Closed, with its thread stopped, when the object goes.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace quillark::testing {

class ListeningSocket {
 public:
  enum class Reply { kNever, kOneByte };

  // Listens on `path`, in Linux's abstract namespace when `abstract`.
  // Throws std::runtime_error when it cannot.
  ListeningSocket(const std::string& path, bool abstract, Reply reply) : reply_(reply) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const size_t offset = abstract ? 1 : 0;
    std::memcpy(address.sun_path + offset, path.data(), path.size());
    const auto size =
        static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size());
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::listen(fd_, 16) != 0) {
      const int failure = errno;
      if (fd_ >= 0) ::close(fd_);
      throw std::runtime_error("cannot listen on " + path + ": " + std::strerror(failure));
    }
    if (reply_ == Reply::kOneByte) thread_ = std::thread([this] { Serve(); });
  }
  ~ListeningSocket() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    ::close(fd_);
  }
  ListeningSocket(const ListeningSocket&) = delete;
  ListeningSocket& operator=(const ListeningSocket&) = delete;

  // The first bytes (up to 12) of each request answered so far.
  std::vector<std::string> requests() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }

 private:
  void Serve() {
    while (!stop_) {
      pollfd wait{fd_, POLLIN, 0};
      if (::poll(&wait, 1, 50) <= 0) continue;
      const int client = ::accept(fd_, nullptr, nullptr);
      if (client < 0) continue;
      char request[12];
      ssize_t got = 0;
      pollfd readable{client, POLLIN, 0};
      while (got < 12 && ::poll(&readable, 1, 1000) > 0) {
        const ssize_t more = ::read(client, request + got, sizeof request - got);
        if (more <= 0) break;
        got += more;
      }
      {
        const std::lock_guard<std::mutex> lock(mutex_);
        requests_.emplace_back(request, static_cast<size_t>(got));
      }
      const char reply = 0;
      (void)::write(client, &reply, 1);
      ::close(client);
    }
  }

  Reply reply_;
  int fd_ = -1;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

// A fake X server on a display number no server uses: the socket, and the
// display's name (":N").
struct FakeX11Display {
  std::unique_ptr<ListeningSocket> socket;
  std::string name;
};
inline FakeX11Display ListenAsX11Display(ListeningSocket::Reply reply) {
  for (int number = 6100 + static_cast<int>(::getpid() % 1000);; ++number) {
    // Each name is appended to its prefix: GCC 12 warns, wrongly, of an
    // overlapping copy in `"literal" + std::to_string(n)` when optimising.
    const std::string digits = std::to_string(number);
    const std::string path = std::string("/tmp/.X11-unix/X").append(digits);
    const std::string lock = std::string("/tmp/.X").append(digits).append("-lock");
    if (::access(path.c_str(), F_OK) == 0 || ::access(lock.c_str(), F_OK) == 0) continue;
    try {
      return {std::make_unique<ListeningSocket>(path, true, reply),
              std::string(":").append(digits)};
    } catch (const std::runtime_error&) {
      // Taken by another test a moment ago: the next number.
    }
  }
}

}  // namespace quillark::testing
