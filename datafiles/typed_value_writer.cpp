/*
 * Builds the bytes of a data file in memory, one append at a time. The count goes first, then each
 * column identifier and each cell, row by row; nothing here checks that order or that the rows
 * match the count. A value goes out as its kind code and a payload whose width the kind fixes,
 * except for text, which carries its own length. `EncodeDataFileText` decides whether a text fits
 * and words the refusal, which `WriteValue` throws as an `Error`.
 */
#include "datafiles/typed_value_writer.h"

#include <bit>
#include <cinttypes>
#include <cstdio>

#include "base/error.h"
#include "base/utf8.h"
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

// The first character of `utf8` that Windows-1252 has no byte for, as
// 'U+738B "王"', or as 'byte 0xC1' when that byte begins no well-formed
// UTF-8 character.
std::string FirstUnencodable(std::string_view utf8) {
  for (size_t i = 0; i < utf8.size();) {
    const size_t start = i;
    // The loop needs `i` to move past at least one byte even when decoding fails: an unmoved `i`
    // would give an empty character, which encodes without complaint, and the loop would never
    // end.
    const std::optional<char32_t> code = DecodeUtf8(utf8, i);
    const std::string_view character = utf8.substr(start, i - start);
    if (!EncodeWindows1252(character)) {
      char name[16];
      if (code) {
        std::snprintf(name, sizeof name, "U+%04" PRIX32, static_cast<uint32_t>(*code));
      } else {
        std::snprintf(name, sizeof name, "byte 0x%02X", static_cast<uint8_t>(character[0]));
      }
      return std::string(name) + " \"" + std::string(character) + "\"";
    }
  }
  return "a byte that is not UTF-8";
}

}  // namespace

std::optional<std::string> EncodeDataFileText(std::string_view utf8, std::string& refusal) {
  std::optional<std::string> encoded = EncodeWindows1252(utf8);
  if (!encoded) {
    refusal = "the text holds " + FirstUnencodable(utf8) + ", which Windows-1252 cannot hold";
  } else if (encoded->size() > data_file_format::kMaxTextBytes) {
    // The limit applies to the encoded bytes, not to the UTF-8: 20000 euro signs take 60000 bytes
    // as UTF-8 but 20000 here, and fit.
    refusal = "the text is " + std::to_string(encoded->size()) +
              " bytes long; a data file holds at most " +
              std::to_string(data_file_format::kMaxTextBytes);
    encoded.reset();
  }
  return encoded;
}

void TypedValueWriter::WriteCount(int16_t count) {
  // The cast keeps the bits, so -1 goes out as 0xFFFF; the sign is not checked.
  PutFixed<kCountSize>(bytes_, static_cast<uint16_t>(count));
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
      // The bit pattern is kept as it is, so 1.5 goes out as 0x3FC00000; a numeric cast would drop
      // the fraction.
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
      // Counts encoded bytes: "café €" is 9 bytes of UTF-8 but 6 here. The check above held the
      // size to 32767, so a signed 16-bit length stays non-negative.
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
