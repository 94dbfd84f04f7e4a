// The load sequence: the second half of the run, from the first data file
// to the success message.
#pragma once

#include "database/database.h"
#include "shell/shell.h"
#include "update/commit_last.h"
#include "update/release.h"

namespace quillark {

// Loads the data files of `release`'s tables in order into `database`'s
// open transaction and stops at the first load that yields 0, returning
// false: the caller then rolls back, and every data file is still there
// (the loads' deletions are held back). `held`, the desktop of `shell`,
// holds the loads' boxes and reason lines meanwhile; the stop's reason line
// is the last one held. When all load, commits (the one commit of the run,
// noted in `trace`), releases `held`, moves the series graphic, deletes the
// data files consumed, restores the pointer and reports success; returns
// true. Throws `Error` for what no statement handles, the commit's failure
// among it (before the commit the caller rolls back); an error of the
// deletions says what is stored and names every release file left.
bool LoadRelease(Database& database, Shell& shell, HeldDesktop& held,
                 const ReleaseDescription& release, RunTrace& trace);

}  // namespace quillark
