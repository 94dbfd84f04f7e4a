// Names compared without regard to letter case: as the home platform
// compares the names of tables and fields, for every letter Windows-1252
// can hold ("ÄTHER" and "äther" are one name), and for ASCII letters alone
// where only those fold (file names, SQL words).
#pragma once

#include <cstddef>
#include <string_view>

namespace quillark {

// True when the UTF-8 texts `a` and `b` are equal once each letter of
// Windows-1252 (A-Z, À-Þ but ×, Š, Œ, Ž, Ÿ) is taken in its small form.
// Other characters, and bytes that are not valid UTF-8, must match exactly.
bool EqualsIgnoringCase(std::string_view a, std::string_view b);

// `c` with A-Z taken as a-z; every other byte as it is.
constexpr char AsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
constexpr char AsciiUpper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// True when `a` and `b` are equal once their ASCII letters are folded.
constexpr bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

}  // namespace quillark
