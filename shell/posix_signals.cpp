// SIGINT, SIGTERM and SIGHUP, noted by a handler of sigaction's.
#include <signal.h>

#include <atomic>
#include <cstring>
#include <iterator>
#include <string>

#include "shell/signals.h"

namespace quillark {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Written by the handler, so lock-free: a lock could be held by the code
// the signal interrupted.
static_assert(std::atomic<int>::is_always_lock_free);
std::atomic<int> noted{0};

// The watches alive, and the handlers the outermost one found.
int watches = 0;
struct sigaction earlier[std::size(kSignals)];

void Note(int signal_number) {
  int none = 0;
  noted.compare_exchange_strong(none, signal_number);
}

}  // namespace

SignalWatch::SignalWatch() {
  if (watches++ > 0) return;
  noted = 0;
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = Note;  // no SA_RESTART: a blocked read returns EINTR
  sigemptyset(&action.sa_mask);
  for (size_t i = 0; i < std::size(kSignals); ++i) ::sigaction(kSignals[i], &action, &earlier[i]);
}

SignalWatch::~SignalWatch() {
  if (--watches > 0) return;
  for (size_t i = 0; i < std::size(kSignals); ++i) ::sigaction(kSignals[i], &earlier[i], nullptr);
}

int NotedSignal() { return noted; }

std::string SignalName(int signal_number) {
  const char* abbreviation = ::sigabbrev_np(signal_number);
  if (abbreviation == nullptr) return "signal " + std::to_string(signal_number);
  return std::string("SIG") + abbreviation;
}

}  // namespace quillark
