// Little-endian words of 1, 2, 4 or 8 bytes, as the release data files
// store every number: loaded from and stored to raw bytes, whatever the
// byte order and alignment of the machine.
//
// `N` is the word's size in bytes; `FixedWord<N>` is the unsigned integer
// of that size. Callers take N from the format (data_file_format.h), never
// from a literal, so that the sizes are defined once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

namespace quillark {

template <size_t N>
concept FixedWordSize = N == 1 || N == 2 || N == 4 || N == 8;

template <size_t N>
requires FixedWordSize<N>
using FixedWord = std::conditional_t<
    N == 1, uint8_t,
    std::conditional_t<N == 2, uint16_t, std::conditional_t<N == 4, uint32_t, uint64_t>>>;

// Stores `value` in the `N` bytes at `dst`, lowest byte first.
template <size_t N>
constexpr void EncodeFixed(char* dst, FixedWord<N> value) {
  for (size_t i = 0; i < N; ++i) {
    dst[i] = static_cast<char>(value & 0xFF);
    value = static_cast<FixedWord<N>>(value >> 8);
  }
}

// The word stored in the `N` bytes at `p`, lowest byte first.
template <size_t N>
constexpr FixedWord<N> DecodeFixed(const char* p) {
  FixedWord<N> value = 0;
  for (size_t i = N; i-- > 0;) {
    value = static_cast<FixedWord<N>>((value << 8) | static_cast<uint8_t>(p[i]));
  }
  return value;
}

// Appends `value` to `dst` as `N` bytes, lowest byte first.
template <size_t N>
void PutFixed(std::string& dst, FixedWord<N> value) {
  char bytes[N];
  EncodeFixed<N>(bytes, value);
  dst.append(bytes, N);
}

}  // namespace quillark
