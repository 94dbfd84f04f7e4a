// Text at the border of Windows: the updater's texts are UTF-8, the wide
// calls of Windows take and give UTF-16.
#pragma once

#include <string>

namespace quillark {

// `text` (UTF-8) as UTF-16. A byte that is no part of a UTF-8 sequence
// becomes U+FFFD, so that every text can be shown.
std::wstring Utf16FromUtf8(const std::string& text);

// `text` (UTF-16) as UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Utf8FromUtf16(const std::wstring& text);

// The system's description of the error code `code` (a GetLastError
// value), in one line, without the trailing period and line break Windows
// adds; "error N" when the system has none.
std::string SystemErrorText(unsigned long code);

}  // namespace quillark
