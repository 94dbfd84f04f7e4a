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
// Unhandled failures throw `Error` after every stored record has been
// committed (when even that commit fails, nothing of the run is kept);
// nothing else is closed.
RunOutcome RunUpdate(Shell& shell);

}  // namespace quillark
