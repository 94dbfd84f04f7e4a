/*
 * Turns a noted signal into an exception: the wrapper checks before opening a data file, and the
 * file it returns checks again at each read, so a long load stops between two reads.
 */
#include "update/interruption.h"

#include <utility>

#include "base/error.h"
#include "shell/signals.h"

namespace quillark {
namespace {

class InterruptibleFile : public SequentialFile {
 public:
  explicit InterruptibleFile(std::unique_ptr<SequentialFile> file) : file_(std::move(file)) {}
  FileIdentity Identity() override { return file_->Identity(); }
  uint64_t Size() const override { return file_->Size(); }
  size_t Read(char* buffer, size_t n) override {
    ThrowIfInterrupted();
    return file_->Read(buffer, n);
  }

 private:
  std::unique_ptr<SequentialFile> file_;
};

}  // namespace

int InterruptingSignal() { return NotedSignal(); }

void ThrowIfInterrupted() {
  // Fetched once, so the number tested is the one the message names.
  const int signal_number = NotedSignal();
  if (signal_number == 0) return;
  throw Error::Updater(error_number::kInterrupted, "interrupted by " + SignalName(signal_number),
                       Cause::kEnvironment);
}

// Compares source and number, not text, so an interruption rethrown with new wording, as in
// `DeletePending`, still counts.
bool IsInterruption(const Error& error) {
  return error.Is(ErrorSource::kUpdater, error_number::kInterrupted);
}

std::unique_ptr<SequentialFile> InterruptibleFileSystem::OpenSequential(const std::string& path) {
  ThrowIfInterrupted();
  return std::make_unique<InterruptibleFile>(FileSystemWrapper::OpenSequential(path));
}

}  // namespace quillark
