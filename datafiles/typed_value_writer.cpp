#include "datafiles/typed_value_writer.h"

#include <bit>
#include <cinttypes>
#include <cstdio>

#include "base/error.h"
#include "datafiles/data_file_format.h"
#include "datafiles/windows1252.h"

namespace quillark {
namespace {

void AppendLe(std::string& out, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) {
    out += static_cast<char>(v & 0xFF);
    v >>= 8;
  }
}

// The first character of `utf8` that Windows-1252 has no byte for, as
// 'U+738B "王"'; "a byte that is not UTF-8" when the text is not valid UTF-8.
std::string FirstUnencodable(std::string_view utf8) {
  for (size_t i = 0; i < utf8.size();) {
    size_t next = i + 1;
    while (next < utf8.size() && (static_cast<uint8_t>(utf8[next]) & 0xC0) == 0x80) ++next;
    const std::string_view character = utf8.substr(i, next - i);
    if (!EncodeWindows1252(character)) {
      uint32_t code = static_cast<uint8_t>(character[0]);
      if (character.size() > 1 && character.size() <= 4) {
        code &= 0xFFu >> (character.size() + 1);
        for (size_t k = 1; k < character.size(); ++k) {
          code = (code << 6) | (static_cast<uint8_t>(character[k]) & 0x3F);
        }
      } else {
        return "a byte that is not UTF-8";
      }
      char name[16];
      std::snprintf(name, sizeof name, "U+%04" PRIX32, code);
      return std::string(name) + " \"" + std::string(character) + "\"";
    }
    i = next;
  }
  return "a byte that is not UTF-8";
}

}  // namespace

std::optional<std::string> EncodeDataFileText(std::string_view utf8, std::string& refusal) {
  std::optional<std::string> encoded = EncodeWindows1252(utf8);
  if (!encoded) {
    refusal = "the text holds " + FirstUnencodable(utf8) + ", which Windows-1252 cannot hold";
  } else if (encoded->size() > data_file_format::kMaxTextBytes) {
    refusal = "the text is " + std::to_string(encoded->size()) +
              " bytes long; a data file holds at most " +
              std::to_string(data_file_format::kMaxTextBytes);
    encoded.reset();
  }
  return encoded;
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
    std::string refusal;
    std::optional<std::string> encoded = EncodeDataFileText(value.text(), refusal);
    if (!encoded) throw Error::Updater(error_number::kBadFileFormat, refusal, Cause::kContent);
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
      AppendLe(bytes_, value.boolean() ? data_file_format::kTrueBits : 0, 2);
      break;
    case ValueKind::kByte:
      AppendLe(bytes_, value.byte(), 1);
      break;
  }
}

}  // namespace quillark
