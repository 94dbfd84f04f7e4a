#include "datafiles/typed_value_writer.h"

#include <bit>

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

}  // namespace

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
      throw Error::Updater(error_number::kBadFileFormat,
                           "Text cannot be written in Windows-1252: " + value.DebugString(),
                           Cause::kContent);
    }
    if (encoded->size() > data_file_format::kMaxTextBytes) {
      throw Error::Updater(error_number::kBadFileFormat,
                           "Text of " + std::to_string(encoded->size()) +
                               " bytes is longer than a data file holds (" +
                               std::to_string(data_file_format::kMaxTextBytes) + ")",
                           Cause::kContent);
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
      AppendLe(bytes_, value.boolean() ? data_file_format::kTrueBits : 0, 2);
      break;
    case ValueKind::kByte:
      AppendLe(bytes_, value.byte(), 1);
      break;
  }
}

}  // namespace quillark
