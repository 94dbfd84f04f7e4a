#include <windows.h>

#include <cstring>

#include "base/windows_text.h"
#include "shell/windows_handle.h"
#include "tools/quillark_dat/guarded_folder.h"

namespace quillark::dat {
namespace {

// `name` below `folder`, as the wide calls take it.
std::wstring EntryPath(const std::string& folder, const std::string& name) {
  return ExtendedPath(folder + "\\" + name);
}

}  // namespace

// The folder is held open, and its entries' moves and deletions are not
// refused: only its own rename or removal is, while the guard looks.
struct GuardedFolder::Open {
  explicit Open(std::string path)
      : folder(std::move(path)),
        handle(::CreateFileW(ExtendedPath(folder.empty() ? "." : folder).c_str(), 0,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS, nullptr)) {
    if (handle.valid() && !::GetFileInformationByHandle(handle.get(), &info)) {
      ::CloseHandle(handle.Release());
    }
  }
  std::string folder;
  Handle handle;
  BY_HANDLE_FILE_INFORMATION info{};
};

GuardedFolder::GuardedFolder(const std::string& folder) : open_(std::make_unique<Open>(folder)) {}

GuardedFolder::~GuardedFolder() = default;

bool GuardedFolder::opened() const { return open_->handle.valid(); }

bool GuardedFolder::SameAs(const GuardedFolder& other) const {
  const BY_HANDLE_FILE_INFORMATION& a = open_->info;
  const BY_HANDLE_FILE_INFORMATION& b = other.open_->info;
  return opened() && other.opened() && a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
         a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
}

std::optional<GuardedEntry> GuardedFolder::Entry(const std::string& name) const {
  if (!opened()) return std::nullopt;
  // No access asked for: the entry's information alone, whoever has it open.
  Handle handle(::CreateFileW(EntryPath(open_->folder, name).c_str(), 0,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  BY_HANDLE_FILE_INFORMATION info;
  if (!handle.valid() || !::GetFileInformationByHandle(handle.get(), &info)) return std::nullopt;
  return GuardedEntry{info.dwVolumeSerialNumber,
                      (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow,
                      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0,
                      (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow};
}

bool GuardedFolder::IsSqliteDatabase(const std::string& name) const {
  static constexpr char kMagic[] = "SQLite format 3";  // with its NUL: 16 bytes
  // A database that SQLite has open is still read: it shares reading and
  // writing.
  Handle handle(::CreateFileW(EntryPath(open_->folder, name).c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!handle.valid()) return false;
  char head[sizeof kMagic];
  DWORD got = 0;
  while (got < sizeof head) {
    DWORD n = 0;
    if (!::ReadFile(handle.get(), head + got, sizeof head - got, &n, nullptr) || n == 0) break;
    got += n;
  }
  return got == sizeof head && std::memcmp(head, kMagic, sizeof head) == 0;
}

std::string GuardedFolder::PathOf(const std::string& name) const {
  return open_->folder + "\\" + name;
}

std::pair<std::string, std::string> FolderAndName(const std::string& path) {
  const size_t separator = path.find_last_of("/\\");
  if (separator == std::string::npos) {
    // "C:name" is a name in the drive's working folder.
    if (path.size() > 2 && path[1] == ':') return {path.substr(0, 2) + ".", path.substr(2)};
    return {".", path};
  }
  return {separator == 0 ? path.substr(0, 1) : path.substr(0, separator),
          path.substr(separator + 1)};
}

}  // namespace quillark::dat
