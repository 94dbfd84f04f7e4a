#include "tools/quillark_dat/output_folder.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "base/error.h"
#include "tools/quillark_dat/interruptions.h"
#include "tools/quillark_dat/output_file.h"

namespace quillark::dat {
namespace {

mode_t NewFileMode(mode_t wanted) {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return wanted & ~mask;
}

[[noreturn]] void Fail(int failure, const std::string& what, const std::string& path) {
  errno = failure;
  throw Error::FromErrno(what, path);
}

}  // namespace

StagedFolder::StagedFolder(std::string folder, OutputGuard guard)
    : folder_(std::move(folder)), guard_(std::move(guard)) {
  std::string path = folder_;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  struct stat st;
  if (::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
    Fail(ENOTDIR, "Cannot write into", folder_);
  }
  const size_t slash = path.rfind('/');
  const std::string parent = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string pattern = parent + (parent.back() == '/' ? "" : "/") + "." + base + ".cut-XXXXXX";
  if (!::mkdtemp(pattern.data())) throw Error::FromErrno("Cannot create a folder beside", folder_);
  staging_ = pattern;
}

StagedFolder::~StagedFolder() {
  if (staging_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(staging_, ignored);
}

std::string StagedFolder::Write(const std::string& name, const std::string& bytes) {
  const std::string path = staging_ + "/" + name;
  // The temporary folder is new and private: nothing there to guard.
  WriteOutputFile(path, bytes, OutputGuard{std::nullopt, true});
  names_.push_back(name);
  return path;
}

void StagedFolder::Commit() {
  struct stat st;
  if (::stat(folder_.c_str(), &st) != 0 && errno == ENOENT) {
    // mkdtemp made the folder private; the folder gets what a new folder
    // gets.
    if (::chmod(staging_.c_str(), NewFileMode(0777)) != 0 ||
        ::rename(staging_.c_str(), folder_.c_str()) != 0) {
      Fail(errno, "Cannot create", folder_);
    }
    try {
      GiveWayToSignals();
    } catch (const Error& interrupted) {
      if (::rename(folder_.c_str(), staging_.c_str()) != 0) {
        intact_ = false;
        throw interrupted.WithContext(
            "", "; " + folder_ + " could not be taken back: " + std::strerror(errno));
      }
      throw;
    }
    staging_.clear();
    return;
  }
  for (const std::string& name : names_) GuardOutputIn(folder_, name, guard_);
  // Each entry replaced is first kept as a hard link in the temporary
  // folder, so that a later failure can put it back.
  struct Moved {
    std::string target;
    std::string kept;  // empty when there was no entry
  };
  std::vector<Moved> moved;
  // Puts back every entry moved, the last first; the ones that cannot be,
  // for the error.
  const auto put_back = [this, &moved] {
    std::string failed;
    for (auto it = moved.rbegin(); it != moved.rend(); ++it) {
      const bool undone = it->kept.empty() ? ::unlink(it->target.c_str()) == 0
                                           : ::rename(it->kept.c_str(), it->target.c_str()) == 0;
      if (!undone) failed += "; " + it->target + " could not be put back: " + std::strerror(errno);
    }
    intact_ = failed.empty();
    return failed;
  };
  for (const std::string& name : names_) {
    const std::string from = staging_ + "/" + name;
    Moved move{folder_ + "/" + name, ""};
    int failure = 0;
    struct stat old;
    if (::lstat(move.target.c_str(), &old) == 0) {
      if (S_ISDIR(old.st_mode)) {
        failure = EISDIR;
      } else {
        move.kept = staging_ + "/" + name + ".old";
        if (::link(move.target.c_str(), move.kept.c_str()) != 0) failure = errno;
        if (failure == 0 && S_ISREG(old.st_mode) &&
            ::chmod(from.c_str(), old.st_mode & 07777) != 0) {
          failure = errno;
        }
      }
    } else if (errno != ENOENT) {
      failure = errno;
    }
    if (failure == 0 && ::rename(from.c_str(), move.target.c_str()) != 0) failure = errno;
    if (failure != 0) {
      const std::string failed = put_back();
      errno = failure;
      throw Error::FromErrno("Cannot write", move.target).WithContext("", failed);
    }
    moved.push_back(std::move(move));
    // A signal noted during a move stops the cut here, with every move put
    // back: the folder is as it was, whichever move it came at.
    try {
      GiveWayToSignals();
    } catch (const Error& interrupted) {
      throw interrupted.WithContext("", put_back());
    }
  }
}

std::optional<std::string> StagedFolder::Discard() {
  if (staging_.empty()) return std::nullopt;
  std::error_code failed;
  std::filesystem::remove_all(staging_, failed);
  if (failed) return staging_;
  staging_.clear();
  return std::nullopt;
}

}  // namespace quillark::dat
