// The console's Ctrl+C and Ctrl+Break, noted by a console control handler
// as SIGINT and SIGBREAK.
#include <windows.h>

#include <atomic>
#include <csignal>
#include <string>

#include "shell/signals.h"

namespace quillark {
namespace {

// Windows calls the handler on a thread of its own making.
static_assert(std::atomic<int>::is_always_lock_free);
std::atomic<int> noted{0};

// The watches alive.
int watches = 0;

// Takes Ctrl+C and Ctrl+Break. Closing the console, logging off and
// shutting down are left to the handlers after it (the system's: the end
// of the process), since the system ends the process once a handler
// returns from them, whatever it answers; a run ended at any point keeps
// the database whole all the same (the engine's journal) and deletes data
// files only after their commit.
BOOL WINAPI Note(DWORD event) {
  int signal_number = 0;
  if (event == CTRL_C_EVENT) signal_number = SIGINT;
  if (event == CTRL_BREAK_EVENT) signal_number = SIGBREAK;
  if (signal_number == 0) return FALSE;
  int none = 0;
  noted.compare_exchange_strong(none, signal_number);
  return TRUE;
}

}  // namespace

SignalWatch::SignalWatch() {
  if (watches++ > 0) return;
  noted = 0;
  ::SetConsoleCtrlHandler(&Note, TRUE);
}

SignalWatch::~SignalWatch() {
  if (--watches > 0) return;
  ::SetConsoleCtrlHandler(&Note, FALSE);
}

int NotedSignal() { return noted; }

std::string SignalName(int signal_number) {
  if (signal_number == SIGINT) return "SIGINT";
  if (signal_number == SIGBREAK) return "SIGBREAK";
  return "signal " + std::to_string(signal_number);
}

}  // namespace quillark
