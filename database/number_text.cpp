#include "database/internal/number_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "base/letter_case.h"

namespace quillark::engine_detail {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

std::optional<double> ParseNumber(std::string_view text) {
  text = TrimBlanks(text);
  // from_chars reads no leading '+': one is dropped here, and the number
  // itself must follow it.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.front() == '+' || text.front() == ' ') return std::nullopt;
  double value = 0;
  const auto result =
      std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  if (result.ec != std::errc() || result.ptr != text.data() + text.size()) return std::nullopt;
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

std::optional<int64_t> ParseInteger(std::string_view text) {
  text = TrimBlanks(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.front() == '+') return std::nullopt;
  int64_t value = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  if (result.ec != std::errc() || result.ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<bool> ParseBoolean(std::string_view text) {
  const std::string_view trimmed = TrimBlanks(text);
  if (EqualsIgnoringCase(trimmed, "True")) return true;
  if (EqualsIgnoringCase(trimmed, "False")) return false;
  if (const auto number = ParseNumber(trimmed)) return *number != 0;
  return std::nullopt;
}

std::string FormatReal(double value, int digits) {
  // As printf's %.*G writes it: the value rounded to `digits` significant
  // digits; fixed notation when the decimal exponent X of the rounded value
  // is at least -4 and below `digits`, then with digits - 1 - X decimals,
  // otherwise d.dddE+XX; trailing zeros of the fraction dropped.
  char buffer[40];
  char* const end = buffer + sizeof buffer;
  auto written = std::to_chars(buffer, end, value, std::chars_format::scientific, digits - 1);
  char* e = std::find(buffer, written.ptr, 'e');
  int exponent = 0;
  std::from_chars(e + 1 + (e[1] == '+' ? 1 : 0), written.ptr, exponent);
  if (exponent >= -4 && exponent < digits) {
    written = std::to_chars(buffer, end, value, std::chars_format::fixed, digits - 1 - exponent);
    e = written.ptr;
  } else {
    *e = 'E';
  }
  // The fraction's trailing zeros, and a point left bare, go.
  char* cut = e;
  if (std::find(buffer, e, '.') != e) {
    while (cut[-1] == '0') --cut;
    if (cut[-1] == '.') --cut;
  }
  std::string text(buffer, cut);
  text.append(e, written.ptr);
  if (text == "-0") text = "0";
  return text;
}

std::string FormatCurrency(int64_t scaled) {
  // The magnitude as unsigned, so that the most negative amount writes too.
  const uint64_t magnitude =
      scaled < 0 ? 0 - static_cast<uint64_t>(scaled) : static_cast<uint64_t>(scaled);
  char buffer[32];
  char* at = buffer;
  if (scaled < 0) *at++ = '-';
  at = std::to_chars(at, buffer + sizeof buffer, magnitude / 10000).ptr;
  uint64_t fraction = magnitude % 10000;
  if (fraction != 0) {
    *at++ = '.';
    for (uint64_t unit = 1000; fraction != 0; unit /= 10) {
      *at++ = static_cast<char>('0' + fraction / unit);
      fraction %= unit;
    }
  }
  return std::string(buffer, at);
}

}  // namespace quillark::engine_detail
