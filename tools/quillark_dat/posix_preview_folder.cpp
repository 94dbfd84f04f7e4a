/*
 * Makes, fills, measures and removes the private temporary folder a preview works in, and answers
 * questions about paths. Making, linking and listing throw an `Error` built from errno, while the
 * queries and `RemoveTree` turn a failure into a plain return value. `IsNoRoomNumber` and
 * `NoRoomError` share ENOSPC as the one number for a full disk.
 */
#include <stdlib.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "base/error.h"
#include "shell/progress_under_test.h"
#include "tools/quillark_dat/preview_folder.h"

namespace quillark::dat {

std::string NewPrivateFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "quillark-preview-XXXXXX");
  if (!::mkdtemp(pattern.data())) throw Error::FromErrno("Cannot create", pattern);
  return pattern;
}

void LinkFile(const std::string& target, const std::string& link) {
  if (::symlink(target.c_str(), link.c_str()) != 0) throw Error::FromErrno("Cannot link", link);
}

void DeleteQuietly(const std::string& path) { ::unlink(path.c_str()); }

std::optional<uint64_t> FreeRoom(const std::string& folder) {
  struct statvfs room;
  if (::statvfs(folder.c_str(), &room) != 0) return std::nullopt;
  // f_bavail counts the blocks open to unprivileged users, in units of f_frsize: 1000 blocks of
  // 4096 give 4096000 bytes. Widening comes first so that the product is computed in 64 bits.
  return static_cast<uint64_t>(room.f_bavail) * room.f_frsize;
}

bool IsNoRoomNumber(int number) { return number == ENOSPC; }

Error NoRoomError(const std::string& what, const std::string& path) {
  errno = ENOSPC;
  return Error::FromErrno(what, path);
}

std::unique_ptr<Desktop> NewProgressTerminal() {
  return WithProgressUnderTest(NewConsoleDesktop());
}

std::string Absolute(const std::string& path) {
  std::error_code failed;
  const std::filesystem::path absolute = std::filesystem::absolute(path, failed);
  if (failed) return path;
  // Dots are resolved in the text alone, without following links: "data/../rel/" under "/home"
  // becomes "/home/rel".
  std::string text = absolute.lexically_normal().string();
  if (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

uint64_t FileSize(const std::string& path) {
  std::error_code failed;
  const uintmax_t size = std::filesystem::file_size(path, failed);
  // 0 stands for a size that cannot be read as well as for an empty file.
  return failed ? 0 : size;
}

bool IsFolder(const std::string& path) {
  std::error_code failed;
  return std::filesystem::is_directory(path, failed);
}

std::vector<std::string> FolderEntries(const std::string& folder) {
  std::vector<std::string> names;
  try {
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      names.push_back(entry.path().filename().string());
    }
  } catch (const std::filesystem::filesystem_error& e) {
    errno = e.code().value();
    throw Error::FromErrno("Cannot read the folder", folder);
  }
  return names;
}

bool RemoveTree(const std::string& path) {
  std::error_code failed;
  // A path already gone counts as removed, since remove_all reports no error for it.
  std::filesystem::remove_all(path, failed);
  return !failed;
}

}  // namespace quillark::dat
