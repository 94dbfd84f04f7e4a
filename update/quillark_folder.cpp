/*
 * Tries the two database names in the order the run does and accepts the folder at the first that
 * resolves to an ordinary file.
 */
#include "update/quillark_folder.h"

namespace quillark {

std::optional<std::string> WhyNotAQuillarkFolder(FileSystem& files, const std::string& folder) {
  for (const char* name : {"Quillark.mdb", "Quillark.mde"}) {
    if (files.IsOrdinaryFile(ResolvePath(files, folder, name))) return std::nullopt;
  }
  return "\"" + folder +
         "\" holds neither Quillark.mdb nor Quillark.mde. Choose the Quillark folder, the one "
         "that holds the Quillark database.";
}

}  // namespace quillark
