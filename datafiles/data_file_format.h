// The release data-file format, shared by the reader, the writer and the
// release tool (docs/data-files.md gives the whole layout).
//
// A file is a bare column count, that many column identifiers, then rows of
// values to the end of the file, every identifier and value a typed value:
// a little-endian type code (the VARIANT number of its kind, as `ValueKind`
// numbers them) and the payload that code decides. Every number is a
// little-endian word (datafiles/coding.h) of the size given here.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "database/typed_value.h"

namespace quillark::data_file_format {

// The bare column count, a typed value's type code and a text's length.
inline constexpr size_t kCountSize = 2;
inline constexpr size_t kCodeSize = 2;
inline constexpr size_t kTextLengthSize = 2;

// A text's length and the column count are signed numbers of their size.
inline constexpr size_t kMaxTextBytes = 32767;
inline constexpr size_t kMaxColumns = 32767;

// The size of the fixed payload of `kind`: the whole payload, but for a
// text, whose fixed payload is its length, its bytes following.
constexpr size_t PayloadSize(ValueKind kind) {
  switch (kind) {
    case ValueKind::kEmpty:
    case ValueKind::kNull:
      return 0;
    case ValueKind::kByte:
      return 1;
    case ValueKind::kInt16:
    case ValueKind::kBoolean:
      return 2;
    case ValueKind::kText:
      return kTextLengthSize;
    case ValueKind::kInt32:
    case ValueKind::kSingle:  // IEEE 754 single precision
      return 4;
    case ValueKind::kDouble:    // IEEE 754 double precision
    case ValueKind::kCurrency:  // the amount times 10000
    case ValueKind::kDate:      // days since 30 December 1899, a double
      return 8;
  }
  throw "a kind without a payload size";
}

// The largest type code of a kind.
constexpr uint16_t LargestCode() {
  uint16_t largest = 0;
  for (const KindEntry& entry : kKinds) {
    if (static_cast<uint16_t>(entry.kind) > largest) largest = static_cast<uint16_t>(entry.kind);
  }
  return largest;
}

// The payload size of every type code up to the largest, -1 for a code
// that is no kind: the reader's test of a code, made from the one list of
// kinds.
inline constexpr auto kPayloadSizeOfCode = [] {
  std::array<int8_t, LargestCode() + 1> sizes{};
  sizes.fill(-1);
  for (const KindEntry& entry : kKinds) {
    sizes[static_cast<uint16_t>(entry.kind)] = static_cast<int8_t>(PayloadSize(entry.kind));
  }
  return sizes;
}();

// How a Boolean true is written; a reader takes any non-zero pattern.
inline constexpr uint16_t kTrueBits = 0xFFFF;

}  // namespace quillark::data_file_format
