#include "datafiles/windows1252.h"

#include <cstdint>
#include <cstring>
#include <iterator>

namespace quillark {
namespace {

// The characters of bytes 0x80..0x9F; every other byte is the Latin-1
// character of its number. The five bytes the code page leaves undefined
// keep the C1 control of their own number.
constexpr char16_t kHighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80..87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88..8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90..97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98..9F
};

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The byte of character `c`, or nothing when the code page has none.
std::optional<uint8_t> ByteOf(char32_t c) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<uint8_t>(c);
  for (size_t i = 0; i < std::size(kHighControls); ++i) {
    if (kHighControls[i] == c) return static_cast<uint8_t>(0x80 + i);
  }
  return std::nullopt;
}

// The next character of `utf8` at `i`, advancing `i`; nothing for a
// malformed, overlong or surrogate sequence.
std::optional<char32_t> NextCharacter(std::string_view utf8, size_t& i) {
  const auto lead = static_cast<uint8_t>(utf8[i++]);
  if (lead < 0x80) return lead;
  size_t extra = 0;
  char32_t c = 0;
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
  for (size_t k = 0; k < extra; ++k, ++i) {
    if (i >= utf8.size()) return std::nullopt;
    const auto next = static_cast<uint8_t>(utf8[i]);
    if ((next & 0xC0) != 0x80) return std::nullopt;
    c = (c << 6) | (next & 0x3F);
  }
  if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
  return c;
}

}  // namespace

std::string DecodeWindows1252(std::string_view bytes) {
  // Release texts are nearly all ASCII, which is the same in both forms:
  // such a text is copied whole, and only what follows the first high byte
  // is decoded byte by byte.
  size_t ascii = 0;
  // Eight bytes at a time while none has its high bit set.
  while (ascii + 8 <= bytes.size()) {
    uint64_t eight;
    std::memcpy(&eight, bytes.data() + ascii, 8);
    if ((eight & 0x8080808080808080ULL) != 0) break;
    ascii += 8;
  }
  while (ascii < bytes.size() && static_cast<uint8_t>(bytes[ascii]) < 0x80) ++ascii;
  if (ascii == bytes.size()) return std::string(bytes);
  std::string out;
  // At most three UTF-8 bytes for each byte past the ASCII start.
  out.reserve(ascii + 3 * (bytes.size() - ascii));
  out.append(bytes.data(), ascii);
  for (const char b : bytes.substr(ascii)) {
    const auto byte = static_cast<uint8_t>(b);
    if (byte >= 0x80 && byte < 0xA0) {
      AppendUtf8(out, kHighControls[byte - 0x80]);
    } else {
      AppendUtf8(out, byte);
    }
  }
  return out;
}

std::optional<std::string> EncodeWindows1252(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  size_t i = 0;
  while (i < utf8.size()) {
    const std::optional<char32_t> c = NextCharacter(utf8, i);
    if (!c) return std::nullopt;
    const std::optional<uint8_t> byte = ByteOf(*c);
    if (!byte) return std::nullopt;
    out += static_cast<char>(*byte);
  }
  return out;
}

}  // namespace quillark
