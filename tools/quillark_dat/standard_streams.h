// The name "-" on quillark-dat's command line: standard input where a file is
// read, standard output where one is written.
#pragma once

#include <memory>
#include <string>

#include "shell/file_system.h"

namespace quillark::dat {

inline constexpr const char* kStandardStream = "-";

// The file system of this machine, except that "-" opens standard input
// (which is then not closed with the file). Any other path is opened as
// before: only an ordinary file.
class StandardInputFiles : public FileSystemWrapper {
 public:
  explicit StandardInputFiles(FileSystem& target) : FileSystemWrapper(target) {}
  std::unique_ptr<SequentialFile> OpenSequential(const std::string& path) override;
};

// The whole file at `path` ("-": standard input), read through `files`.
// Throws `Error` naming the file when it cannot be read.
std::string ReadWholeFile(FileSystem& files, const std::string& path);

}  // namespace quillark::dat
