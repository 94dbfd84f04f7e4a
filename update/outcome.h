// How a run of the update ends for the process: the exit status of each
// outcome, and the one report of an error that no statement handles. The
// updater and the release tool's preview both end a run through
// `RunToExitStatus`, so what the preview tells is what the updater does.
#pragma once

#include <optional>

#include "base/error.h"
#include "shell/shell.h"
#include "update/run_update.h"

namespace quillark {

// The exit status of a run that ended with `outcome`: 0 loaded,
// 3 cancelled, 4 stopped early.
int ExitStatus(RunOutcome outcome);

// Runs `RunUpdate(shell)` and returns the process's exit status. An error
// that no statement handles is reported once, as the box
// "Unexpected error N (SOURCE):\r\nDESCRIPTION" (the source named, for the
// numbers of SQLite, the file system and the updater overlap) and the same
// on one reason line, and gives 1; nothing is closed after it. A run that
// a signal interrupted shows no box (the user asked it to stop): the
// progress goes, one reason line says what became of the run, and the
// status is the one a shell gives a process the signal ended.
int RunToExitStatus(Shell& shell);

// As above; `unhandled` receives the error reported as unexpected, for a
// caller that must tell where it came from (the preview's private folder
// may be what ran out of room).
int RunToExitStatus(Shell& shell, std::optional<Error>& unhandled);

}  // namespace quillark
