// The points where a run gives way to a request to stop: the signals the
// shell notes while a `SignalWatch` lives (shell/signals.h, included here for
// whoever begins the watch).
//
// The run looks at the note where stopping loses nothing: before the
// commit, each message box, deletion and move (update/commit_last.h) and
// before each read of a data file. There it throws kInterrupted; the run
// then rolls back what is not committed and the program says what became
// of the run and exits with 128 + the signal's number.
#pragma once

#include <memory>
#include <string>

#include "base/error.h"
#include "shell/file_system.h"
#include "shell/signals.h"

namespace quillark {

// The first signal noted (NotedSignal), 0 when none.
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
