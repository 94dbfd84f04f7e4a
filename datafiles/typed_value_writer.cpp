#include "datafiles/typed_value_writer.h"

#include <bit>

#include "shell/error.h"

namespace quillark {
namespace {

// The characters that bytes 0x80..0x9F stand for, other than the five C1
// controls that keep their own byte (see `DecodeWindows1252`).
struct HighByte {
  char32_t character;
  uint8_t byte;
};
constexpr HighByte kHighBytes[] = {
    {0x20AC, 0x80}, {0x201A, 0x82}, {0x0192, 0x83}, {0x201E, 0x84}, {0x2026, 0x85}, {0x2020, 0x86},
    {0x2021, 0x87}, {0x02C6, 0x88}, {0x2030, 0x89}, {0x0160, 0x8A}, {0x2039, 0x8B}, {0x0152, 0x8C},
    {0x017D, 0x8E}, {0x2018, 0x91}, {0x2019, 0x92}, {0x201C, 0x93}, {0x201D, 0x94}, {0x2022, 0x95},
    {0x2013, 0x96}, {0x2014, 0x97}, {0x02DC, 0x98}, {0x2122, 0x99}, {0x0161, 0x9A}, {0x203A, 0x9B},
    {0x0153, 0x9C}, {0x017E, 0x9E}, {0x0178, 0x9F},
};

std::optional<uint8_t> ByteOf(char32_t c) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<uint8_t>(c);
  if (c == 0x81 || c == 0x8D || c == 0x8F || c == 0x90 || c == 0x9D) {
    return static_cast<uint8_t>(c);
  }
  for (const HighByte& h : kHighBytes) {
    if (h.character == c) return h.byte;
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

void AppendLe(std::string& out, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) {
    out += static_cast<char>(v & 0xFF);
    v >>= 8;
  }
}

}  // namespace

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

void TypedValueWriter::WriteCount(int16_t count) {
  AppendLe(bytes_, static_cast<uint16_t>(count), 2);
}

void TypedValueWriter::WriteValue(const TypedValue& value) {
  const ValueKind kind = value.kind();
  // A text is checked before anything is appended, so a refused value
  // leaves the bytes as they were.
  std::string text;
  if (kind == ValueKind::kText) {
    std::optional<std::string> encoded = EncodeWindows1252(value.text());
    if (!encoded) {
      throw Error(error_number::kBadFileFormat,
                  "Text cannot be written in Windows-1252: " + value.DebugString());
    }
    if (encoded->size() > 32767) {
      throw Error(error_number::kBadFileFormat,
                  "Text of " + std::to_string(encoded->size()) +
                      " bytes is longer than a data file holds (32767)");
    }
    text = std::move(*encoded);
  }
  AppendLe(bytes_, static_cast<uint16_t>(kind), 2);
  switch (kind) {
    case ValueKind::kEmpty:
    case ValueKind::kNull:
      break;
    case ValueKind::kInt16:
      AppendLe(bytes_, static_cast<uint16_t>(value.int16()), 2);
      break;
    case ValueKind::kInt32:
      AppendLe(bytes_, static_cast<uint32_t>(value.int32()), 4);
      break;
    case ValueKind::kSingle:
      AppendLe(bytes_, std::bit_cast<uint32_t>(value.single()), 4);
      break;
    case ValueKind::kDouble:
      AppendLe(bytes_, std::bit_cast<uint64_t>(value.real()), 8);
      break;
    case ValueKind::kCurrency:
      AppendLe(bytes_, static_cast<uint64_t>(value.currency_scaled()), 8);
      break;
    case ValueKind::kDate:
      AppendLe(bytes_, std::bit_cast<uint64_t>(value.date_days()), 8);
      break;
    case ValueKind::kText:
      AppendLe(bytes_, text.size(), 2);
      bytes_ += text;
      break;
    case ValueKind::kBoolean:
      AppendLe(bytes_, value.boolean() ? 0xFFFF : 0, 2);
      break;
    case ValueKind::kByte:
      AppendLe(bytes_, value.byte(), 1);
      break;
  }
}

}  // namespace quillark
