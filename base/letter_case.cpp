#include "base/letter_case.h"

#include <cstddef>
#include <cstdint>
#include <optional>

#include "base/utf8.h"

namespace quillark {
namespace {

// The next character of `text` from `at`, advancing `at`. A byte that does
// not begin a well-formed UTF-8 sequence stands for itself, set apart from
// every character so that it only ever matches the same byte.
char32_t Next(std::string_view text, size_t& at) {
  const auto byte = static_cast<uint8_t>(text[at]);
  const std::optional<char32_t> c = DecodeUtf8(text, at);
  return c ? *c : 0x110000 + byte;
}

char32_t Small(char32_t c) {
  if (c >= 'A' && c <= 'Z') return c + ('a' - 'A');
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 0x20;
  switch (c) {
    case 0x160:  // Š
    case 0x152:  // Œ
    case 0x17D:  // Ž
      return c + 1;
    case 0x178:  // Ÿ
      return 0xFF;
    default:
      return c;
  }
}

}  // namespace

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  size_t i = 0;
  size_t j = 0;
  while (i < a.size() && j < b.size()) {
    if (Small(Next(a, i)) != Small(Next(b, j))) return false;
  }
  return i == a.size() && j == b.size();
}

}  // namespace quillark
