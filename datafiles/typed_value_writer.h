// `TypedValueWriter`: the exact inverse of `TypedValueReader`, for tests and
// the release tools. The updater itself never writes data files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "database/typed_value.h"

namespace quillark {

class TypedValueWriter {
 public:
  // Appends the bare column count.
  void WriteCount(int16_t count);

  // Appends one typed value. Throws `Error` when a text does not fit the
  // format (longer than 32767 bytes once encoded, or holding a character
  // that Windows-1252 cannot represent).
  void WriteValue(const TypedValue& value);

  // Appends raw bytes, for damaged fixtures.
  void WriteRaw(std::string_view bytes) { bytes_.append(bytes); }

  const std::string& bytes() const { return bytes_; }
  std::string Release() { return std::move(bytes_); }

 private:
  std::string bytes_;
};

// Encodes UTF-8 as Windows-1252; nothing when a character has no byte in the
// code page or the input is not valid UTF-8. Inverse of `DecodeWindows1252`.
std::optional<std::string> EncodeWindows1252(std::string_view utf8);

}  // namespace quillark
