#include "shell/display_probe.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shell/descriptor.h"

namespace quillark {
namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds left until `deadline`, at least 0, for poll().
int Left(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Waits until `fd` is ready for `events` or the deadline passes, retrying
// when a signal cuts the wait short. True when it became ready.
bool WaitFor(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd wait{fd, events, 0};
    const int ready = ::poll(&wait, 1, Left(deadline));
    if (ready > 0) return true;
    if (ready == 0) return false;
    if (errno != EINTR) return false;
  }
}

// Connects to `address`, sends `request` and waits for a reply's first
// byte, all before `deadline`.
DisplayAnswer Ask(const sockaddr* address, socklen_t size, const std::vector<uint8_t>& request,
                  Clock::time_point deadline) {
  const Descriptor socket(
      ::socket(address->sa_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (socket.get() < 0) return DisplayAnswer::kUnreachable;
  if (::connect(socket.get(), address, size) != 0) {
    // A local socket whose backlog is full (EAGAIN) belongs to a server
    // that no longer accepts: as silent as one that accepts and never
    // replies.
    if (errno == EAGAIN) return DisplayAnswer::kSilent;
    if (errno != EINPROGRESS) return DisplayAnswer::kUnreachable;
    if (!WaitFor(socket.get(), POLLOUT, deadline)) return DisplayAnswer::kSilent;
    int failure = 0;
    socklen_t length = sizeof failure;
    if (::getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, &failure, &length) != 0 || failure != 0) {
      return DisplayAnswer::kUnreachable;
    }
  }
  if (::send(socket.get(), request.data(), request.size(), MSG_NOSIGNAL) !=
      static_cast<ssize_t>(request.size())) {
    return DisplayAnswer::kSilent;
  }
  if (!WaitFor(socket.get(), POLLIN, deadline)) return DisplayAnswer::kSilent;
  uint8_t reply;
  return ::recv(socket.get(), &reply, 1, 0) == 1 ? DisplayAnswer::kAnswers : DisplayAnswer::kSilent;
}

// A Unix socket address; `abstract` puts the path in Linux's abstract
// namespace. Nothing when the path is too long for one.
std::optional<std::pair<sockaddr_un, socklen_t>> LocalAddress(const std::string& path,
                                                              bool abstract) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const size_t offset = abstract ? 1 : 0;
  if (path.size() + offset >= sizeof address.sun_path) return std::nullopt;
  std::memcpy(address.sun_path + offset, path.data(), path.size());
  const size_t used = offsetof(sockaddr_un, sun_path) + offset + path.size() + (abstract ? 0 : 1);
  return std::make_pair(address, static_cast<socklen_t>(used));
}

DisplayAnswer AskLocal(const std::string& path, bool abstract, const std::vector<uint8_t>& request,
                       Clock::time_point deadline) {
  const auto address = LocalAddress(path, abstract);
  if (!address) return DisplayAnswer::kUnreachable;
  return Ask(reinterpret_cast<const sockaddr*>(&address->first), address->second, request,
             deadline);
}

// The X connection setup without authorisation: byte order, protocol 11.0,
// empty name and data. A server that wants a cookie replies "Failed",
// which is all the probe asks for.
std::vector<uint8_t> X11Setup() {
  const uint16_t probe = 1;
  uint8_t first;
  std::memcpy(&first, &probe, 1);
  const bool little = first == 1;
  std::vector<uint8_t> setup(12, 0);
  setup[0] = little ? 'l' : 'B';
  setup[little ? 2 : 3] = 11;
  return setup;
}

DisplayAnswer AskTcp(const std::string& host, int port, const std::vector<uint8_t>& request,
                     Clock::time_point deadline) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) {
    return DisplayAnswer::kUnreachable;
  }
  DisplayAnswer answer = DisplayAnswer::kUnreachable;
  for (addrinfo* each = found; each != nullptr && answer == DisplayAnswer::kUnreachable;
       each = each->ai_next) {
    answer = Ask(each->ai_addr, each->ai_addrlen, request, deadline);
  }
  ::freeaddrinfo(found);
  return answer;
}

}  // namespace

DisplayAnswer ProbeX11Display(const std::string& name, std::chrono::milliseconds patience) {
  const Clock::time_point deadline = Clock::now() + patience;
  const size_t colon = name.rfind(':');
  if (colon == std::string::npos) return DisplayAnswer::kUnreachable;
  const size_t dot = name.find('.', colon);
  const std::string number =
      name.substr(colon + 1, dot == std::string::npos ? dot : dot - colon - 1);
  if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos ||
      number.size() > 5) {
    return DisplayAnswer::kUnreachable;
  }
  std::string host = name.substr(0, colon);
  std::string protocol;
  if (const size_t slash = host.find('/'); slash != std::string::npos) {
    protocol = host.substr(0, slash);
    host.erase(0, slash + 1);
  }
  const std::vector<uint8_t> setup = X11Setup();
  const bool local = protocol == "unix" || (protocol.empty() && (host.empty() || host == "unix"));
  if (local) {
    const std::string path = "/tmp/.X11-unix/X" + number;
    const DisplayAnswer abstract = AskLocal(path, true, setup, deadline);
    if (abstract != DisplayAnswer::kUnreachable) return abstract;
    const DisplayAnswer named = AskLocal(path, false, setup, deadline);
    // Like Xlib, a display with no host and no local socket is tried over
    // TCP on this machine.
    if (named != DisplayAnswer::kUnreachable || !protocol.empty() || !host.empty()) return named;
    host = "localhost";
  }
  return AskTcp(host, 6000 + std::stoi(number), setup, deadline);
}

DisplayAnswer ProbeWaylandDisplay(const std::string& name, const std::string& runtime_folder,
                                  std::chrono::milliseconds patience) {
  const Clock::time_point deadline = Clock::now() + patience;
  std::string path = name;
  if (path.empty() || path.front() != '/') {
    if (runtime_folder.empty()) return DisplayAnswer::kUnreachable;
    path = runtime_folder + "/" + name;
  }
  // wl_display.sync (object 1, opcode 0, 12 bytes) with a new callback,
  // object 2: the compositor replies with the callback's done event.
  const uint32_t words[3] = {1, 12u << 16, 2};
  std::vector<uint8_t> sync(sizeof words);
  std::memcpy(sync.data(), words, sizeof words);
  return AskLocal(path, false, sync, deadline);
}

}  // namespace quillark
