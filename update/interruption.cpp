#include "update/interruption.h"

#ifdef _WIN32
#include <windows.h>
#endif

#include <atomic>
#include <csignal>
#include <cstring>
#include <utility>

#include "base/error.h"

namespace quillark {
namespace {

#ifdef _WIN32
// Windows sends a console program Ctrl+C and Ctrl+Break as console control
// events, on a thread of their own; they are noted as SIGINT and SIGBREAK.
// A program of the GUI subsystem has no console and gets none. Closing the
// console, logging off and shutting down are left to end the process as
// they do: the system ends it once the handler returns, whatever the
// handler asks, and a run ended at any point keeps the database whole
// (the engine's journal) and deletes data files only after their commit.
std::atomic<int> noted_signal{0};

BOOL WINAPI Note(DWORD event) {
  int signal_number = 0;
  if (event == CTRL_C_EVENT) signal_number = SIGINT;
  if (event == CTRL_BREAK_EVENT) signal_number = SIGBREAK;
  if (signal_number == 0) return FALSE;
  int none = 0;
  noted_signal.compare_exchange_strong(none, signal_number);
  return TRUE;
}

const char* SignalName(int signal_number) { return signal_number == SIGINT ? "INT" : "BREAK"; }
#else
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

volatile std::sig_atomic_t noted_signal = 0;
struct sigaction earlier[sizeof kSignals / sizeof kSignals[0]];

void Note(int signal_number) {
  if (noted_signal == 0) noted_signal = signal_number;
}

const char* SignalName(int signal_number) { return sigabbrev_np(signal_number); }
#endif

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

#ifdef _WIN32
SignalWatch::SignalWatch() {
  noted_signal = 0;
  ::SetConsoleCtrlHandler(&Note, TRUE);
}

SignalWatch::~SignalWatch() { ::SetConsoleCtrlHandler(&Note, FALSE); }
#else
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
#endif

int InterruptingSignal() { return noted_signal; }

void ThrowIfInterrupted() {
  if (noted_signal == 0) return;
  throw Error::Updater(error_number::kInterrupted,
                       std::string("interrupted by SIG") + SignalName(noted_signal),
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
