/*
 * Turns a TypedValue into the form SQLite keeps for a field's kind, or throws an error naming the
 * value, the field and the kind. ToStored builds a new StoredValue, picking a Converter method by
 * kind. StoreInto fills one the caller already holds, reusing its string buffer for dates and for
 * texts going into text fields, and leaves the rest to ToStored. Both have an rvalue form that
 * takes over the bytes of a text bound for a text field. Empty and Null become NULL before a
 * Converter method sees them.
 */
#include "database/internal/field_conversion.h"

#include <climits>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

#include "base/error.h"
#include "base/utf8.h"
#include "database/internal/number_text.h"
#include "database/ole_date.h"

namespace quillark::engine_detail {

namespace {

// Rounds the amount held by a currency to a whole number, half to even,
// without leaving integer arithmetic.
int64_t RoundCurrency(int64_t scaled) {
  int64_t whole = scaled / 10000;
  const int64_t rest = scaled % 10000;
  const int64_t half = rest < 0 ? -rest : rest;
  // Division truncates toward zero, so 25000 gives 2 rest 5000 and stays at the even 2, while
  // 35000 gives 3 rest 5000 and moves to 4. The step takes its sign from `scaled`, not `whole`:
  // -7500 has a whole part of 0 and must still become -1.
  if (half > 5000 || (half == 5000 && whole % 2 != 0)) whole += scaled < 0 ? -1 : 1;
  return whole;
}

// How a value names itself in a message; long texts are cut.
std::string Describe(const TypedValue& value) {
  if (value.is_text() && value.text().size() > 40) {
    // Byte 40 may lie inside a UTF-8 character. Stepping back over continuation bytes puts the cut
    // where a character starts, so the message stays valid UTF-8.
    size_t cut = 40;
    while (cut > 0 && (static_cast<unsigned char>(value.text()[cut]) & 0xC0) == 0x80) --cut;
    return "text \"" + value.text().substr(0, cut) + "...\"";
  }
  return value.DebugString();
}

const char* KindLabel(FieldKind kind) {
  switch (kind) {
    case FieldKind::kBoolean:
      return "boolean";
    case FieldKind::kByte:
      return "byte";
    case FieldKind::kInt16:
      return "int16";
    case FieldKind::kInt32:
      return "int32";
    case FieldKind::kInt64:
      return "integer";
    case FieldKind::kReal:
      return "real";
    case FieldKind::kCurrency:
      return "currency";
    case FieldKind::kDate:
      return "date";
    case FieldKind::kText:
      return "text";
    case FieldKind::kAny:
      break;
  }
  return "untyped";
}

[[noreturn]] void Refuse(int number, const TypedValue& value, const FieldType& type,
                         std::string_view field, const char* why) {
  throw Error::Updater(number,
                       "Cannot put " + Describe(value) + " into field " + std::string(field) +
                           " (" + KindLabel(type.kind) + "): " + why,
                       Cause::kContent);
}

// Bundles the arguments of one conversion so that a refusal anywhere can describe them. It holds
// references and a view, so it must not outlive the call that made it.
struct Converter {
  const TypedValue& value;
  const FieldType& type;
  std::string_view field;

  // Both refusals are [[noreturn]], which is why a case or a method below may end with one and
  // have no return after it.
  [[noreturn]] void NotConvertible() const {
    Refuse(error_number::kConversion, value, type, field, "the value does not convert");
  }
  [[noreturn]] void OutOfRange() const {
    Refuse(error_number::kOverflow, value, type, field, "the value is out of range");
  }

  // Rounds first and checks the range after: for a byte, 254.5 becomes 254 and is accepted, but
  // 255.5 becomes 256 and is refused. A NaN is reported as out of range here.
  int64_t RoundToInteger(double number, int64_t low, int64_t high) const {
    if (!std::isfinite(number)) OutOfRange();
    const double rounded = std::nearbyint(number);  // half to even in the default mode
    // Must come before the cast, because casting a double that int64_t cannot hold is undefined.
    // The upper bound is exclusive: INT64_MAX has no exact double, and the nearest one is 2^63,
    // already too large.
    if (rounded < -kTwoTo63 || rounded >= kTwoTo63) OutOfRange();
    const auto whole = static_cast<int64_t>(rounded);
    if (whole < low || whole > high) OutOfRange();
    return whole;
  }

  int64_t InRange(int64_t number, int64_t low, int64_t high) const {
    if (number < low || number > high) OutOfRange();
    return number;
  }

  // Separates the two failures: a NaN is not a number to convert, while an infinity is a number
  // beyond the range.
  double Finite(double number) const {
    if (std::isnan(number)) NotConvertible();
    if (!std::isfinite(number)) OutOfRange();
    return number;
  }

  int64_t Integer(int64_t low, int64_t high) const {
    switch (value.kind()) {
      case ValueKind::kInt16:
        return InRange(value.int16(), low, high);
      case ValueKind::kInt32:
        return InRange(value.int32(), low, high);
      case ValueKind::kByte:
        return InRange(value.byte(), low, high);
      case ValueKind::kBoolean:
        // True counts as -1 here, so a signed integer field stores -1, while a byte field, with
        // its range of 0 to 255, refuses it as out of range. Boolean fields store 1 instead.
        return InRange(value.boolean() ? -1 : 0, low, high);
      case ValueKind::kCurrency:
        return InRange(RoundCurrency(value.currency_scaled()), low, high);
      case ValueKind::kSingle:
        return RoundToInteger(value.single(), low, high);
      case ValueKind::kDouble:
        return RoundToInteger(value.real(), low, high);
      case ValueKind::kDate:
        return RoundToInteger(value.date_days(), low, high);
      case ValueKind::kText:
        // Whole numbers are tried as integers first, since a double is exact only up to 2^53:
        // 9007199254740993 would come out as 9007199254740992. Other numeric texts go through
        // ParseNumber and are rounded.
        if (const auto exact = ParseInteger(value.text())) return InRange(*exact, low, high);
        if (const auto number = ParseNumber(value.text())) {
          return RoundToInteger(*number, low, high);
        }
        NotConvertible();
      case ValueKind::kEmpty:
      case ValueKind::kNull:
        break;
    }
    NotConvertible();
  }

  double Real() const {
    if (value.is_text()) {
      if (const auto number = ParseNumber(value.text())) return *number;
      NotConvertible();
    }
    const auto number = value.AsNumber();
    if (!number) NotConvertible();
    return Finite(*number);
  }

  int64_t Boolean() const {
    if (value.is_text()) {
      if (const auto truth = ParseBoolean(value.text())) return *truth ? 1 : 0;
      NotConvertible();
    }
    const auto number = value.AsNumber();
    // A NaN compares unequal to 0 and would otherwise be stored as true.
    if (!number || std::isnan(*number)) NotConvertible();
    return *number != 0 ? 1 : 0;
  }

  // Counts in ten-thousandths and divides at the end, so the stored REAL is the double nearest to
  // an amount with four decimals: 1.23456 scales to 12345.6, rounds to 12346 and is stored as
  // 1.2346.
  double CurrencyAmount() const {
    int64_t scaled = 0;
    switch (value.kind()) {
      case ValueKind::kCurrency:
        scaled = value.currency_scaled();
        break;
      case ValueKind::kInt16:
      case ValueKind::kInt32:
      case ValueKind::kByte:
      case ValueKind::kBoolean:
        // Cannot overflow: even the largest int32 times 10000 is about 2.1e13, far inside int64_t.
        scaled = static_cast<int64_t>(*value.AsNumber()) * 10000;
        break;
      default:
        // The limits passed are those of int64_t itself, so an amount is refused only when its
        // scaled count does not fit 64 bits.
        scaled = RoundToInteger(Real() * 10000.0, std::numeric_limits<int64_t>::min(),
                                std::numeric_limits<int64_t>::max());
        break;
    }
    return static_cast<double>(scaled) / 10000.0;
  }

  OleDateText DateText() const {
    std::optional<double> days;
    if (value.is_text()) {
      // Fractions of a second are not allowed here, so a text carrying them is refused on the way
      // in, although FromText accepts them when reading.
      days = ParseIsoDate(value.text());
      if (!days) NotConvertible();
    } else if (value.kind() == ValueKind::kBoolean) {
      NotConvertible();
    } else {
      days = value.AsNumber();
      if (!days || std::isnan(*days)) NotConvertible();
    }
    const std::optional<OleDateText> text = FormatOleDateText(*days);
    if (!text) OutOfRange();
    return *text;
  }

  std::string Text() const {
    switch (value.kind()) {
      case ValueKind::kText:
        return value.text();
      case ValueKind::kInt16:
        return std::to_string(value.int16());
      case ValueKind::kInt32:
        return std::to_string(value.int32());
      case ValueKind::kByte:
        return std::to_string(value.byte());
      case ValueKind::kBoolean:
        return value.boolean() ? "True" : "False";
      case ValueKind::kSingle:
        // A single carries about 7 reliable decimal digits and a double about 15, hence the
        // different counts.
        return FormatReal(Finite(value.single()), 7);
      case ValueKind::kDouble:
        return FormatReal(Finite(value.real()), 15);
      case ValueKind::kCurrency:
        return FormatCurrency(value.currency_scaled());
      case ValueKind::kDate:
        if (auto text = FormatOleDate(value.date_days())) return std::move(*text);
        OutOfRange();
      case ValueKind::kEmpty:
      case ValueKind::kNull:
        break;
    }
    NotConvertible();
  }

  // For a field without a known type the value's own kind decides: whole numbers and booleans
  // become INTEGER, singles, doubles and currencies REAL, dates and texts TEXT. A date therefore
  // leaves its day count behind and is kept as formatted text.
  StoredValue Natural() const {
    switch (value.kind()) {
      case ValueKind::kInt16:
      case ValueKind::kInt32:
      case ValueKind::kByte:
      case ValueKind::kBoolean:
        return static_cast<int64_t>(*value.AsNumber());
      case ValueKind::kSingle:
      case ValueKind::kDouble:
      case ValueKind::kCurrency:
        return Real();
      case ValueKind::kDate:
      case ValueKind::kText:
        return Text();
      case ValueKind::kEmpty:
      case ValueKind::kNull:
        break;
    }
    return std::monostate();
  }
};

// Refuses a text longer than its field, unless it is only a key to look for.
void CheckFits(std::string_view text, const TypedValue& value, const FieldType& type,
               std::string_view field, Purpose purpose) {
  // A character takes at least one byte, so a text no longer in bytes than
  // the field fits without counting.
  if (purpose == Purpose::kSeekKey || type.max_chars <= 0 ||
      text.size() <= static_cast<size_t>(type.max_chars)) {
    return;
  }
  // Reached when the bytes outnumber the limit, which proves nothing yet: five two-byte letters
  // are 10 bytes but still fit TEXT(5).
  if (CountUtf8Characters(text) > static_cast<size_t>(type.max_chars)) {
    Refuse(error_number::kFieldTooSmall, value, type, field,
           ("longer than the field's " + std::to_string(type.max_chars) + " characters").c_str());
  }
}

// Puts `text` into `into`, in the buffer of the text it holds if it holds one.
void AssignText(StoredValue& into, std::string_view text) {
  if (auto* held = std::get_if<std::string>(&into)) {
    held->assign(text);
  } else {
    into.emplace<std::string>(text);
  }
}

}  // namespace

void StoreInto(StoredValue& into, TypedValue&& value, const FieldType& type, std::string_view field,
               Purpose purpose) {
  if (value.is_text() && type.kind == FieldKind::kText) {
    // Checked before any bytes move, so a refused text leaves `into` as it was.
    CheckFits(value.text(), value, type, field, purpose);
    if (auto* held = std::get_if<std::string>(&into)) {
      // Swapping hands the old buffer of `into` to `value`, so a caller that reuses both objects
      // can keep both allocations in use.
      held->swap(value.mutable_text());
    } else {
      into = value.TakeText();
    }
    return;
  }
  StoreInto(into, std::as_const(value), type, field, purpose);
}

void StoreInto(StoredValue& into, const TypedValue& value, const FieldType& type,
               std::string_view field, Purpose purpose) {
  // Empty and Null skip the shortcuts and go to ToStored, which gives NULL whatever the field's
  // kind.
  if (!value.is_empty() && !value.is_null()) {
    if (type.kind == FieldKind::kDate) {
      // The date is complete in a local buffer before `into` is touched, so a conversion that
      // throws leaves the earlier value in place.
      const OleDateText text = Converter{value, type, field}.DateText();
      AssignText(into, std::string_view(text.data(), text.size()));
      return;
    }
    if (value.is_text() && type.kind == FieldKind::kText) {
      CheckFits(value.text(), value, type, field, purpose);
      AssignText(into, value.text());
      return;
    }
  }
  into = ToStored(value, type, field, purpose);
}

StoredValue ToStored(TypedValue&& value, const FieldType& type, std::string_view field,
                     Purpose purpose) {
  if (value.is_text() && type.kind == FieldKind::kText) {
    CheckFits(value.text(), value, type, field, purpose);
    return value.TakeText();
  }
  return ToStored(std::as_const(value), type, field, purpose);
}

StoredValue ToStored(const TypedValue& value, const FieldType& type, std::string_view field,
                     Purpose purpose) {
  // Must precede the switch: the Converter methods have no NULL result for the typed kinds and
  // would refuse these values.
  if (value.is_empty() || value.is_null()) return std::monostate();
  const Converter convert{value, type, field};
  switch (type.kind) {
    case FieldKind::kBoolean:
      return convert.Boolean();
    case FieldKind::kByte:
      return convert.Integer(0, 255);
    case FieldKind::kInt16:
      return convert.Integer(INT16_MIN, INT16_MAX);
    case FieldKind::kInt32:
      return convert.Integer(INT32_MIN, INT32_MAX);
    case FieldKind::kInt64:
      return convert.Integer(INT64_MIN, INT64_MAX);
    case FieldKind::kReal:
      return convert.Real();
    case FieldKind::kCurrency:
      return convert.CurrencyAmount();
    case FieldKind::kDate: {
      const OleDateText text = convert.DateText();
      return std::string(text.data(), text.size());
    }
    case FieldKind::kText: {
      std::string text = convert.Text();
      // The limit applies to the converted text, not just to values that began as text: the number
      // 12345 becomes five characters and is refused by TEXT(4). The message still describes the
      // original value.
      CheckFits(text, value, type, field, purpose);
      return text;
    }
    case FieldKind::kAny:
      return convert.Natural();
  }
  return std::monostate();
}

}  // namespace quillark::engine_detail
