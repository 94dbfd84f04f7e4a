/*
 * Builds, but does not throw, the error for opening something other than an ordinary file.
 */
#include "shell/file_system_words.h"

namespace quillark::file_system_words {

Error NotAnOrdinaryFile(const std::string& path, int number) {
  // Path /a/b reads: Cannot open "/a/b": not an ordinary file.
  return Error::FileSystem(number,
                           std::string(kCannotOpen) + " \"" + path + "\": not an ordinary file",
                           Cause::kContent);
}

}  // namespace quillark::file_system_words
