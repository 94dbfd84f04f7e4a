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

std::string ExtendedFormOf(const std::string& path) { return path; }

}  // namespace quillark::dat
