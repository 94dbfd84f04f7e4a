#include "shell/file_system_words.h"

namespace quillark::file_system_words {

Error StillBeingWritten(const std::string& path) {
  return Error::Updater(error_number::kFileStillBeingWritten,
                        "The data file \"" + path +
                            "\" is still being written by another program; it is kept for a "
                            "later run.",
                        Cause::kEnvironment);
}

Error NotAnOrdinaryFile(const std::string& path, int number) {
  return Error::FileSystem(number,
                           std::string(kCannotOpen) + " \"" + path + "\": not an ordinary file",
                           Cause::kContent);
}

}  // namespace quillark::file_system_words
