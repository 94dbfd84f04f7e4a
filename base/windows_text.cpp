/*
 * Converts text between UTF-8 and UTF-16, words Windows error codes and prepares paths for the
 * wide calls. Error codes go first to the shared failure kinds, and only a code without one is put
 * to the system. Both the system's message and the paths pass through the two converters.
 */
#include "base/windows_text.h"

#include <windows.h>

#include <optional>

#include "base/failure_words.h"

namespace quillark {

std::wstring Utf16FromUtf8(const std::string& text) {
  // The conversion call treats a length of zero as an error, so empty text is answered here.
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  // With no output buffer the call only returns the length needed. As the input length is given,
  // no terminator is counted.
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
  std::wstring wide(static_cast<size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), n);
  return wide;
}

std::string Utf8FromUtf16(const std::wstring& text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, narrow.data(), n, nullptr, nullptr);
  return narrow;
}

namespace {

std::optional<Failure> FailureOfSystemCode(unsigned long code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
      return Failure::kNoSuchFile;
    case ERROR_ACCESS_DENIED:
      return Failure::kPermissionDenied;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return Failure::kFileExists;
    case ERROR_DIRECTORY:
      return Failure::kNotAFolder;
    case kErrorDirectoryNotSupported:
      return Failure::kIsAFolder;
    case ERROR_DIR_NOT_EMPTY:
      return Failure::kFolderNotEmpty;
    case ERROR_FILENAME_EXCED_RANGE:
      return Failure::kNameTooLong;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return Failure::kNoSpace;
    case ERROR_WRITE_PROTECT:
      return Failure::kReadOnly;
    case ERROR_CRC:
    case ERROR_READ_FAULT:
    case ERROR_WRITE_FAULT:
    case ERROR_GEN_FAILURE:
    case ERROR_IO_DEVICE:
      return Failure::kInputOutput;
    case ERROR_NOT_SAME_DEVICE:
      return Failure::kCrossDevice;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return Failure::kOutOfMemory;
    case ERROR_TOO_MANY_OPEN_FILES:
      return Failure::kTooManyOpenFiles;
    default:
      return std::nullopt;
  }
}

}  // namespace

std::string SystemErrorText(unsigned long code) {
  if (const std::optional<Failure> failure = FailureOfSystemCode(code)) {
    return FailureWords(*failure);
  }
  wchar_t* buffer = nullptr;
  // With ALLOCATE_BUFFER the system stores a pointer to its own buffer through this argument,
  // hence the cast; LocalFree must release it. IGNORE_INSERTS leaves placeholders such as %1
  // alone, since no arguments are passed.
  const DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<wchar_t*>(&buffer),
      0, nullptr);
  std::wstring text = n > 0 ? std::wstring(buffer, n) : std::wstring();
  if (buffer != nullptr) ::LocalFree(buffer);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ' ||
                           text.back() == L'.')) {
    text.pop_back();
  }
  if (text.empty()) return "error " + std::to_string(code);
  return Utf8FromUtf16(text);
}

std::wstring ExtendedPath(const std::string& path) {
  std::wstring wide = Utf16FromUtf8(path);
  for (wchar_t& c : wide) {
    if (c == L'/') c = L'\\';
  }
  // Tested after the slashes are turned, so "//?/C:/a" is recognised as well.
  if (wide.rfind(L"\\\\?\\", 0) == 0) return wide;
  // GetFullPathNameW makes the path absolute and resolves "." and "..",
  // which an extended-length path would take literally.
  std::wstring full(wide.size() + MAX_PATH, L'\0');
  for (;;) {
    const DWORD n =
        ::GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (n == 0) return wide;
    // On success n excludes the terminator and is below the buffer size. When the buffer is too
    // small, n is the size needed with the terminator, so the loop enlarges it and asks again.
    if (n < full.size()) {
      full.resize(n);
      break;
    }
    full.resize(n + 1);
  }
  // A network path swaps its two leading backslashes for the UNC prefix: "\\server\share\a"
  // becomes "\\?\UNC\server\share\a".
  if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

}  // namespace quillark
