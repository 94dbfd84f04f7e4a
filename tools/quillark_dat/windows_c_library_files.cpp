// The C library's file-naming calls that the tool's libraries reach,
// defined here over the wide calls with the extended-length path: CLI11
// (built without std::filesystem) asks stat() whether a configuration file
// is there, and libstdc++'s file streams, linked in by CLI11's reading of
// one and by std::ios::sync_with_stdio, open with fopen64() and _wfopen().
// The C library's own take no path past 260 characters. This object is
// linked ahead of the C library, so its definitions are the ones the
// program has and the C library's are never linked in: the program
// imports no call that names a file by a limited path
// (scripts/windows_imports_test.py, ctest windows_imports).
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>

#include "base/windows_text.h"

namespace {

int ErrnoOf(DWORD code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    default:
      return EINVAL;
  }
}

// fopen()'s `mode` ("r", "w", "a", each with "+", "b", "t" or "x") on the
// file at `path`, UTF-8 as the tool's paths are. The file is shared for
// reading and writing, as the C library's fopen() shares it.
FILE* OpenFile(const std::string& path, const std::string& mode) {
  DWORD access = 0;
  DWORD disposition = 0;
  int flags = 0;
  switch (mode.empty() ? '\0' : mode[0]) {
    case 'r':
      access = GENERIC_READ;
      disposition = OPEN_EXISTING;
      flags = _O_RDONLY;
      break;
    case 'w':
      access = GENERIC_WRITE;
      disposition = CREATE_ALWAYS;
      flags = _O_WRONLY;
      break;
    case 'a':
      access = GENERIC_WRITE;
      disposition = OPEN_ALWAYS;
      flags = _O_WRONLY | _O_APPEND;
      break;
    default:
      errno = EINVAL;
      return nullptr;
  }
  flags |= _O_TEXT;
  for (const char c : mode.substr(1)) {
    if (c == '+') {
      access = GENERIC_READ | GENERIC_WRITE;
      flags = (flags & ~(_O_RDONLY | _O_WRONLY)) | _O_RDWR;
    } else if (c == 'b') {
      flags = (flags & ~_O_TEXT) | _O_BINARY;
    } else if (c == 'x') {
      disposition = CREATE_NEW;
    }
  }
  const HANDLE handle = ::CreateFileW(quillark::ExtendedPath(path).c_str(), access,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, disposition,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    errno = ErrnoOf(::GetLastError());
    return nullptr;
  }
  // From here the descriptor, then the stream, owns the handle.
  const int descriptor = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), flags);
  if (descriptor == -1) {
    ::CloseHandle(handle);
    return nullptr;
  }
  FILE* const file = ::_fdopen(descriptor, mode.c_str());
  if (file == nullptr) ::_close(descriptor);
  return file;
}

FILE* __cdecl OpenWideFile(const wchar_t* path, const wchar_t* mode) {
  return OpenFile(quillark::Utf8FromUtf16(path), quillark::Utf8FromUtf16(mode));
}

}  // namespace

extern "C" {

int __cdecl stat(const char* path, struct stat* status) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!::GetFileAttributesExW(quillark::ExtendedPath(path).c_str(), GetFileExInfoStandard, &data)) {
    errno = ErrnoOf(::GetLastError());
    return -1;
  }
  *status = {};
  const bool folder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  status->st_mode = static_cast<unsigned short>(
      (folder ? _S_IFDIR : _S_IFREG) | _S_IREAD |
      ((data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) ? 0 : _S_IWRITE));
  status->st_nlink = 1;
  status->st_size = static_cast<_off_t>(data.nFileSizeLow);
  return 0;
}

FILE* __cdecl fopen64(const char* path, const char* mode) { return OpenFile(path, mode); }

// What libstdc++'s calls of _wfopen(), declared to be imported, call
// through.
FILE*(__cdecl* __imp__wfopen)(const wchar_t*, const wchar_t*) = &OpenWideFile;

}  // extern "C"
