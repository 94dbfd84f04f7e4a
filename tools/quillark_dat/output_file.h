// Where quillark-dat writes a file it has built: standard output, a device
// or FIFO, or a regular file replaced whole.
#pragma once

#include <string>

#include "tools/quillark_dat/output_guard.h"

namespace quillark::dat {

// Writes `bytes` to `path`:
// - "-" is standard output;
// - a symbolic link is followed to the end of its chain, and the file it
//   names is written as below; the link itself is never replaced;
// - an existing path that is not a regular file (a device such as
//   /dev/stdout, a FIFO) is opened and written through;
// - a regular file, or a missing one, appears whole or not at all: the bytes
//   go to a new temporary file beside it, which is then renamed over it. On
//   failure nothing is left behind and an existing file is as it was.
//   A replaced file keeps its permissions; a new one gets those the umask
//   gives.
// Before anything is written, `guard`'s rules (output_guard.h) are
// applied. Throws `Error` naming the file on failure.
void WriteOutputFile(const std::string& path, const std::string& bytes, const OutputGuard& guard);

// `path` once a chain of symbolic links at it is followed; a dangling link
// names the file that would be created. Throws `Error` for a loop.
std::string FollowLinks(std::string path);

}  // namespace quillark::dat
