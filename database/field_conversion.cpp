#include "database/field_conversion.h"

#include <charconv>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <limits>
#include <utility>

#include "shell/error.h"

namespace quillark::engine_detail {

namespace {

constexpr double kTwoTo63 = 9223372036854775808.0;
constexpr int64_t kSecondsPerDay = 86400;
// The date kind covers 1 January 100 to 31 December 9999.
constexpr int kFirstYear = 100;
constexpr int kLastYear = 9999;

constexpr std::chrono::sys_days OleEpoch() {
  return std::chrono::sys_days{std::chrono::year{1899} / std::chrono::December / 30};
}

char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  }
  return true;
}

// Characters of a UTF-8 text: every byte that does not continue a sequence.
size_t CountCharacters(std::string_view text) {
  size_t count = 0;
  for (unsigned char c : text) {
    if ((c & 0xC0) != 0x80) ++count;
  }
  return count;
}

// Decimal text with an optional sign, fraction and exponent, blanks around
// it allowed; nothing else reads as a number (no hex, no "inf").
std::optional<double> ParseNumber(std::string_view text) {
  text = Trim(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.front() == '+' || text.front() == ' ') return std::nullopt;
  double value = 0;
  const auto result =
      std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  if (result.ec != std::errc() || result.ptr != text.data() + text.size()) return std::nullopt;
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

// Whole-number text, kept exact beyond the 53 bits a double holds.
std::optional<int64_t> ParseInteger(std::string_view text) {
  text = Trim(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.front() == '+') return std::nullopt;
  int64_t value = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  if (result.ec != std::errc() || result.ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<bool> ParseBoolean(std::string_view text) {
  const std::string_view trimmed = Trim(text);
  if (EqualsIgnoringCase(trimmed, "True")) return true;
  if (EqualsIgnoringCase(trimmed, "False")) return false;
  if (const auto number = ParseNumber(trimmed)) return *number != 0;
  return std::nullopt;
}

// Up to `digits` significant digits, trailing zeros dropped: 1.5, 100,
// 1E+20, as the home engine writes numbers as text.
std::string FormatReal(double value, int digits) {
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%.*G", digits, value);
  std::string text = buffer;
  if (text == "-0") text = "0";
  return text;
}

uint64_t Magnitude(int64_t value) {
  return value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
}

// A currency amount with up to 4 decimals, trailing zeros dropped.
std::string FormatCurrency(int64_t scaled) {
  std::string text = CurrencyText(scaled);
  while (text.back() == '0') text.pop_back();
  if (text.back() == '.') text.pop_back();
  return text;
}

// Rounds the amount held by a currency to a whole number, half to even,
// without leaving integer arithmetic.
int64_t RoundCurrency(int64_t scaled) {
  int64_t whole = scaled / 10000;
  const int64_t rest = scaled % 10000;
  const int64_t half = rest < 0 ? -rest : rest;
  if (half > 5000 || (half == 5000 && whole % 2 != 0)) whole += scaled < 0 ? -1 : 1;
  return whole;
}

// How a value names itself in a message; long texts are cut.
std::string Describe(const TypedValue& value) {
  if (value.is_text() && value.text().size() > 40) {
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
  throw Error(number, "Cannot put " + Describe(value) + " into field " + std::string(field) + " (" +
                          KindLabel(type.kind) + "): " + why);
}

struct Converter {
  const TypedValue& value;
  const FieldType& type;
  std::string_view field;

  [[noreturn]] void NotConvertible() const {
    Refuse(error_number::kConversion, value, type, field, "the value does not convert");
  }
  [[noreturn]] void OutOfRange() const {
    Refuse(error_number::kOverflow, value, type, field, "the value is out of range");
  }

  int64_t RoundToInteger(double number, int64_t low, int64_t high) const {
    if (!std::isfinite(number)) OutOfRange();
    const double rounded = std::nearbyint(number);  // half to even in the default mode
    if (rounded < -kTwoTo63 || rounded >= kTwoTo63) OutOfRange();
    const auto whole = static_cast<int64_t>(rounded);
    if (whole < low || whole > high) OutOfRange();
    return whole;
  }

  int64_t InRange(int64_t number, int64_t low, int64_t high) const {
    if (number < low || number > high) OutOfRange();
    return number;
  }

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
    if (!number || std::isnan(*number)) NotConvertible();
    return *number != 0 ? 1 : 0;
  }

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
        scaled = static_cast<int64_t>(*value.AsNumber()) * 10000;
        break;
      default:
        scaled = RoundToInteger(Real() * 10000.0, std::numeric_limits<int64_t>::min(),
                                std::numeric_limits<int64_t>::max());
        break;
    }
    return static_cast<double>(scaled) / 10000.0;
  }

  std::string DateText() const {
    std::optional<double> days;
    if (value.is_text()) {
      days = ParseIsoDate(value.text());
      if (!days) NotConvertible();
    } else if (value.kind() == ValueKind::kBoolean) {
      NotConvertible();
    } else {
      days = value.AsNumber();
      if (!days || std::isnan(*days)) NotConvertible();
    }
    auto text = FormatOleDate(*days);
    if (!text) OutOfRange();
    return std::move(*text);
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

// An integer read from a field: int32 where it fits, else a double, since
// `TypedValue` has no 64-bit kind.
TypedValue NaturalInteger(int64_t number) {
  if (number >= INT32_MIN && number <= INT32_MAX) {
    return TypedValue::Int32(static_cast<int32_t>(number));
  }
  return TypedValue::Double(static_cast<double>(number));
}

bool InDateRange(double days) { return FormatOleDate(days).has_value(); }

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
      const double scaled = std::nearbyint(number * 10000.0);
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

TypedValue FromText(const std::string& text, const FieldType& type) {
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
  return TypedValue::Text(text);
}

// Reads exactly `count` digits at `pos` of `text`.
bool ReadDigits(std::string_view text, size_t& pos, size_t count, int& out) {
  if (pos + count > text.size()) return false;
  int number = 0;
  for (size_t i = 0; i < count; ++i) {
    const char c = text[pos + i];
    if (c < '0' || c > '9') return false;
    number = number * 10 + (c - '0');
  }
  pos += count;
  out = number;
  return true;
}

// Refuses a text longer than its field, unless it is only a key to look for.
void CheckFits(std::string_view text, const TypedValue& value, const FieldType& type,
               std::string_view field, Purpose purpose) {
  // A character takes at least one byte, so a text no longer in bytes than
  // the field fits without counting.
  if (purpose == Purpose::kSeekKey || type.max_chars <= 0 ||
      text.size() <= static_cast<size_t>(type.max_chars)) {
    return;
  }
  if (CountCharacters(text) > static_cast<size_t>(type.max_chars)) {
    Refuse(error_number::kFieldTooSmall, value, type, field,
           ("longer than the field's " + std::to_string(type.max_chars) + " characters").c_str());
  }
}

}  // namespace

FieldType ParseDeclaredType(std::string_view declared) {
  declared = Trim(declared);
  std::string_view size;
  if (const size_t open = declared.find('('); open != std::string_view::npos) {
    size = declared.substr(open + 1);
    size = size.substr(0, size.find_first_of(",)"));
    declared = Trim(declared.substr(0, open));
  }
  // The name in capitals, inner runs of blanks as one space ("DOUBLE  X").
  std::string name;
  for (char c : declared) {
    if (IsBlank(c)) {
      if (!name.empty() && name.back() != ' ') name += ' ';
    } else {
      name += AsciiUpper(c);
    }
  }

  struct Entry {
    const char* name;
    FieldKind kind;
    bool sized;
  };
  static constexpr Entry kTypes[] = {
      {"BIT", FieldKind::kBoolean, false},    {"BOOLEAN", FieldKind::kBoolean, false},
      {"YESNO", FieldKind::kBoolean, false},  {"LOGICAL", FieldKind::kBoolean, false},
      {"BYTE", FieldKind::kByte, false},      {"TINYINT", FieldKind::kByte, false},
      {"SMALLINT", FieldKind::kInt16, false}, {"SHORT", FieldKind::kInt16, false},
      {"LONG", FieldKind::kInt32, false},     {"INT4", FieldKind::kInt32, false},
      {"COUNTER", FieldKind::kInt32, false},  {"AUTOINCREMENT", FieldKind::kInt32, false},
      {"INTEGER", FieldKind::kInt64, false},  {"INT", FieldKind::kInt64, false},
      {"BIGINT", FieldKind::kInt64, false},   {"SINGLE", FieldKind::kReal, false},
      {"REAL", FieldKind::kReal, false},      {"FLOAT", FieldKind::kReal, false},
      {"DOUBLE", FieldKind::kReal, false},    {"NUMERIC", FieldKind::kReal, false},
      {"DECIMAL", FieldKind::kReal, false},   {"CURRENCY", FieldKind::kCurrency, false},
      {"MONEY", FieldKind::kCurrency, false}, {"DATETIME", FieldKind::kDate, false},
      {"DATE", FieldKind::kDate, false},      {"TIME", FieldKind::kDate, false},
      {"TEXT", FieldKind::kText, true},       {"CHAR", FieldKind::kText, true},
      {"VARCHAR", FieldKind::kText, true},    {"MEMO", FieldKind::kText, false},
      {"CLOB", FieldKind::kText, false},      {"LONGTEXT", FieldKind::kText, false},
  };
  FieldType type;
  for (const Entry& entry : kTypes) {
    if (name != entry.name) continue;
    type.kind = entry.kind;
    if (entry.sized && !size.empty()) {
      const std::optional<int64_t> chars = ParseInteger(size);
      if (chars && *chars > 0 && *chars <= INT_MAX) type.max_chars = static_cast<int>(*chars);
    }
    break;
  }
  return type;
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
    case FieldKind::kDate:
      return convert.DateText();
    case FieldKind::kText: {
      std::string text = convert.Text();
      CheckFits(text, value, type, field, purpose);
      return text;
    }
    case FieldKind::kAny:
      return convert.Natural();
  }
  return std::monostate();
}

TypedValue FromStored(const StoredValue& stored, const FieldType& type) {
  if (const auto* number = std::get_if<int64_t>(&stored)) return FromInteger(*number, type);
  if (const auto* real = std::get_if<double>(&stored)) return FromReal(*real, type);
  if (const auto* text = std::get_if<std::string>(&stored)) return FromText(*text, type);
  return TypedValue::Null();
}

TypedValue ReadColumn(sqlite3_stmt* statement, int column, const FieldType& type) {
  switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER:
      return FromInteger(sqlite3_column_int64(statement, column), type);
    case SQLITE_FLOAT:
      return FromReal(sqlite3_column_double(statement, column), type);
    case SQLITE_TEXT:
    case SQLITE_BLOB: {
      // The blob call reads text too, without a conversion, and the length
      // call must follow it.
      const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement, column));
      const int size = sqlite3_column_bytes(statement, column);
      return FromText(bytes == nullptr ? std::string() : std::string(bytes, size), type);
    }
    default:
      return TypedValue::Null();
  }
}

int BindStored(sqlite3_stmt* statement, int index, const StoredValue& stored) {
  if (const auto* number = std::get_if<int64_t>(&stored)) {
    return sqlite3_bind_int64(statement, index, *number);
  }
  if (const auto* real = std::get_if<double>(&stored)) {
    return sqlite3_bind_double(statement, index, *real);
  }
  if (const auto* text = std::get_if<std::string>(&stored))
    return BindStored(statement, index, *text);
  return sqlite3_bind_null(statement, index);
}

int BindStored(sqlite3_stmt* statement, int index, const std::string& text) {
  if (text.size() > static_cast<size_t>(INT_MAX)) return SQLITE_TOOBIG;
  // The caller keeps the value alive until the statement is reset.
  return sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()),
                           SQLITE_STATIC);
}

std::optional<std::string> FormatOleDate(double days) {
  // Far outside the range even before rounding; keeps the conversions below
  // clear of overflow.
  if (!std::isfinite(days) || days < -1e7 || days > 1e7) return std::nullopt;
  // The integer part is the day, counted toward zero; the fraction, taken
  // without its sign, is the time of day.
  const double whole = std::trunc(days);
  auto day = static_cast<int64_t>(whole);
  auto seconds = static_cast<int64_t>(std::llround(std::fabs(days - whole) * kSecondsPerDay));
  if (seconds >= kSecondsPerDay) {
    // Rounding reached midnight: that is the start of the next calendar day.
    ++day;
    seconds -= kSecondsPerDay;
  }
  const std::chrono::year_month_day date{OleEpoch() + std::chrono::days{day}};
  const int year = static_cast<int>(date.year());
  if (year < kFirstYear || year > kLastYear) return std::nullopt;
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02u %02d:%02d:%02d", year,
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(seconds / 3600), static_cast<int>(seconds / 60 % 60),
                static_cast<int>(seconds % 60));
  return buffer;
}

std::optional<double> ParseIsoDate(std::string_view text, bool allow_fraction) {
  text = Trim(text);
  size_t pos = 0;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  double fraction = 0;
  auto expect = [&](char c) {
    if (pos >= text.size() || text[pos] != c) return false;
    ++pos;
    return true;
  };
  if (!ReadDigits(text, pos, 4, year) || !expect('-') || !ReadDigits(text, pos, 2, month) ||
      !expect('-') || !ReadDigits(text, pos, 2, day)) {
    return std::nullopt;
  }
  if (pos < text.size()) {
    if (text[pos] != ' ' && text[pos] != 'T') return std::nullopt;
    ++pos;
    if (!ReadDigits(text, pos, 2, hour) || !expect(':') || !ReadDigits(text, pos, 2, minute)) {
      return std::nullopt;
    }
    if (pos < text.size() && (!expect(':') || !ReadDigits(text, pos, 2, second))) {
      return std::nullopt;
    }
    if (allow_fraction && pos < text.size() && text[pos] == '.') {
      const size_t start = pos;
      ++pos;
      while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') ++pos;
      if (pos == start + 1) return std::nullopt;
      std::from_chars(text.data() + start, text.data() + pos, fraction);
    }
    if (pos != text.size()) return std::nullopt;
  }
  const std::chrono::year_month_day date{std::chrono::year{year},
                                         std::chrono::month{static_cast<unsigned>(month)},
                                         std::chrono::day{static_cast<unsigned>(day)}};
  if (!date.ok() || year < kFirstYear || hour > 23 || minute > 59 || second > 59) {
    return std::nullopt;
  }
  const auto day_number = static_cast<double>((std::chrono::sys_days{date} - OleEpoch()).count());
  const double time = (hour * 3600 + minute * 60 + second + fraction) / kSecondsPerDay;
  // Before the epoch the day counts down while the time still counts up.
  return day_number < 0 ? day_number - time : day_number + time;
}

}  // namespace quillark::engine_detail
