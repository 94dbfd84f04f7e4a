// The release data-file format, shared by the reader, the writer and the
// release tool (the README's "Release data files" gives the whole layout).
//
// A file is a bare column count, that many column identifiers, then rows of
// values to the end of the file, every identifier and value a typed value:
// a little-endian 16-bit type code (the VARIANT number of its kind, as
// `ValueKind` numbers them) and the payload that code decides.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace quillark::data_file_format {

// The bare column count, a typed value's type code and a text's length are
// each two bytes, little-endian.
inline constexpr size_t kCountSize = 2;
inline constexpr size_t kCodeSize = 2;

// A text's length and the column count are signed 16-bit numbers.
inline constexpr size_t kMaxTextBytes = 32767;
inline constexpr size_t kMaxColumns = 32767;

// The size of each kind's fixed payload, by type code; -1 for a code that
// is no kind. A text's fixed payload is its length; its bytes follow.
inline constexpr std::array<int8_t, 18> kPayloadSize = {
    0,  // 0: Empty
    0,  // 1: Null
    2,  // 2: 16-bit integer
    4,  // 3: 32-bit integer
    4,  // 4: single
    8,  // 5: double
    8,  // 6: currency, the amount times 10000
    8,  // 7: date, days since 30 December 1899
    2,  // 8: text
    -1, -1,
    2,  // 11: Boolean
    -1, -1, -1, -1, -1,
    1,  // 17: byte
};

// How a Boolean true is written; a reader takes any non-zero pattern.
inline constexpr uint16_t kTrueBits = 0xFFFF;

}  // namespace quillark::data_file_format
