#include <windows.h>

#include "base/windows_text.h"
#include "database/internal/database_file.h"

namespace quillark::engine_detail {
namespace {

// The handle the check opens, closed when the check ends however it ends.
struct FileHandle {
  HANDLE handle;
  ~FileHandle() {
    if (handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
  }
};

}  // namespace

DatabaseFileStatus ExamineDatabaseFile(const std::string& path) {
  // Opened for no access, whoever holds it, to read what it is: the file a
  // link leads to, as stat() reads it on POSIX.
  const FileHandle file{::CreateFileW(ExtendedPath(path).c_str(), 0,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)};
  BY_HANDLE_FILE_INFORMATION status;
  if (file.handle == INVALID_HANDLE_VALUE || !::GetFileInformationByHandle(file.handle, &status)) {
    return {SystemErrorText(::GetLastError())};
  }
  return {"",
          ::GetFileType(file.handle) == FILE_TYPE_DISK &&
              (status.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0,
          (static_cast<uint64_t>(status.nFileSizeHigh) << 32) | status.nFileSizeLow};
}

std::string SqliteFileName(const std::string& path) { return Utf8FromUtf16(ExtendedPath(path)); }

// SQLite's Windows VFS for names longer than MAX_PATH: the same VFS with
// room for the longest name the system takes.
const char* SqliteVfs() { return "win32-longpath"; }

}  // namespace quillark::engine_detail
