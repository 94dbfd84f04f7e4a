// The files quillark-dat reads, and standard output at the end of a
// command.
#pragma once

#include <memory>
#include <string>

#include "shell/file_system.h"

namespace quillark::dat {

inline constexpr const char* kStandardStream = "-";

// The file system of this machine, except that a file to read may be
// anything that can be read from its start: "-" is standard input (which is
// then not closed with the file), and a pipe, a process substitution
// (/dev/fd/63) or a device is read as it comes. Only the updater insists on
// ordinary files.
class ReadableFiles : public FileSystemWrapper {
 public:
  explicit ReadableFiles(FileSystem& target) : FileSystemWrapper(target) {}
  std::unique_ptr<SequentialFile> OpenSequential(const std::string& path) override;
};

// The whole file at `path` ("-": standard input), read through `files`.
// Throws `Error` naming the file when it cannot be read.
std::string ReadWholeFile(FileSystem& files, const std::string& path);

// Flushes and closes standard output, so that a write that failed (a full
// disk) is a failure of the command, not a short file. Throws `Error`.
void FinishStandardOutput();

}  // namespace quillark::dat
