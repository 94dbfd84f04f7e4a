/*
 * Turns single typed values into text, and the text of a currency amount back into its scaled
 * integer. `DisplayCell` picks the form by the value's kind: reals go through `ShortestText`,
 * dates through `FormatDate`, and a text stays bare unless `NeedsQuotes` finds that it could pass
 * for another kind of cell, when `QuotedText` writes it as a JSON literal. `NeedsQuotes` therefore
 * has to know each prefix and bare word that `DisplayCell` can write. No state is kept between
 * calls.
 */
#include "tools/quillark_dat/cell_text.h"

#include <charconv>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <limits>

#include "base/utf8.h"
#include "database/ole_date.h"
#include "datafiles/typed_value_writer.h"

namespace quillark::dat {
namespace {

// Without a format or precision, `to_chars` gives the fewest digits that read back as the same
// `Real`, so a float has to stay a float: 0.1f gives "0.1", but widened to double first it would
// give "0.10000000149011612".
template <typename Real>
std::string ShortestText(Real v) {
  if (std::isnan(v)) return "nan";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, v);
  std::string text(buffer, result.ptr);
  // Only a text made of digits and a sign gets the suffix: 5 becomes "5.0" and negative zero
  // "-0.0", while "1e+20" has an exponent and stays as it is.
  if (text.find_first_not_of("-0123456789") == std::string::npos) text += ".0";
  return text;
}

// True when `text` would be read as another kind of cell if shown bare.
bool NeedsQuotes(const std::string& text) {
  // The empty test comes first because `front()` and `back()` are undefined on an empty string.
  if (text.empty() || text.front() == ' ' || text.back() == ' ' || text.front() == '"') {
    return true;
  }
  if (text == "Empty" || text == "Null" || text == "true" || text == "false") return true;
  for (const char* prefix : {"int16 ", "int32 ", "single ", "double ", "currency ", "date ",
                             "text ", "boolean ", "byte "}) {
    if (text.starts_with(prefix)) return true;
  }
  double number = 0;
  // `from_chars` stops at the first character it cannot use, so the end pointer is checked too:
  // "38043" needs quotes, "12 Goals" does not.
  const auto parsed = std::from_chars(text.data(), text.data() + text.size(), number);
  if (parsed.ec == std::errc() && parsed.ptr == text.data() + text.size()) return true;
  for (size_t i = 0; i < text.size(); ++i) {
    // Unsigned, so that the UTF-8 bytes from 0x80 up do not count as below 0x20, as they would in
    // a signed char.
    const auto byte = static_cast<uint8_t>(text[i]);
    if (byte < 0x20 || byte == 0x7F) return true;
    // U+0080..U+009F, the C1 controls, are C2 80..C2 9F in UTF-8.
    if (byte == 0xC2 && i + 1 < text.size() && static_cast<uint8_t>(text[i + 1]) < 0xA0) {
      return true;
    }
  }
  return false;
}

// A JSON string literal of `text` that escapes every control character,
// the C1 controls too, so that nothing invisible reaches the terminal.
std::string QuotedText(const std::string& text) {
  std::string out = "\"";
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const auto byte = static_cast<uint8_t>(c);
    char escape[8];
    switch (c) {
      case '"':
        out += "\\\"";
        continue;
      case '\\':
        out += "\\\\";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\t':
        out += "\\t";
        continue;
      default:
        break;
    }
    if (byte < 0x20 || byte == 0x7F) {
      std::snprintf(escape, sizeof escape, "\\u%04X", byte);
      out += escape;
    } else if (byte == 0xC2 && i + 1 < text.size() && static_cast<uint8_t>(text[i + 1]) < 0xA0) {
      std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<uint8_t>(text[i + 1]));
      out += escape;
      ++i;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

}  // namespace

// Works in integers throughout, since a double cannot hold each ten-thousandth of a large amount.
// "-12.34" gives 12 units and 3400 ten-thousandths, so the magnitude is 123400 and the result
// -123400.
std::optional<int64_t> ParseCurrency(std::string_view text) {
  const bool negative = text.starts_with('-');
  if (negative) text.remove_prefix(1);
  const size_t point = text.find('.');
  const std::string_view whole = text.substr(0, point);
  std::string_view fraction;
  if (point != std::string_view::npos) {
    fraction = text.substr(point + 1);
    if (fraction.empty() || fraction.size() > 4) return std::nullopt;
  }
  if (whole.empty()) return std::nullopt;
  // 2^63 / 10000: the largest whole part any amount can have.
  constexpr uint64_t kMaxWhole = 922337203685477;
  uint64_t units = 0;
  for (const char c : whole) {
    if (c < '0' || c > '9') return std::nullopt;
    units = units * 10 + static_cast<uint64_t>(c - '0');
    // Tested after each digit, so that the next multiplication by 10 and the later one by 10000
    // both stay within 64 bits.
    if (units > kMaxWhole) return std::nullopt;
  }
  uint64_t ten_thousandths = 0;
  // The first decimal is worth 1000, the fourth 1, so missing decimals count as zeros: ".5" adds
  // 5000.
  uint64_t scale = 1000;
  for (const char c : fraction) {
    if (c < '0' || c > '9') return std::nullopt;
    ten_thousandths += static_cast<uint64_t>(c - '0') * scale;
    scale /= 10;
  }
  const uint64_t magnitude = units * 10000 + ten_thousandths;
  // The negative side reaches one step further: "-922337203685477.5808" is accepted, the same
  // amount without its sign is not.
  const uint64_t limit =
      static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + (negative ? 1 : 0);
  if (magnitude > limit) return std::nullopt;
  // The subtraction is done unsigned, where wrapping is defined; 2^63 has no positive int64_t that
  // could be negated.
  return negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
}

std::optional<std::string> FormatDate(double days) {
  std::optional<std::string> text = FormatOleDate(days);
  if (!text) return std::nullopt;
  constexpr std::string_view kMidnight = " 00:00:00";
  if (text->ends_with(kMidnight)) {
    text->resize(text->size() - kMidnight.size());
  } else {
    (*text)[text->find(' ')] = 'T';
  }
  return text;
}

std::string RoundTripReal(double v) { return ShortestText(v); }
std::string RoundTripReal(float v) { return ShortestText(v); }

std::string DisplayCell(const TypedValue& value) {
  switch (value.kind()) {
    case ValueKind::kEmpty:
      return "Empty";
    case ValueKind::kNull:
      return "Null";
    case ValueKind::kInt16:
      return "int16 " + std::to_string(value.int16());
    case ValueKind::kInt32:
      return std::to_string(value.int32());
    case ValueKind::kSingle:
      return "single " + RoundTripReal(value.single());
    case ValueKind::kDouble: {
      const std::string text = RoundTripReal(value.real());
      // A finite double can stay bare because its decimal point or exponent tells it from an
      // int32; "inf" and "nan" have neither and carry the kind's name.
      return std::isfinite(value.real()) ? text : "double " + text;
    }
    case ValueKind::kCurrency:
      return "currency " + CurrencyText(value.currency_scaled());
    case ValueKind::kDate: {
      std::optional<std::string> text = FormatDate(value.date_days());
      if (!text) return "date " + RoundTripReal(value.date_days());
      // Index 10 is the 'T' after "2004-06-04"; a date at midnight is exactly 10 characters long
      // and has none to turn back into a space.
      if (text->size() > 10) (*text)[10] = ' ';
      return "date " + *text;
    }
    case ValueKind::kText:
      return NeedsQuotes(value.text()) ? QuotedText(value.text()) : value.text();
    case ValueKind::kBoolean:
      return value.boolean() ? "true" : "false";
    case ValueKind::kByte:
      return "byte " + std::to_string(value.byte());
  }
  return "?";
}

}  // namespace quillark::dat
