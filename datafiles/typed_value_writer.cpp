#include "datafiles/typed_value_writer.h"

#include <bit>

#include "base/error.h"
#include "datafiles/coding.h"
#include "datafiles/data_file_format.h"
#include "datafiles/windows1252.h"

namespace quillark {
namespace {

using data_file_format::kCodeSize;
using data_file_format::kCountSize;
using data_file_format::kTextLengthSize;
using data_file_format::PayloadSize;

// Appends the fixed payload of a `kKind` value, as the word of its size.
template <ValueKind kKind>
void PutPayload(std::string& out, FixedWord<PayloadSize(kKind)> word) {
  PutFixed<PayloadSize(kKind)>(out, word);
}

}  // namespace

void TypedValueWriter::WriteCount(int16_t count) {
  PutFixed<kCountSize>(bytes_, static_cast<uint16_t>(count));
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
  PutFixed<kCodeSize>(bytes_, static_cast<uint16_t>(kind));
  switch (kind) {
    case ValueKind::kEmpty:
    case ValueKind::kNull:
      break;
    case ValueKind::kInt16:
      PutPayload<ValueKind::kInt16>(bytes_, static_cast<uint16_t>(value.int16()));
      break;
    case ValueKind::kInt32:
      PutPayload<ValueKind::kInt32>(bytes_, static_cast<uint32_t>(value.int32()));
      break;
    case ValueKind::kSingle:
      PutPayload<ValueKind::kSingle>(bytes_, std::bit_cast<uint32_t>(value.single()));
      break;
    case ValueKind::kDouble:
      PutPayload<ValueKind::kDouble>(bytes_, std::bit_cast<uint64_t>(value.real()));
      break;
    case ValueKind::kCurrency:
      PutPayload<ValueKind::kCurrency>(bytes_, static_cast<uint64_t>(value.currency_scaled()));
      break;
    case ValueKind::kDate:
      PutPayload<ValueKind::kDate>(bytes_, std::bit_cast<uint64_t>(value.date_days()));
      break;
    case ValueKind::kText:
      PutFixed<kTextLengthSize>(bytes_, static_cast<uint16_t>(text.size()));
      bytes_ += text;
      break;
    case ValueKind::kBoolean:
      PutPayload<ValueKind::kBoolean>(bytes_, value.boolean() ? data_file_format::kTrueBits : 0);
      break;
    case ValueKind::kByte:
      PutPayload<ValueKind::kByte>(bytes_, value.byte());
      break;
  }
}

}  // namespace quillark
