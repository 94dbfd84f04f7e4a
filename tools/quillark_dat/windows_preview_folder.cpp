#include <windows.h>

#include <random>

#include "base/error.h"
#include "base/windows_text.h"
#include "shell/windows_file_system.h"
#include "tools/quillark_dat/preview_folder.h"

namespace quillark::dat {

std::string NewPrivateFolder() {
  wchar_t temporary[MAX_PATH + 1];
  const DWORD n = ::GetTempPathW(MAX_PATH + 1, temporary);
  if (n == 0 || n > MAX_PATH) throw LastError("Cannot find", "the temporary folder");
  std::string folder = Utf8FromUtf16(std::wstring(temporary, n));
  if (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device seed;
  std::mt19937 random(seed());
  std::uniform_int_distribution<size_t> letter(0, sizeof kLetters - 2);
  // The folder inherits the temporary folder's permissions, which on
  // Windows are the user's own.
  for (int attempt = 0;; ++attempt) {
    std::string name = folder + "\\quillark-preview-";
    for (int i = 0; i < 6; ++i) name += kLetters[letter(random)];
    if (::CreateDirectoryW(ExtendedPath(name).c_str(), nullptr)) return name;
    if (::GetLastError() != ERROR_ALREADY_EXISTS || attempt == 100) {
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
  if ((code == ERROR_NOT_SAME_DEVICE || code == ERROR_INVALID_FUNCTION ||
       code == ERROR_NOT_SUPPORTED) &&
      ::CopyFileW(from.c_str(), to.c_str(), TRUE)) {
    return;
  }
  if (::GetLastError() == ERROR_SUCCESS) ::SetLastError(code);
  throw LastError("Cannot link", link);
}

void DeleteQuietly(const std::string& path) { ::DeleteFileW(ExtendedPath(path).c_str()); }

std::optional<uint64_t> FreeRoom(const std::string& folder) {
  ULARGE_INTEGER available;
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

class QuietDesktop : public Desktop {
 public:
  bool ShowMessage(const std::string&, const std::string&, Buttons) override { return true; }
  void SetPointer(PointerShape) override {}
};

}  // namespace

std::unique_ptr<Desktop> NewProgressTerminal() { return std::make_unique<QuietDesktop>(); }

std::string ExtendedFormOf(const std::string& path) { return Utf8FromUtf16(ExtendedPath(path)); }

}  // namespace quillark::dat
