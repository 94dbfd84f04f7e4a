/*
 * Converts between UTF-8 bytes and code points, and counts characters without decoding them.
 * Decoding reports malformed input by an empty result, while encoding only asserts that its input
 * is valid.
 */
#include "base/utf8.h"

#include <cassert>
#include <cstdint>

namespace quillark {

std::optional<char32_t> DecodeUtf8(std::string_view text, size_t& at) {
  assert(at < text.size());
  // Steps past the lead byte before any check, so each failure return below leaves `at` exactly
  // one byte on.
  const size_t start = at++;
  const auto lead = static_cast<uint8_t>(text[start]);
  if (lead < 0x80) return lead;
  size_t extra = 0;
  char32_t c = 0;
  // The smallest value that needs this length: C0 80 decodes to 0, below 0x80, and is refused as
  // overlong.
  char32_t least = 0;
  if ((lead & 0xE0) == 0xC0) {
    extra = 1, c = lead & 0x1F, least = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2, c = lead & 0x0F, least = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3, c = lead & 0x07, least = 0x10000;
  } else {
    return std::nullopt;
  }
  if (text.size() - at < extra) return std::nullopt;
  for (size_t k = 0; k < extra; ++k) {
    const auto next = static_cast<uint8_t>(text[at + k]);
    if ((next & 0xC0) != 0x80) return std::nullopt;
    // Each continuation byte adds six bits: C3 A4 starts as 3 and becomes 0xC0 + 0x24 = 0xE4.
    c = (c << 6) | (next & 0x3F);
  }
  if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
  // Moved only once the whole sequence has passed.
  at += extra;
  return c;
}

char* PutUtf8(char* at, char32_t c) {
  assert(c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF));
  if (c < 0x80) {
    *at++ = static_cast<char>(c);
  } else if (c < 0x800) {
    *at++ = static_cast<char>(0xC0 | (c >> 6));
    *at++ = static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    *at++ = static_cast<char>(0xE0 | (c >> 12));
    *at++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *at++ = static_cast<char>(0x80 | (c & 0x3F));
  } else {
    *at++ = static_cast<char>(0xF0 | (c >> 18));
    *at++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    *at++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *at++ = static_cast<char>(0x80 | (c & 0x3F));
  }
  return at;
}

void AppendUtf8(std::string& out, char32_t c) {
  char bytes[kMaxUtf8Bytes];
  out.append(bytes, static_cast<size_t>(PutUtf8(bytes, c) - bytes));
}

size_t CountUtf8Characters(std::string_view text) {
  size_t count = 0;
  for (const char c : text) {
    if ((static_cast<uint8_t>(c) & 0xC0) != 0x80) ++count;
  }
  return count;
}

}  // namespace quillark
