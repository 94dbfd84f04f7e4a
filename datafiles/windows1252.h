// Windows-1252, the code page of the texts in release data files, in both
// directions, from one table.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quillark {

// Decodes Windows-1252 bytes to UTF-8, mapping the five bytes the code page
// leaves undefined (0x81 0x8D 0x8F 0x90 0x9D) to the C1 controls of the same
// number, as the home platform's conversion does.
std::string DecodeWindows1252(std::string_view bytes);
// The same into `out`, replacing what it held and keeping its buffer where
// the text fits in it.
void DecodeWindows1252(std::string_view bytes, std::string& out);

// Encodes UTF-8 as Windows-1252; nothing when a character has no byte in the
// code page or the input is not valid UTF-8. The inverse of
// `DecodeWindows1252`.
std::optional<std::string> EncodeWindows1252(std::string_view utf8);

}  // namespace quillark
