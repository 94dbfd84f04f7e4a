// A small language for building release data files in tests, sound or
// damaged:
//
//   DataFile().Columns({"SeriesCD", "SeriesName"})
//             .Row({Text("FD"), Text("Fifth Dawn")})
//             .CutAt(20)
//             .bytes()
//
// Values go through the real `TypedValueWriter`, so a sound file built here
// is exactly what the release tools write. `Raw`, `CutAt` and `CutBy` make
// the damage a test needs. Header-only, so the release tool's and the
// fuzzers' tests can reuse it by including it.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "database/typed_value.h"
#include "datafiles/coding.h"
#include "datafiles/data_file_format.h"
#include "datafiles/typed_value_writer.h"

namespace quillark::testing {

// Short names for values, so a row reads like the data it holds.
inline TypedValue Empty() { return TypedValue::Empty(); }
inline TypedValue Null() { return TypedValue::Null(); }
inline TypedValue Int16(int16_t v) { return TypedValue::Int16(v); }
inline TypedValue Int32(int32_t v) { return TypedValue::Int32(v); }
inline TypedValue Single(float v) { return TypedValue::Single(v); }
inline TypedValue Double(double v) { return TypedValue::Double(v); }
inline TypedValue Currency(int64_t scaled) { return TypedValue::FromCurrency(scaled); }
inline TypedValue Date(double days) { return TypedValue::FromDate(days); }
inline TypedValue Text(std::string utf8) { return TypedValue::Text(std::move(utf8)); }
inline TypedValue Boolean(bool v) { return TypedValue::Boolean(v); }
inline TypedValue Byte(uint8_t v) { return TypedValue::Byte(v); }

// Raw pieces of the encoding, for bytes no writer would produce: a 16-bit
// word (a count, a length, a Boolean's bits), a type code, and a text value
// whose bytes are given as they stand in the file.
inline std::string Le16(uint16_t v) {
  std::string bytes;
  PutFixed<sizeof v>(bytes, v);
  return bytes;
}
inline std::string Code(uint16_t code) {
  std::string bytes;
  PutFixed<data_file_format::kCodeSize>(bytes, code);
  return bytes;
}
inline std::string RawText(std::string_view bytes) {
  std::string value = Code(static_cast<uint16_t>(ValueKind::kText));
  PutFixed<data_file_format::kTextLengthSize>(value, static_cast<uint16_t>(bytes.size()));
  return value + std::string(bytes);
}

class DataFile {
 public:
  // The bare column count, with no identifiers after it.
  DataFile& Count(int16_t n) {
    writer_.WriteCount(n);
    return *this;
  }

  // The column count and the identifiers, each a text naming a field.
  DataFile& Columns(std::initializer_list<std::string_view> names) {
    writer_.WriteCount(static_cast<int16_t>(names.size()));
    for (std::string_view name : names) writer_.WriteValue(Text(std::string(name)));
    return *this;
  }

  DataFile& Columns(const std::vector<std::string>& names) {
    writer_.WriteCount(static_cast<int16_t>(names.size()));
    for (const std::string& name : names) writer_.WriteValue(Text(name));
    return *this;
  }

  // The column count and the identifiers as given (numbers select a field
  // by position).
  DataFile& ColumnIds(const std::vector<TypedValue>& ids) {
    writer_.WriteCount(static_cast<int16_t>(ids.size()));
    for (const TypedValue& id : ids) writer_.WriteValue(id);
    return *this;
  }

  // One row: its key values, then its data values, in column order.
  DataFile& Row(const std::vector<TypedValue>& values) {
    for (const TypedValue& value : values) writer_.WriteValue(value);
    return *this;
  }

  DataFile& Value(const TypedValue& value) {
    writer_.WriteValue(value);
    return *this;
  }

  DataFile& Raw(std::string_view bytes) {
    writer_.WriteRaw(bytes);
    return *this;
  }

  // Keeps only the first `n` bytes written so far.
  DataFile& CutAt(size_t n) {
    std::string kept = writer_.Release().substr(0, n);
    writer_ = TypedValueWriter();
    writer_.WriteRaw(kept);
    return *this;
  }

  // Drops the last `n` bytes written so far.
  DataFile& CutBy(size_t n) { return CutAt(size() > n ? size() - n : 0); }

  size_t size() const { return writer_.bytes().size(); }
  const std::string& bytes() const { return writer_.bytes(); }

 private:
  TypedValueWriter writer_;
};

}  // namespace quillark::testing
