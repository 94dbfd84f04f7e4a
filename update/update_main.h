// The update run: the whole life of the updater from the confirmation
// question to the closing of the database.
#pragma once

#include <string>

#include "database/database.h"
#include "shell/shell.h"

namespace quillark {

inline constexpr const char* kReleasePrefix = "FD";
inline constexpr const char* kReleaseName = "Fifth Dawn";

// How a run ended, short of an unhandled error (which is thrown).
enum class RunOutcome {
  kLoaded,     // the load sequence's success branch ran
  kCancelled,  // the question was answered with anything but OK
  kStopped,    // the cannot-open or configuration-problem message, or a load that returned 0
};

// Runs the update once. Unhandled failures throw `Error` after every stored
// record has been committed; nothing is closed.
RunOutcome RunUpdate(Shell& shell);

// The load sequence: loads the release's five data files in order and stops
// at the first that yields 0. When all five load, moves the series graphic,
// restores the pointer and reports success. Returns whether that success
// branch ran. The data files the loads have consumed are deleted when the
// sequence ends, not one by one, so a run that an unhandled error or a kill
// cuts short leaves them all for a second run.
bool LoadRelease(Database& database, Shell& shell);

// The exit status of a run that ended with `outcome`.
int ExitStatus(RunOutcome outcome);

}  // namespace quillark
