#include <windows.h>

#include <random>

#include "base/error.h"
#include "base/windows_text.h"
#include "shell/windows_file_system.h"
#include "tools/quillark_dat/interruptions.h"
#include "tools/quillark_dat/output_file.h"
#include "tools/quillark_dat/output_folder.h"
#include "tools/quillark_dat/preview_folder.h"

namespace quillark::dat {
namespace {

[[noreturn]] void Fail(DWORD failure, const std::string& what, const std::string& path) {
  ::SetLastError(failure);
  throw LastError(what, path);
}

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

bool Move(const std::string& from, const std::string& to, DWORD flags) {
  return ::MoveFileExW(ExtendedPath(from).c_str(), ExtendedPath(to).c_str(),
                       flags | MOVEFILE_WRITE_THROUGH);
}

}  // namespace

StagedFolder::StagedFolder(std::string folder, OutputGuard guard)
    : folder_(std::move(folder)), guard_(std::move(guard)) {
  std::string path = folder_;
  while (path.size() > 1 && IsSeparator(path.back())) path.pop_back();
  const DWORD attributes = ::GetFileAttributesW(ExtendedPath(path).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    Fail(ERROR_DIRECTORY, "Cannot write into", folder_);
  }
  const size_t separator = path.find_last_of("/\\");
  const std::string parent = separator == std::string::npos ? "." : path.substr(0, separator + 1);
  const std::string base = separator == std::string::npos ? path : path.substr(separator + 1);
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device seed;
  std::mt19937 random(seed());
  std::uniform_int_distribution<size_t> letter(0, sizeof kLetters - 2);
  for (int attempt = 0;; ++attempt) {
    std::string name = parent + (IsSeparator(parent.back()) ? "" : "\\") + "." + base + ".cut-";
    for (int i = 0; i < 6; ++i) name += kLetters[letter(random)];
    if (::CreateDirectoryW(ExtendedPath(name).c_str(), nullptr)) {
      staging_ = name;
      return;
    }
    if (::GetLastError() != ERROR_ALREADY_EXISTS || attempt == 100) {
      throw LastError("Cannot create a folder beside", folder_);
    }
  }
}

StagedFolder::~StagedFolder() {
  if (!staging_.empty()) RemoveTree(staging_);
}

std::string StagedFolder::Write(const std::string& name, const std::string& bytes) {
  const std::string path = staging_ + "\\" + name;
  // The temporary folder is new: nothing there to guard.
  WriteOutputFile(path, bytes, OutputGuard{std::nullopt, true});
  names_.push_back(name);
  return path;
}

void StagedFolder::Commit() {
  if (::GetFileAttributesW(ExtendedPath(folder_).c_str()) == INVALID_FILE_ATTRIBUTES &&
      (::GetLastError() == ERROR_FILE_NOT_FOUND || ::GetLastError() == ERROR_PATH_NOT_FOUND)) {
    if (!Move(staging_, folder_, 0)) throw LastError("Cannot create", folder_);
    try {
      GiveWayToSignals();
    } catch (const Error& interrupted) {
      if (!Move(folder_, staging_, 0)) {
        intact_ = false;
        throw interrupted.WithContext(
            "", "; " + folder_ + " could not be taken back: " + SystemErrorText(::GetLastError()));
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
      const bool undone = it->kept.empty() ? ::DeleteFileW(ExtendedPath(it->target).c_str()) != 0
                                           : Move(it->kept, it->target, MOVEFILE_REPLACE_EXISTING);
      if (!undone) {
        failed +=
            "; " + it->target + " could not be put back: " + SystemErrorText(::GetLastError());
      }
    }
    intact_ = failed.empty();
    return failed;
  };
  for (const std::string& name : names_) {
    const std::string from = staging_ + "\\" + name;
    Moved move{folder_ + "\\" + name, ""};
    DWORD failure = ERROR_SUCCESS;
    const DWORD old = ::GetFileAttributesW(ExtendedPath(move.target).c_str());
    if (old != INVALID_FILE_ATTRIBUTES) {
      if (old & FILE_ATTRIBUTE_DIRECTORY) {
        failure = kErrorDirectoryNotSupported;
      } else {
        move.kept = staging_ + "\\" + name + ".old";
        if (!::CreateHardLinkW(ExtendedPath(move.kept).c_str(), ExtendedPath(move.target).c_str(),
                               nullptr)) {
          failure = ::GetLastError();
        }
      }
    } else if (const DWORD code = ::GetLastError();
               code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND) {
      failure = code;
    }
    if (failure == ERROR_SUCCESS && !Move(from, move.target, MOVEFILE_REPLACE_EXISTING)) {
      failure = ::GetLastError();
    }
    if (failure != ERROR_SUCCESS) {
      const std::string failed = put_back();
      ::SetLastError(failure);
      throw LastError("Cannot write", move.target).WithContext("", failed);
    }
    moved.push_back(std::move(move));
    // A Ctrl+C noted during a move stops the cut here, with every move put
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
  if (!RemoveTree(staging_)) return staging_;
  staging_.clear();
  return std::nullopt;
}

}  // namespace quillark::dat
