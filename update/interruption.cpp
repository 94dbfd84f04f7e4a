#include "update/interruption.h"

#include <csignal>
#include <cstring>
#include <utility>

#include "base/error.h"

namespace quillark {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

volatile std::sig_atomic_t noted_signal = 0;
struct sigaction earlier[sizeof kSignals / sizeof kSignals[0]];

void Note(int signal_number) {
  if (noted_signal == 0) noted_signal = signal_number;
}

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

SignalWatch::SignalWatch() {
  noted_signal = 0;
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = Note;
  sigemptyset(&action.sa_mask);
  for (size_t i = 0; i < std::size(kSignals); ++i) ::sigaction(kSignals[i], &action, &earlier[i]);
}

SignalWatch::~SignalWatch() {
  for (size_t i = 0; i < std::size(kSignals); ++i) ::sigaction(kSignals[i], &earlier[i], nullptr);
}

int InterruptingSignal() { return noted_signal; }

void ThrowIfInterrupted() {
  if (noted_signal == 0) return;
  throw Error::Updater(error_number::kInterrupted,
                       std::string("interrupted by SIG") + sigabbrev_np(noted_signal),
                       Cause::kEnvironment);
}

bool IsInterruption(const Error& error) {
  return error.Is(ErrorSource::kUpdater, error_number::kInterrupted);
}

std::unique_ptr<SequentialFile> InterruptibleFileSystem::OpenSequential(const std::string& path) {
  ThrowIfInterrupted();
  return std::make_unique<InterruptibleFile>(FileSystemWrapper::OpenSequential(path));
}

}  // namespace quillark
