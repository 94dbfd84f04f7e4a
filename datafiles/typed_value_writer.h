// `TypedValueWriter`: the exact inverse of `TypedValueReader`, for tests and
// the release tools. The updater itself never writes data files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "database/typed_value.h"
#include "datafiles/windows1252.h"

namespace quillark {

// `utf8` as the bytes of a data file's text (Windows-1252), or nothing when
// it does not fit a data file; `refusal` then says why: 'the text holds
// U+738B "王", which Windows-1252 cannot hold', or 'the text is 40000 bytes
// long; a data file holds at most 32767'.
std::optional<std::string> EncodeDataFileText(std::string_view utf8, std::string& refusal);

class TypedValueWriter {
 public:
  // Appends the bare column count.
  void WriteCount(int16_t count);

  // Appends one typed value. Throws `Error` (kBadFileFormat) when a text
  // does not fit a data file (`EncodeDataFileText`), appending nothing.
  void WriteValue(const TypedValue& value);

  // Appends raw bytes, for damaged fixtures.
  void WriteRaw(std::string_view bytes) { bytes_.append(bytes); }

  const std::string& bytes() const { return bytes_; }
  std::string Release() { return std::move(bytes_); }

 private:
  std::string bytes_;
};

}  // namespace quillark
