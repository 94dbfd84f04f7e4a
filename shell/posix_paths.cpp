// Folder paths as POSIX gives them.
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "shell/file_system.h"

namespace quillark {

// Gives an existing folder's absolute path, symbolic links resolved, or nullopt when the name is
// empty, no folder or unresolvable.
std::optional<std::string> FolderPath(const std::string& name) {
  std::error_code failed;
  if (name.empty() || !std::filesystem::is_directory(name, failed)) return std::nullopt;
  std::string path = std::filesystem::canonical(name, failed).string();
  if (failed) return std::nullopt;
  while (!path.empty() && path.back() == '/') path.pop_back();
  // For "/" the loop leaves "", so an empty path means the root, not a failure.
  return path;
}

}  // namespace quillark
