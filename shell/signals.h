// The requests to stop that reach the program from outside it, as the
// platform sends them: SIGINT, SIGTERM and SIGHUP on POSIX
// (shell/posix_signals.cpp); the console's Ctrl+C and Ctrl+Break on
// Windows (shell/windows_signals.cpp), noted as SIGINT and SIGBREAK.
//
// A handler can do almost nothing safely, so it only notes the request:
// the first one noted is kept, and whoever runs the program looks at it
// where stopping loses nothing (update/interruption.h). The note is the
// process's, as signals are.
#pragma once

#include <string>

namespace quillark {

// Notes the requests to stop while it lives, in place of their default of
// ending the process at once; the handlers found before come back when the
// last watch goes. A watch begun while none lives clears the note; one
// begun inside another changes nothing. Begun and ended on one thread.
//
// On POSIX the handlers do not restart an interrupted system call, so a
// wait for an answer on the terminal gives way too. On Windows only a
// program with a console gets the events (a box waiting for its answer
// goes on waiting); closing the console, logging off and shutting down end
// the process as the system does once the handler returns, whatever it
// answers, so they are left to the system.
class SignalWatch {
 public:
  SignalWatch();
  ~SignalWatch();
  SignalWatch(const SignalWatch&) = delete;
  SignalWatch& operator=(const SignalWatch&) = delete;
};

// The number of the first request noted since the outermost watch began
// (it stays after the watch ends); 0 when none was. Safe on any thread.
int NotedSignal();

// The name of the signal `signal_number` as the system writes it: "SIGINT".
std::string SignalName(int signal_number);

}  // namespace quillark
