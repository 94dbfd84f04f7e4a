/*
 * Turns the end of a run into a process exit status. The outcome returned by `RunUpdate` goes
 * through `ExitStatus`, while an exception is caught in `RunToExitStatus` and reported on the
 * desktop first. The one-argument form discards the error that the other hands back.
 */
#include "update/outcome.h"

#include <exception>
#include <new>
#include <string>

#include "base/error.h"
#include "update/interruption.h"
#include "update/release.h"

namespace quillark {
namespace {

int ReportUnhandled(Desktop& desktop, ErrorSource source, int number,
                    const std::string& description) {
  const std::string heading =
      "Unexpected error " + std::to_string(number) + " (" + SourceName(source) + "):";
  desktop.Explain(heading + " " + description);
  desktop.ShowMessage(heading + "\r\n" + description, kWindowTitle, Buttons::kOk);
  return 1;
}

int ReportInterrupted(Desktop& desktop, const std::string& description) {
  desktop.EndProgress();
  desktop.Explain(description);
  // SIGINT, number 2, gives 130.
  return 128 + InterruptingSignal();
}

}  // namespace

int ExitStatus(RunOutcome outcome) {
  switch (outcome) {
    case RunOutcome::kLoaded:
      return 0;
    case RunOutcome::kCancelled:
      return 3;
    case RunOutcome::kStopped:
      return 4;
  }
  return 1;
}

int RunToExitStatus(Shell& shell) {
  std::optional<Error> unhandled;
  return RunToExitStatus(shell, unhandled);
}

int RunToExitStatus(Shell& shell, std::optional<Error>& unhandled) {
  try {
    return ExitStatus(RunUpdate(shell));
  } catch (const Error& error) {
    // An interruption arrives as an `Error` too, so it is tested first; `unhandled` then stays
    // empty and no box appears.
    if (IsInterruption(error)) return ReportInterrupted(shell.desktop, error.description());
    unhandled = error;
    return ReportUnhandled(shell.desktop, error.source(), error.number(), error.description());
  } catch (const std::bad_alloc&) {
    // `std::bad_alloc` derives from `std::exception`, so this handler has to come before the
    // general one.
    return ReportUnhandled(shell.desktop, ErrorSource::kUpdater, error_number::kOutOfMemory,
                           "Out of memory");
  } catch (const std::exception& error) {
    return ReportUnhandled(shell.desktop, ErrorSource::kUpdater, error_number::kInternal,
                           error.what());
  }
}

}  // namespace quillark
