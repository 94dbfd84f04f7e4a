/*
 * Supplies the Windows steps for putting finished output in place: a staging folder is made beside
 * the target, and folders or files are then moved in by rename. Keep gives an old file a second
 * name, so its contents outlast a later move over the first. The moving, removing and keeping
 * calls return 0 or a Windows error number, which Failure and Words turn into an Error or its
 * text.
 */
#include <windows.h>

#include "base/error.h"
#include "base/windows_text.h"
#include "shell/windows_file_system.h"
#include "tools/quillark_dat/staged_moves.h"
#include "tools/quillark_dat/windows_names.h"

namespace quillark::dat::staging {
namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// Reads GetLastError at once, so the Windows call belongs in the argument itself, with nothing run
// in between.
int Done(bool succeeded) { return succeeded ? 0 : static_cast<int>(::GetLastError()); }

}  // namespace

std::string MakeFolderBeside(const std::string& folder) {
  std::string path = folder;
  while (path.size() > 1 && IsSeparator(path.back())) path.pop_back();
  const DWORD attributes = ::GetFileAttributesW(ExtendedPath(path).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    throw Failure(ERROR_DIRECTORY, "Cannot write into", folder);
  }
  const size_t separator = path.find_last_of("/\\");
  // For "out/release/" the loop above leaves "out/release", so the parent is "out/", the base
  // "release", and the name tried "out/.release.cut-" and six random characters. A bare "release"
  // gets the parent "." and a backslash.
  const std::string parent = separator == std::string::npos ? "." : path.substr(0, separator + 1);
  const std::string base = separator == std::string::npos ? path : path.substr(separator + 1);
  for (int attempt = 0;; ++attempt) {
    const std::string name =
        parent + (IsSeparator(parent.back()) ? "" : "\\") + "." + base + ".cut-" + RandomLetters(6);
    if (::CreateDirectoryW(ExtendedPath(name).c_str(), nullptr)) return name;
    if (::GetLastError() != ERROR_ALREADY_EXISTS || attempt == kNameAttempts) {
      throw LastError("Cannot create a folder beside", folder);
    }
  }
}

bool IsMissing(const std::string& path) {
  if (::GetFileAttributesW(ExtendedPath(path).c_str()) != INVALID_FILE_ATTRIBUTES) return false;
  const DWORD code = ::GetLastError();
  return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
}

// A folder made with CreateDirectoryW takes its parent's permissions, as
// any new folder there does.
int MoveFolderIn(const std::string& staging, const std::string& folder) {
  // Without MOVEFILE_REPLACE_EXISTING the move fails when `folder` already exists, rather than
  // replacing it.
  return Done(::MoveFileExW(ExtendedPath(staging).c_str(), ExtendedPath(folder).c_str(),
                            MOVEFILE_WRITE_THROUGH));
}

int Move(const std::string& from, const std::string& to) {
  return Done(::MoveFileExW(ExtendedPath(from).c_str(), ExtendedPath(to).c_str(),
                            MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH));
}

int Remove(const std::string& path) { return Done(::DeleteFileW(ExtendedPath(path).c_str())); }

// A file's permissions on Windows are its folder's, which the replacing
// file shares: nothing to give it.
int Keep(const std::string& target, const std::string& kept, const std::string&, bool& existed) {
  const DWORD old = ::GetFileAttributesW(ExtendedPath(target).c_str());
  if (old == INVALID_FILE_ATTRIBUTES) {
    const DWORD code = ::GetLastError();
    // No old file counts as success. `existed` is left as the caller set it, since false is never
    // written here.
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ? 0
                                                                        : static_cast<int>(code);
  }
  if (old & FILE_ATTRIBUTE_DIRECTORY) return static_cast<int>(kErrorDirectoryNotSupported);
  // Set before the link is tried, so it can be true even when an error number is returned.
  existed = true;
  return Done(::CreateHardLinkW(ExtendedPath(kept).c_str(), ExtendedPath(target).c_str(), nullptr));
}

Error Failure(int number, const std::string& what, const std::string& path) {
  ::SetLastError(static_cast<DWORD>(number));
  return LastError(what, path);
}

std::string Words(int number) { return SystemErrorText(static_cast<unsigned long>(number)); }

}  // namespace quillark::dat::staging
