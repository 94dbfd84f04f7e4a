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

class TypedValueWriter {
 public:
  // Appends the bare column count.
  void WriteCount(int16_t count);

  // Appends one typed value. Throws `Error` when a text does not fit the
  // format (longer than `data_file_format::kMaxTextBytes` once encoded, or
  // holding a character that Windows-1252 cannot represent).
  void WriteValue(const TypedValue& value);

  // Appends raw bytes, for damaged fixtures.
  void WriteRaw(std::string_view bytes) { bytes_.append(bytes); }

  const std::string& bytes() const { return bytes_; }
  std::string Release() { return std::move(bytes_); }

 private:
  std::string bytes_;
};

}  // namespace quillark
