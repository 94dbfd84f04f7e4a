// Stored values read back as the field's kind (`FromStored`); the other
// half of field_conversion.h, the way out of a field.
#include <climits>
#include <cmath>
#include <utility>

#include "database/internal/field_conversion.h"
#include "database/internal/number_text.h"
#include "database/ole_date.h"

namespace quillark::engine_detail {

namespace {

// Negating INT64_MIN as a signed number would overflow. Unsigned subtraction wraps instead and
// gives 2^63, its true magnitude.
uint64_t Magnitude(int64_t value) {
  return value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
}

// An integer read from a field: int32 where it fits, else a double, since
// `TypedValue` has no 64-bit kind.
TypedValue NaturalInteger(int64_t number) {
  if (number >= INT32_MIN && number <= INT32_MAX) {
    return TypedValue::Int32(static_cast<int32_t>(number));
  }
  // Beyond 2^53 the double may differ from the stored integer in its last digits.
  return TypedValue::Double(static_cast<double>(number));
}

// Formatting doubles as the range test: FormatOleDate gives nothing outside the years 100 to 9999.
// A day count that fails stays a plain number.
bool InDateRange(double days) { return FormatOleDate(days).has_value(); }

// A case returns the field's kind when the number fits it and otherwise breaks out to
// NaturalInteger: 300 in a byte field reads as an int32 of 300, not as a truncated byte or an
// error.
TypedValue FromInteger(int64_t number, const FieldType& type) {
  switch (type.kind) {
    case FieldKind::kBoolean:
      return TypedValue::Boolean(number != 0);
    case FieldKind::kByte:
      if (number >= 0 && number <= 255) return TypedValue::Byte(static_cast<uint8_t>(number));
      break;
    case FieldKind::kInt16:
      if (number >= INT16_MIN && number <= INT16_MAX) {
        return TypedValue::Int16(static_cast<int16_t>(number));
      }
      break;
    case FieldKind::kReal:
      return TypedValue::Double(static_cast<double>(number));
    case FieldKind::kCurrency:
      // Guards the multiplication below. The largest whole amount that passes is 922337203685477;
      // a larger one would overflow when scaled and reads as a double instead.
      if (Magnitude(number) <= static_cast<uint64_t>(INT64_MAX / 10000)) {
        return TypedValue::FromCurrency(number * 10000);
      }
      return TypedValue::Double(static_cast<double>(number));
    case FieldKind::kDate:
      if (InDateRange(static_cast<double>(number))) {
        return TypedValue::FromDate(static_cast<double>(number));
      }
      break;
    case FieldKind::kText:
      return TypedValue::Text(std::to_string(number));
    case FieldKind::kInt32:
    case FieldKind::kInt64:
    case FieldKind::kAny:
      break;
  }
  return NaturalInteger(number);
}

// An integer kind is given back only for a number without a fraction: 2.0 in an int16 field reads
// as int16, while 2.5 stays a double. Infinities fail the range tests and a NaN fails `whole`, so
// neither reaches an integer cast.
TypedValue FromReal(double number, const FieldType& type) {
  const bool whole = std::trunc(number) == number;
  switch (type.kind) {
    case FieldKind::kBoolean:
      return TypedValue::Boolean(number != 0);
    case FieldKind::kByte:
      if (whole && number >= 0 && number <= 255) {
        return TypedValue::Byte(static_cast<uint8_t>(number));
      }
      break;
    case FieldKind::kInt16:
      if (whole && number >= INT16_MIN && number <= INT16_MAX) {
        return TypedValue::Int16(static_cast<int16_t>(number));
      }
      break;
    case FieldKind::kInt32:
      if (whole && number >= INT32_MIN && number <= INT32_MAX) {
        return TypedValue::Int32(static_cast<int32_t>(number));
      }
      break;
    case FieldKind::kCurrency: {
      // Undoes the division made when the amount was stored. Rounding removes the small binary
      // error of the product, so 1.2346 gives back exactly 12346 ten-thousandths.
      const double scaled = std::nearbyint(number * 10000.0);
      // A NaN fails both comparisons, so it skips the cast, as an amount too large for int64_t
      // does, and reads as a double.
      if (scaled >= -kTwoTo63 && scaled < kTwoTo63) {
        return TypedValue::FromCurrency(static_cast<int64_t>(scaled));
      }
      break;
    }
    case FieldKind::kDate:
      if (InDateRange(number)) return TypedValue::FromDate(number);
      break;
    case FieldKind::kText:
      return TypedValue::Text(FormatReal(number, 15));
    case FieldKind::kInt64:
    case FieldKind::kReal:
    case FieldKind::kAny:
      break;
  }
  return TypedValue::Double(number);
}

// Text is parsed for boolean and date fields alone. In a numeric field "12" stays text, as does a
// date or boolean that does not parse. Taking `text` by value lets one caller copy into it and the
// other move.
TypedValue FromText(std::string text, const FieldType& type) {
  switch (type.kind) {
    case FieldKind::kBoolean:
      if (const auto truth = ParseBoolean(text)) return TypedValue::Boolean(*truth);
      break;
    case FieldKind::kDate:
      if (const auto days = ParseIsoDate(text, /*allow_fraction=*/true)) {
        return TypedValue::FromDate(*days);
      }
      break;
    default:
      break;
  }
  return TypedValue::Text(std::move(text));
}

}  // namespace

TypedValue FromStored(const StoredValue& stored, const FieldType& type) {
  if (const auto* number = std::get_if<int64_t>(&stored)) return FromInteger(*number, type);
  if (const auto* real = std::get_if<double>(&stored)) return FromReal(*real, type);
  if (const auto* text = std::get_if<std::string>(&stored)) return FromText(*text, type);
  // NULL reads as Null, so an Empty value that was stored does not come back as Empty.
  return TypedValue::Null();
}

TypedValue FromStored(StoredValue&& stored, const FieldType& type) {
  // Of the stored forms only a text owns a buffer worth moving; the others go through the const
  // overload.
  if (auto* text = std::get_if<std::string>(&stored)) return FromText(std::move(*text), type);
  return FromStored(std::as_const(stored), type);
}

}  // namespace quillark::engine_detail
