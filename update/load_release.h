// The load sequence: the second half of the run, from the first data file
// to the success message.
#pragma once

#include "database/database.h"
#include "shell/shell.h"
#include "update/commit_first.h"
#include "update/release.h"

namespace quillark {

// Loads the data files of `release`'s tables in order and stops at the
// first load that yields 0. When all load, moves the series graphic,
// restores the pointer and reports success. Returns whether that success
// branch ran. The data files the loads have consumed are deleted when the
// sequence ends, after the graphic moved, not one by one, so a run that an
// unhandled error or a kill cuts short leaves them all for a second run.
// Throws `Error` for what no statement handles, a failed deletion among it;
// an error of the deletions says what is stored and names every release
// file left. Notes in `trace` when the deletions begin.
bool LoadRelease(Database& database, Shell& shell, const ReleaseDescription& release,
                 RunTrace& trace);

}  // namespace quillark
