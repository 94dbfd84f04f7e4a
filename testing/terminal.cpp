#include "testing/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "testing/test_support.h"

namespace quillark::testing {

using std::chrono::milliseconds;

TerminalProcess::TerminalProcess(const std::vector<std::string>& argv,
                                 const std::string& typed_ahead,
                                 const std::vector<std::string>& env) {
  winsize size{};
  size.ws_row = 24;
  size.ws_col = 80;
  int terminal = -1;
  if (::openpty(&master_, &terminal, nullptr, nullptr, &size) != 0) {
    throw std::runtime_error("openpty failed");
  }
  // The program has the terminal's other side only.
  ::fcntl(master_, F_SETFD, FD_CLOEXEC);
  // Typed before the program exists, these bytes wait in the terminal for
  // its first read, as keys pressed before a program asks for them do.
  Type(typed_ahead);
  Subprocess::Streams streams;
  streams.terminal = terminal;
  try {
    process_ = std::make_unique<Subprocess>(argv, ChildEnvironment(env), streams);
  } catch (...) {
    ::close(terminal);
    ::close(master_);
    throw;
  }
  ::close(terminal);
}

TerminalProcess::~TerminalProcess() {
  process_.reset();
  if (master_ >= 0) ::close(master_);
}

bool TerminalProcess::ReadFor(milliseconds patience) {
  pollfd wait_for{master_, POLLIN, 0};
  const int ready = ::poll(&wait_for, 1, static_cast<int>(patience.count()));
  if (ready <= 0) return ready == 0 || errno == EINTR;
  char buffer[4096];
  const ssize_t got = ::read(master_, buffer, sizeof buffer);
  // The terminal reports EIO once the program has closed its side.
  if (got <= 0) return got < 0 && errno == EINTR;
  output_.append(buffer, static_cast<size_t>(got));
  return true;
}

bool TerminalProcess::WaitFor(const std::string& text, milliseconds patience) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  while (output_.find(text) == std::string::npos) {
    const auto left =
        std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !ReadFor(left)) return output_.find(text) != std::string::npos;
  }
  return true;
}

bool TerminalProcess::StillRunsAfter(milliseconds patience) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    if (!ReadFor(left)) return false;
  }
  return process_->Running();
}

void TerminalProcess::Type(const std::string& keys) {
  size_t written = 0;
  while (written < keys.size()) {
    const ssize_t w = ::write(master_, keys.data() + written, keys.size() - written);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) throw std::runtime_error("cannot type into the terminal");
    written += static_cast<size_t>(w);
  }
}

int TerminalProcess::Finish() {
  // A program that neither ends nor closes the terminal in a minute is
  // ended here.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (ReadFor(milliseconds(1000))) {
    if (std::chrono::steady_clock::now() > deadline) process_->Signal(SIGKILL);
  }
  return process_->Wait().exit_status;
}

}  // namespace quillark::testing
