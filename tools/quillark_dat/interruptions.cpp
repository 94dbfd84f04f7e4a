/*
 * Passes the tool's calls on to the updater's interruption code, whose types stay hidden from the
 * users of the tool's own header.
 */
#include "tools/quillark_dat/interruptions.h"

#include "update/interruption.h"

namespace quillark::dat {

struct InterruptionWatch::Watch {
  SignalWatch watch;
};

InterruptionWatch::InterruptionWatch() : watch_(std::make_unique<Watch>()) {}
// Defaulted here, where Watch is complete, as the unique_ptr needs to delete it.
InterruptionWatch::~InterruptionWatch() = default;

void GiveWayToSignals() { ThrowIfInterrupted(); }

bool IsInterrupted(const Error& error) { return IsInterruption(error); }

int InterruptedExitStatus() {
  const int signal_number = InterruptingSignal();
  // SIGINT, signal 2, gives 130; without a signal the result is 0, not 128.
  return signal_number == 0 ? 0 : 128 + signal_number;
}

std::unique_ptr<FileSystem> InterruptibleFiles(FileSystem& target) {
  return std::make_unique<InterruptibleFileSystem>(target);
}

}  // namespace quillark::dat
