// What a file quillark-dat writes may replace: a release author's mistake
// on the command line (the arguments swapped, a second path to the master's
// folder) must never cost them a database or any other file.
//
// The rules, for the path a command writes to, its symbolic links followed
// (a path through /proc/self/fd or a bind mount names the file it reaches):
// - an SQLite database (a file beginning "SQLite format 3") is never
//   replaced, nor written to under the name of its -journal, -wal or -shm
//   file, whether or not that file exists yet (a journal that appears is
//   taken for a hot one, and the next open of the database fails or rolls
//   it back);
// - the database a command reads (`database`) is recognised besides by its
//   folder's device and inode plus its name, letter case aside where the
//   folder ignores it, with its three companion names, so that no second
//   path reaches it;
// - any other existing regular file is replaced only when it is a data file
//   (its header reads as one) or empty, unless `force`.
// Devices and FIFOs are written through, not replaced, and are not guarded.
#pragma once

#include <optional>
#include <string>

namespace quillark::dat {

struct OutputGuard {
  std::optional<std::string> database;  // the database the command reads, if any
  bool force = false;                   // replace an existing file that is not a data file
};

// Throws `Error` naming `path` and the rule when writing to `path` would
// break one; "-" (standard output) passes.
void GuardOutput(const std::string& path, const OutputGuard& guard);

// The same rules for `name` in the folder `folder` (a cut's output folder,
// whose entries are renamed over).
void GuardOutputIn(const std::string& folder, const std::string& name, const OutputGuard& guard);

// Throws `Error` when `path` reaches the database at `database` or one of
// its companion files (the second rule above); "-" passes.
void RefuseDatabaseAsOutput(const std::string& path, const std::string& database);

}  // namespace quillark::dat
