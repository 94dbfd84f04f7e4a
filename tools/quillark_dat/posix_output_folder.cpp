/*
 * Makes a private folder beside a destination and puts files, or the folder itself, into place by
 * rename. Making it throws on failure; the moving, removing and keeping steps return 0 or an errno
 * number, which `Failure` turns into an `Error`. `Keep` must come before a `Move` onto the same
 * target, which takes the name from the old file.
 */
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/error.h"
#include "tools/quillark_dat/staged_moves.h"

namespace quillark::dat::staging {
namespace {

mode_t NewFileMode(mode_t wanted) {
  // The mask can be read only by setting one, so it is put back at once; a mask of 022 turns 0777
  // into 0755.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return wanted & ~mask;
}

int Done(bool succeeded) { return succeeded ? 0 : errno; }

}  // namespace

std::string MakeFolderBeside(const std::string& folder) {
  std::string path = folder;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  struct stat st;
  if (::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
    throw Failure(ENOTDIR, "Cannot write into", folder);
  }
  const size_t slash = path.rfind('/');
  const std::string parent = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  // "out/cards/" gives "out/.cards.cut-XXXXXX"; mkdtemp replaces the X's in place, so `pattern`
  // ends as the real name.
  std::string pattern = parent + (parent.back() == '/' ? "" : "/") + "." + base + ".cut-XXXXXX";
  if (!::mkdtemp(pattern.data())) throw Error::FromErrno("Cannot create a folder beside", folder);
  return pattern;
}

bool IsMissing(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) != 0 && errno == ENOENT;
}

int MoveFolderIn(const std::string& staging, const std::string& folder) {
  // mkdtemp made the folder private; the folder gets what a new folder
  // gets.
  return Done(::chmod(staging.c_str(), NewFileMode(0777)) == 0 &&
              ::rename(staging.c_str(), folder.c_str()) == 0);
}

int Move(const std::string& from, const std::string& to) {
  return Done(::rename(from.c_str(), to.c_str()) == 0);
}

int Remove(const std::string& path) { return Done(::unlink(path.c_str()) == 0); }

int Keep(const std::string& target, const std::string& kept, const std::string& from,
         bool& existed) {
  struct stat old;
  // Nothing to keep is a success, with `existed` left as the caller set it.
  if (::lstat(target.c_str(), &old) != 0) return errno == ENOENT ? 0 : errno;
  if (S_ISDIR(old.st_mode)) return EISDIR;
  existed = true;
  // A hard link adds a second name while `target` stays in place, so a later rename over `target`
  // leaves the old file under `kept`.
  if (::link(target.c_str(), kept.c_str()) != 0) return errno;
  return Done(!S_ISREG(old.st_mode) || ::chmod(from.c_str(), old.st_mode & 07777) == 0);
}

Error Failure(int number, const std::string& what, const std::string& path) {
  errno = number;
  return Error::FromErrno(what, path);
}

std::string Words(int number) { return std::strerror(number); }

}  // namespace quillark::dat::staging
