// The one way the tests start a program as a child process: its arguments,
// its whole environment and what its standard streams are, the waiting for
// its end, and the killing of a child left running.
//
// Whatever talks to the child (pipes polled, a terminal read, a server's
// display number) stays with the caller; this class owns only the process.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace quillark::testing {

class Subprocess {
 public:
  // A standard stream that is /dev/null.
  static constexpr int kNull = -1;

  // What the child's standard input, output and error are: a descriptor of
  // this process each, or kNull. A `terminal` (when not kNull) becomes the
  // child's controlling terminal and all three streams instead.
  struct Streams {
    int in = kNull;
    int out = kNull;
    int err = kNull;
    int terminal = kNull;
  };

  // Starts `argv` (argv[0] is the program's path) with `environment`
  // ("NAME=value" each, the child's whole environment) and `streams`.
  // Descriptors of this process that are not close-on-exec stay open in the
  // child. A program that cannot be started ends with status 127. Throws
  // std::runtime_error when no process can be made.
  Subprocess(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
             Streams streams);

  // Kills (SIGKILL) and waits for a child that has not been waited for.
  ~Subprocess();
  Subprocess(const Subprocess&) = delete;
  Subprocess& operator=(const Subprocess&) = delete;

  // Sends `signal` to the child, unless it has been waited for.
  void Signal(int signal);

  // True while the child has not ended; never waits, and leaves an ended
  // child to `Wait`.
  bool Running() const;

  // How the child ended.
  struct Ending {
    int exit_status = -1;  // 128 + the signal number when a signal ended it
    long max_rss_kb = 0;   // its peak resident memory
  };
  // Waits for the child to end; a second call gives the same ending.
  Ending Wait();

 private:
  pid_t pid_ = -1;
  bool waited_ = false;
  Ending ending_;
};

}  // namespace quillark::testing
