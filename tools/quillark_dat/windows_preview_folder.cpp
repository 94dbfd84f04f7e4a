/*
 * Gives the preview its Windows file work: a fresh folder under the temporary folder, files linked
 * or copied into it, and the listing, measuring and removal of what is there. Paths come in as
 * UTF-8 and pass through ExtendedPath before each Windows call. Creating, linking and listing
 * throw on failure, while the size, room and removal calls answer with a value instead. RemoveTree
 * builds on FolderEntries and turns its exception into false.
 */
#include <windows.h>

#include "base/error.h"
#include "base/windows_text.h"
#include "shell/progress_under_test.h"
#include "shell/windows_file_system.h"
#include "shell/windows_handle.h"
#include "tools/quillark_dat/preview_folder.h"
#include "tools/quillark_dat/windows_names.h"

namespace quillark::dat {

std::string NewPrivateFolder() {
  wchar_t temporary[MAX_PATH + 1];
  const DWORD n = ::GetTempPathW(MAX_PATH + 1, temporary);
  // A count above MAX_PATH is the buffer size Windows wanted, with no path stored, so `temporary`
  // must not be read then.
  if (n == 0 || n > MAX_PATH) throw LastError("Cannot find", "the temporary folder");
  std::string folder = Utf8FromUtf16(std::wstring(temporary, n));
  // The separator is put back with the name below; dropping it here avoids a doubled one.
  if (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
  // The folder inherits the temporary folder's permissions, which on
  // Windows are the user's own.
  for (int attempt = 0;; ++attempt) {
    std::string name = folder + "\\quillark-preview-";
    name += RandomLetters(6);
    if (::CreateDirectoryW(ExtendedPath(name).c_str(), nullptr)) return name;
    if (::GetLastError() != ERROR_ALREADY_EXISTS || attempt == kNameAttempts) {
      throw LastError("Cannot create", name);
    }
  }
}

void LinkFile(const std::string& target, const std::string& link) {
  const std::wstring from = ExtendedPath(target);
  const std::wstring to = ExtendedPath(link);
  if (::CreateHardLinkW(to.c_str(), from.c_str(), nullptr)) return;
  // Another volume, or a file system without hard links: a copy reads the
  // same; the report names the file itself.
  const DWORD code = ::GetLastError();
  // TRUE makes the copy fail when `link` exists, as the hard link would, so neither way overwrites
  // a file.
  if ((code == ERROR_NOT_SAME_DEVICE || code == ERROR_INVALID_FUNCTION ||
       code == ERROR_NOT_SUPPORTED) &&
      ::CopyFileW(from.c_str(), to.c_str(), TRUE)) {
    return;
  }
  // When a copy was tried, its error is the one reported; the link's error is restored only if
  // none is set.
  if (::GetLastError() == ERROR_SUCCESS) ::SetLastError(code);
  throw LastError("Cannot link", link);
}

void DeleteQuietly(const std::string& path) { ::DeleteFileW(ExtendedPath(path).c_str()); }

std::optional<uint64_t> FreeRoom(const std::string& folder) {
  ULARGE_INTEGER available;
  // The first figure is the room open to the calling user, which a quota can make smaller than the
  // volume's free space.
  if (!::GetDiskFreeSpaceExW(ExtendedPath(folder + "\\").c_str(), &available, nullptr, nullptr)) {
    return std::nullopt;
  }
  return available.QuadPart;
}

bool IsNoRoomNumber(int number) {
  return number == ERROR_DISK_FULL || number == ERROR_HANDLE_DISK_FULL;
}

Error NoRoomError(const std::string& what, const std::string& path) {
  ::SetLastError(ERROR_DISK_FULL);
  return LastError(what, path);
}

namespace {

// Shows nothing and answers true to every message, so code that asks through a Desktop goes on
// without a person.
class QuietDesktop : public Desktop {
 public:
  bool ShowMessage(const std::string&, const std::string&, Buttons) override { return true; }
  void SetPointer(PointerShape) override {}
};

}  // namespace

std::unique_ptr<Desktop> NewProgressTerminal() {
  return WithProgressUnderTest(std::make_unique<QuietDesktop>());
}

std::string Absolute(const std::string& path) {
  // The extended-length form is absolute and resolved; the prefix goes.
  std::string text = Utf8FromUtf16(ExtendedPath(path));
  // "\\?\UNC\server\share" loses its first 8 characters and gets two backslashes back:
  // "\\server\share".
  if (text.starts_with("\\\\?\\UNC\\")) {
    text = "\\\\" + text.substr(8);
  } else if (text.starts_with("\\\\?\\")) {
    text = text.substr(4);
  }
  // "C:\" has 3 characters and keeps its backslash, because "C:" alone means the current folder of
  // that drive.
  if (text.size() > 3 && text.back() == '\\') text.pop_back();
  return text;
}

uint64_t FileSize(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  // A file that cannot be examined counts as 0 bytes, the same as an empty one.
  if (!::GetFileAttributesExW(ExtendedPath(path).c_str(), GetFileExInfoStandard, &data)) return 0;
  return (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

bool IsFolder(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesW(ExtendedPath(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::vector<std::string> FolderEntries(const std::string& folder) {
  std::vector<std::string> names;
  WIN32_FIND_DATAW found;
  FindHandle search(::FindFirstFileExW(ExtendedPath(folder + "\\*").c_str(), FindExInfoBasic,
                                       &found, FindExSearchNameMatch, nullptr, 0));
  if (!search.valid()) throw LastError("Cannot read the folder", folder);
  // The opening call has already filled `found`, so the first entry is handled before
  // FindNextFileW is asked for another.
  do {
    const std::wstring name = found.cFileName;
    if (name != L"." && name != L"..") names.push_back(Utf8FromUtf16(name));
  } while (::FindNextFileW(search.get(), &found));
  // The loop also ends on a real failure; only ERROR_NO_MORE_FILES means the list is whole.
  if (::GetLastError() != ERROR_NO_MORE_FILES) throw LastError("Cannot read the folder", folder);
  return names;
}

// True when nothing is left at `path`, which includes a path that was missing from the start. One
// entry's failure does not stop the removal of the others.
bool RemoveTree(const std::string& path) {
  const std::wstring wide = ExtendedPath(path);
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD code = ::GetLastError();
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
  }
  // A link to a folder goes itself; what it leads to stays.
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    bool removed = true;
    try {
      for (const std::string& name : FolderEntries(path)) {
        // The recursive call stands first so that `&&` cannot skip it after an earlier entry has
        // failed.
        removed = RemoveTree(path + "\\" + name) && removed;
      }
    } catch (const Error&) {
      return false;
    }
    return ::RemoveDirectoryW(wide.c_str()) && removed;
  }
  // DeleteFileW refuses a read-only file, so the attribute is cleared first.
  if (attributes & FILE_ATTRIBUTE_READONLY) {
    ::SetFileAttributesW(wide.c_str(), attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
  }
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return ::RemoveDirectoryW(wide.c_str());
  return ::DeleteFileW(wide.c_str());
}

}  // namespace quillark::dat
