#include "shell/windows_file_system.h"

#include <windows.h>
// <windows.h> names DeleteFileW and MoveFileW after the methods' names.
#undef DeleteFile
#undef MoveFile

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/windows_text.h"
#include "shell/file_system_words.h"
#include "shell/windows_handle.h"

namespace quillark {
namespace {

using namespace file_system_words;

// Windows keeps the last write in 100-nanosecond steps since 1601; the
// change time is not among this information, so it stays 0.
FileIdentity IdentityOf(const BY_HANDLE_FILE_INFORMATION& info) {
  const uint64_t written = (static_cast<uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
                           info.ftLastWriteTime.dwLowDateTime;
  constexpr uint64_t k1601To1970 = 116444736000000000ULL;
  return {info.dwVolumeSerialNumber,
          (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow,
          (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow,
          (static_cast<int64_t>(written) - static_cast<int64_t>(k1601To1970)) * 100, 0};
}

bool IsAbsence(DWORD code) { return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND; }

// A name that FindFirstFileExW would take as a pattern, or as more than
// one component, names no single entry.
bool IsPlainName(const std::string& name) {
  return !name.empty() && name.find_first_of("*?\\/") == std::string::npos;
}

class WindowsSequentialFile : public SequentialFile {
 public:
  WindowsSequentialFile(HANDLE handle, std::string path, uint64_t size)
      : handle_(handle), path_(std::move(path)), size_(size) {}

  FileIdentity Identity() override {
    BY_HANDLE_FILE_INFORMATION info;
    if (!::GetFileInformationByHandle(handle_.get(), &info)) throw LastError(kCannotExamine, path_);
    return IdentityOf(info);
  }

  size_t Read(char* buffer, size_t n) override {
    const DWORD wanted = n > 0x40000000 ? 0x40000000 : static_cast<DWORD>(n);
    DWORD got = 0;
    if (!::ReadFile(handle_.get(), buffer, wanted, &got, nullptr)) {
      throw LastError(kCannotRead, path_);
    }
    return got;
  }

  uint64_t Size() const override { return size_; }

 private:
  Handle handle_;
  std::string path_;
  uint64_t size_;
};

class LockFile : public FolderLock {
 public:
  explicit LockFile(HANDLE handle) : handle_(handle) {}

 private:
  Handle handle_;
};

// True when Windows takes `a` and `b` for one name: equal once upper-cased
// by the system's own table, as the file system compares names.
bool SameNameToWindows(const std::wstring& a, const std::wstring& b) {
  return ::CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// `path` without its extended-length prefix: the form the updater shows
// and keeps, which every call makes extended again.
std::wstring PlainPath(const std::wstring& path) {
  if (path.rfind(L"\\\\?\\UNC\\", 0) == 0) return L"\\\\" + path.substr(8);
  if (path.rfind(L"\\\\?\\", 0) == 0) return path.substr(4);
  return path;
}

}  // namespace

// As with errno on POSIX, a path that names nothing, or the wrong kind of
// thing, is the call's content; every other code (access, sharing, I/O,
// space) is the platform's.
Error LastError(const std::string& what, const std::string& path) {
  const DWORD code = ::GetLastError();
  Cause cause = Cause::kEnvironment;
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_DIRECTORY:
    case ERROR_DIR_NOT_EMPTY:
    case ERROR_NOT_SAME_DEVICE:
    case ERROR_FILENAME_EXCED_RANGE:
      cause = Cause::kContent;
      break;
    default:
      break;
  }
  return Error::FileSystem(static_cast<int>(code),
                           what + " \"" + path + "\": " + SystemErrorText(code), cause);
}

std::string WindowsFileSystem::ApplicationFolder() {
  std::wstring exe(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, exe.data(), static_cast<DWORD>(exe.size()));
    if (n == 0) throw LastError(kCannotFindProgramFolder, "GetModuleFileNameW");
    if (n < exe.size()) {
      exe.resize(n);
      break;
    }
    exe.resize(exe.size() * 2);
  }
  exe = PlainPath(exe);
  return Utf8FromUtf16(exe.substr(0, exe.find_last_of(L"\\/")));
}

std::vector<std::string> WindowsFileSystem::MatchingEntries(const std::string& folder,
                                                            const std::string& name) {
  if (!IsPlainName(name)) return {};
  // Every entry is looked at rather than the name looked up: a lookup
  // gives one entry, and may find it by its short 8.3 name.
  const std::wstring wanted = Utf16FromUtf8(name);
  WIN32_FIND_DATAW found;
  const FindHandle search(::FindFirstFileExW(ExtendedPath(folder + "\\*").c_str(), FindExInfoBasic,
                                             &found, FindExSearchNameMatch, nullptr, 0));
  if (!search.valid()) {
    if (IsAbsence(::GetLastError())) return {};
    throw LastError(kCannotReadFolder, folder);
  }
  std::vector<std::string> matches;
  do {
    const std::wstring entry = found.cFileName;
    if (entry == wanted) return {name};
    if (SameNameToWindows(entry, wanted)) matches.push_back(Utf8FromUtf16(entry));
  } while (::FindNextFileW(search.get(), &found));
  const DWORD ended = ::GetLastError();
  if (ended != ERROR_NO_MORE_FILES) {
    ::SetLastError(ended);
    throw LastError(kCannotReadFolder, folder);
  }
  std::sort(matches.begin(), matches.end());
  return matches;
}

bool WindowsFileSystem::IsOrdinaryFile(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesW(ExtendedPath(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    if (IsAbsence(::GetLastError())) return false;
    throw LastError(kCannotExamine, path);
  }
  return (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                        FILE_ATTRIBUTE_DEVICE)) == 0;
}

std::unique_ptr<SequentialFile> WindowsFileSystem::OpenSequential(const std::string& path) {
  const HANDLE opened =
      ::CreateFileW(ExtendedPath(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (opened == INVALID_HANDLE_VALUE) {
    if (::GetLastError() == ERROR_SHARING_VIOLATION) {
      throw FileStillBeingWritten(path);
    }
    throw LastError(kCannotOpen, path);
  }
  Handle handle(opened);
  BY_HANDLE_FILE_INFORMATION info;
  if (::GetFileType(opened) != FILE_TYPE_DISK || !::GetFileInformationByHandle(opened, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    throw NotAnOrdinaryFile(path, ERROR_FILE_NOT_FOUND);
  }
  return std::make_unique<WindowsSequentialFile>(handle.Release(), path, IdentityOf(info).size);
}

bool WindowsFileSystem::IsOpenForWriting(const std::string& path) {
  // Asking to read while letting others only read is refused while any
  // program has the file open for writing.
  Handle handle(::CreateFileW(ExtendedPath(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (handle.valid()) return false;
  const DWORD code = ::GetLastError();
  if (code == ERROR_SHARING_VIOLATION) return true;
  if (IsAbsence(code)) return false;
  throw LastError(kCannotExamine, path);
}

std::optional<FileIdentity> WindowsFileSystem::Identify(const std::string& path) {
  // No access asked for: the file's information alone, whoever has it open.
  Handle handle(::CreateFileW(ExtendedPath(path).c_str(), 0,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!handle.valid()) {
    const DWORD code = ::GetLastError();
    if (IsAbsence(code)) return std::nullopt;
    throw LastError(kCannotExamine, path);
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(handle.get(), &info)) throw LastError(kCannotExamine, path);
  return IdentityOf(info);
}

void WindowsFileSystem::DeleteFile(const std::string& path) {
  if (!::DeleteFileW(ExtendedPath(path).c_str())) throw LastError(kCannotDelete, path);
}

void WindowsFileSystem::MoveFile(const std::string& from, const std::string& to) {
  if (!::MoveFileExW(ExtendedPath(from).c_str(), ExtendedPath(to).c_str(),
                     MOVEFILE_WRITE_THROUGH)) {
    throw LastError(kCannotMove, from);
  }
}

std::unique_ptr<FolderLock> WindowsFileSystem::LockFolder(const std::string& folder) {
  const std::string path = folder + "\\quillark-update.lock";
  const std::wstring wide = ExtendedPath(path);
  // Every holder opens the file to be deleted on its last close and shares
  // that right, so the file lives only while the folder is locked. A holder
  // closing at this very moment refuses the open for a short while.
  for (int attempt = 0;; ++attempt) {
    const HANDLE opened =
        ::CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                      FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (opened == INVALID_HANDLE_VALUE) {
      const DWORD code = ::GetLastError();
      if ((code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION) && attempt < 50) {
        ::Sleep(20);
        continue;
      }
      throw LastError(kCannotLockFolder, folder);
    }
    Handle handle(opened);
    OVERLAPPED start = {};
    if (::LockFileEx(opened, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                     &start)) {
      return std::make_unique<LockFile>(handle.Release());
    }
    if (::GetLastError() == ERROR_LOCK_VIOLATION) return nullptr;
    throw LastError(kCannotLockFolder, folder);
  }
}

std::unique_ptr<FileSystem> NewWindowsFileSystem() { return std::make_unique<WindowsFileSystem>(); }

}  // namespace quillark
