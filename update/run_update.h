// The update run: the whole life of the updater from the confirmation
// question to the closing of the database.
#pragma once

#include "shell/shell.h"

namespace quillark {

// How a run ended, short of an unhandled error (which is thrown).
enum class RunOutcome {
  kLoaded,     // the load sequence's success branch ran
  kCancelled,  // the question was answered with anything but OK
  kStopped,    // the cannot-open or configuration-problem message, or a load that returned 0
};

// Runs the update of `ThisRelease()` once, in `shell`'s application folder.
// The release is committed whole when all its loads have succeeded, or not
// at all: every stop before that (kStopped, or an `Error` thrown) rolls
// back everything the run stored, keeps every release file, and only then
// shows its box; its reason line and the error thrown end by saying what
// the database reports it holds. Errors thrown after the commit say what is
// stored and which files are left. Nothing else is closed.
RunOutcome RunUpdate(Shell& shell);

}  // namespace quillark
