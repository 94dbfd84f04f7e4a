// The signals that interrupt a run (SIGINT, SIGTERM, SIGHUP; on Windows the
// console's Ctrl+C and Ctrl+Break) and the points where the run gives way
// to them.
//
// A signal handler can do almost nothing safely, so it only notes the
// signal. The run looks at the note where stopping loses nothing: before
// the commit, each message box, deletion and move (update/commit_last.h)
// and before each read of a data file. There it throws kInterrupted; the run
// then rolls back what is not committed and the program says what became
// of the run and exits with 128 + the signal's number.
#pragma once

#include <memory>
#include <string>

#include "base/error.h"
#include "shell/file_system.h"

namespace quillark {

// Notes SIGINT, SIGTERM and SIGHUP while it lives, in place of their
// default of ending the process at once; the earlier handlers come back
// when it goes. One at a time per process. The handlers do not restart an
// interrupted system call, so the console's wait for an answer gives way
// too (a desktop's dialog waits until it is answered). On Windows it notes
// the console's Ctrl+C and Ctrl+Break as SIGINT and SIGBREAK (see
// interruption.cpp); a box waiting for its answer goes on waiting, and the
// run gives way at the next point after it.
class SignalWatch {
 public:
  SignalWatch();
  ~SignalWatch();
  SignalWatch(const SignalWatch&) = delete;
  SignalWatch& operator=(const SignalWatch&) = delete;
};

// The first signal noted, 0 when none.
int InterruptingSignal();

// Throws kInterrupted (Cause::kEnvironment) when a signal was noted.
void ThrowIfInterrupted();

// True when `error` is an interruption.
bool IsInterruption(const Error& error);

// The file system of `target` whose data files give way to a signal
// before each read.
class InterruptibleFileSystem : public FileSystemWrapper {
 public:
  using FileSystemWrapper::FileSystemWrapper;
  std::unique_ptr<SequentialFile> OpenSequential(const std::string& path) override;
};

}  // namespace quillark
