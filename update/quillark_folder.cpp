/*
 * Looks for the database in a folder by trying `kDatabaseNames` in order. Both functions use the
 * same name resolution and file test, so the chooser accepts a folder exactly when `DatabasePath`
 * would find an ordinary file.
 */
#include "update/quillark_folder.h"

namespace quillark {

std::string DatabasePath(FileSystem& files, const std::string& folder) {
  std::string path;
  for (const char* name : kDatabaseNames) {
    path = ResolvePath(files, folder, name);
    // Without a match, `path` keeps the last name tried.
    if (files.IsOrdinaryFile(path)) break;
  }
  return path;
}

std::optional<std::string> WhyNotAQuillarkFolder(FileSystem& files, const std::string& folder) {
  for (const char* name : kDatabaseNames) {
    if (files.IsOrdinaryFile(ResolvePath(files, folder, name))) return std::nullopt;
  }
  return "\"" + folder + "\" holds neither " + kDatabaseNames[0] + " nor " + kDatabaseNames[1] +
         ". Choose the Quillark folder, the one that holds the Quillark database.";
}

}  // namespace quillark
