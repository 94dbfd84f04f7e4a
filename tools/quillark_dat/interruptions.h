// How quillark-dat gives way to SIGINT, SIGTERM and SIGHUP: as the updater
// does. While an `InterruptionWatch` lives a signal is only noted; the
// command looks at the note where stopping loses nothing (between one file
// and the next, after each move of a cut), puts back what it did and
// removes what it made, says so, and exits with 128 + the signal. This
// file is the tool's one door to the updater's signal handling.
#pragma once

#include <memory>

#include "base/error.h"
#include "shell/file_system.h"

namespace quillark::dat {

class InterruptionWatch {
 public:
  InterruptionWatch();
  ~InterruptionWatch();
  InterruptionWatch(const InterruptionWatch&) = delete;
  InterruptionWatch& operator=(const InterruptionWatch&) = delete;

 private:
  struct Watch;
  std::unique_ptr<Watch> watch_;
};

// Throws the interruption (an `Error`, "interrupted by SIGINT") when a
// signal was noted.
void GiveWayToSignals();

// True when `error` is an interruption.
bool IsInterrupted(const Error& error);

// 128 + the signal noted; 0 when none was.
int InterruptedExitStatus();

// `target` whose files give way to a noted signal before each read.
std::unique_ptr<FileSystem> InterruptibleFiles(FileSystem& target);

}  // namespace quillark::dat
