#include "datafiles/windows1252.h"

#include <cstdint>
#include <cstring>
#include <iterator>

#include "base/utf8.h"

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

// The byte of character `c`, or nothing when the code page has none.
std::optional<uint8_t> ByteOf(char32_t c) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<uint8_t>(c);
  for (size_t i = 0; i < std::size(kHighControls); ++i) {
    if (kHighControls[i] == c) return static_cast<uint8_t>(0x80 + i);
  }
  return std::nullopt;
}

}  // namespace

std::string DecodeWindows1252(std::string_view bytes) {
  std::string out;
  DecodeWindows1252(bytes, out);
  return out;
}

void DecodeWindows1252(std::string_view bytes, std::string& out) {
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
  if (ascii == bytes.size()) {
    out.assign(bytes);
    return;
  }
  // Room for three UTF-8 bytes for each byte past the ASCII start (the
  // most any character of the code page takes), cut to what was written.
  out.resize(ascii + 3 * (bytes.size() - ascii));
  std::memcpy(out.data(), bytes.data(), ascii);
  char* at = out.data() + ascii;
  for (const char b : bytes.substr(ascii)) {
    const auto byte = static_cast<uint8_t>(b);
    if (byte < 0x80) {
      *at++ = b;
    } else {
      at = PutUtf8(at, byte < 0xA0 ? char32_t{kHighControls[byte - 0x80]} : char32_t{byte});
    }
  }
  out.resize(static_cast<size_t>(at - out.data()));
}

std::optional<std::string> EncodeWindows1252(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  size_t i = 0;
  while (i < utf8.size()) {
    const std::optional<char32_t> c = DecodeUtf8(utf8, i);
    if (!c) return std::nullopt;
    const std::optional<uint8_t> byte = ByteOf(*c);
    if (!byte) return std::nullopt;
    out += static_cast<char>(*byte);
  }
  return out;
}

}  // namespace quillark
