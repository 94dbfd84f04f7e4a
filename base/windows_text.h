// Text and paths at the border of Windows: the updater's texts and paths
// are UTF-8, the wide calls of Windows take and give UTF-16. Built for
// Windows only.
#pragma once

#include <string>

namespace quillark {

// ERROR_DIRECTORY_NOT_SUPPORTED, which mingw-w64's headers lack: a folder
// where a file was wanted, in the words "Is a directory".
inline constexpr unsigned long kErrorDirectoryNotSupported = 336;

// `text` (UTF-8) as UTF-16. A byte that is no part of a UTF-8 sequence
// becomes U+FFFD, so that every text can be shown.
std::wstring Utf16FromUtf8(const std::string& text);

// `text` (UTF-16) as UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Utf8FromUtf16(const std::wstring& text);

// The words for the error code `code` (a GetLastError value): the words
// every platform uses for its kind of failure (base/failure_words.h) where
// it has one, else the system's description in one line, without the
// trailing period and line break Windows adds; "error N" when the system
// has none.
std::string SystemErrorText(unsigned long code);

// `path` (UTF-8, either separator) as the absolute extended-length path
// that the wide calls of Windows take, "\\?\C:\..." or "\\?\UNC\...", so
// that a path of any length works; "." and ".." are resolved first. A path
// already in that form is taken as it is.
std::wstring ExtendedPath(const std::string& path);

}  // namespace quillark
