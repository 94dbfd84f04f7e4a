// UTF-8, the system's text form: one decoder, one encoder and one counter
// of characters, for every part that looks inside a text.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quillark {

// Decodes the character of `text` that begins at `at` (which must be before
// its end) and advances `at` past it. Nothing for a byte that does not begin
// a well-formed sequence: a stray continuation byte, a lead byte whose
// sequence is cut short or broken, an overlong form, a surrogate or a value
// past U+10FFFF; `at` then advances by that one byte, so that a caller can
// take it as standing for itself and go on.
std::optional<char32_t> DecodeUtf8(std::string_view text, size_t& at);

// Appends the UTF-8 form of `c`, which must be a Unicode scalar value.
void AppendUtf8(std::string& out, char32_t c);
// The same written at `at`, which has room for it (at most kMaxUtf8Bytes,
// three below U+10000); gives the end of what it wrote.
inline constexpr size_t kMaxUtf8Bytes = 4;
char* PutUtf8(char* at, char32_t c);

// The number of characters of the well-formed UTF-8 `text`: its bytes that
// are not continuation bytes.
size_t CountUtf8Characters(std::string_view text);

}  // namespace quillark
