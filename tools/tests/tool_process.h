// The built build/quillark-dat as a process for the tool's tests, and a
// child process a test can talk to while it runs: feed its standard input a
// piece at a time, wait for what it has written so far, and read its peak
// memory once it ends.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "testing/subprocess.h"
#include "testing/test_support.h"

namespace quillark::testing {

inline std::string Dat() { return BuildDir() + "/quillark-dat"; }

class Child {
 public:
  // Starts `argv` with a pipe on its standard input, its standard output on
  // a pipe (or /dev/null when `discard_output`), its standard error on
  // /dev/null.
  explicit Child(const std::vector<std::string>& argv, bool discard_output = false) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
      throw std::runtime_error("pipe failed");
    }
    process_ = std::make_unique<Subprocess>(
        argv, ChildEnvironment(),
        Subprocess::Streams{in[0], discard_output ? Subprocess::kNull : out[1], Subprocess::kNull});
    ::close(in[0]);
    ::close(out[1]);
    in_ = in[1];
    out_ = out[0];
    ::signal(SIGPIPE, SIG_IGN);
  }

  ~Child() {
    CloseInput();
    if (out_ >= 0) ::close(out_);
  }

  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  void Write(const std::string& bytes) {
    for (size_t done = 0; done < bytes.size();) {
      const ssize_t n = ::write(in_, bytes.data() + done, bytes.size() - done);
      if (n <= 0) throw std::runtime_error("write to the child failed");
      done += static_cast<size_t>(n);
    }
  }

  void CloseInput() {
    if (in_ >= 0) ::close(in_);
    in_ = -1;
  }

  // Reads standard output until it holds `text` or `timeout` passes; true
  // when it does.
  bool WaitForOutput(const std::string& text, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (output_.find(text) == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd fd{out_, POLLIN, 0};
      if (::poll(&fd, 1, static_cast<int>(left.count())) <= 0) continue;
      char buffer[4096];
      const ssize_t n = ::read(out_, buffer, sizeof buffer);
      if (n <= 0) return output_.find(text) != std::string::npos;
      output_.append(buffer, static_cast<size_t>(n));
    }
    return true;
  }

  // Waits for the child to end; its exit status (128 + the signal when
  // killed) and its peak resident memory in kilobytes.
  using Ending = Subprocess::Ending;
  Ending Wait() {
    CloseInput();
    return process_->Wait();
  }

  const std::string& output() const { return output_; }

 private:
  std::unique_ptr<Subprocess> process_;
  int in_ = -1;
  int out_ = -1;
  std::string output_;
};

}  // namespace quillark::testing
