// A program run in a terminal window, as far as the program can tell: its
// standard input, output and error are all one pseudo-terminal, which the
// test reads and types into.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "testing/subprocess.h"

namespace quillark::testing {

class TerminalProcess {
 public:
  // Starts `argv` (argv[0] is the program's path) on a new pseudo-terminal
  // with the environment of `ChildEnvironment(env)`. `typed_ahead` is typed
  // into the terminal before the program is started. Throws
  // std::runtime_error when the terminal or the process cannot be made.
  TerminalProcess(const std::vector<std::string>& argv, const std::string& typed_ahead,
                  const std::vector<std::string>& env = {});
  // Kills the program if it still runs.
  ~TerminalProcess();
  TerminalProcess(const TerminalProcess&) = delete;
  TerminalProcess& operator=(const TerminalProcess&) = delete;

  // Reads the terminal until its whole output so far holds `text`; false
  // when `patience` runs out or the program closes the terminal first.
  bool WaitFor(const std::string& text, std::chrono::milliseconds patience);

  // True when the program is still running after `patience`.
  bool StillRunsAfter(std::chrono::milliseconds patience);

  // Types `keys` into the terminal.
  void Type(const std::string& keys);

  // Reads the terminal until the program ends and returns its exit status
  // (128 + the signal number when a signal ended it).
  int Finish();

  // Sends `signal` to the program, unless it has ended and been waited for.
  void Signal(int signal) { process_->Signal(signal); }

  // Everything the program wrote to the terminal so far, the terminal's own
  // echo of what was typed included.
  const std::string& output() const { return output_; }

 private:
  // Reads what is there within `patience`; false once the terminal is
  // closed.
  bool ReadFor(std::chrono::milliseconds patience);

  int master_ = -1;
  std::unique_ptr<Subprocess> process_;
  std::string output_;
};

}  // namespace quillark::testing
