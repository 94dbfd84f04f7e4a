// Numbers and truth values written as text, read and written the way the
// home engine does it.
//
// A value that reaches a field as text is read here (a decimal number,
// blanks around it allowed; "True" or "False"), and a number that goes into
// a text field is written here (up to 15 or 7 significant digits, trailing
// zeros dropped). Nothing here fails: a text that does not read gives
// nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillark::engine_detail {

// 2 to the 63rd, the first double beyond the 64-bit integers.
inline constexpr double kTwoTo63 = 9223372036854775808.0;

// True for the blanks that may stand around a value written as text.
bool IsBlank(char c);

// `text` without the blanks at either end.
std::string_view TrimBlanks(std::string_view text);

// Decimal text with an optional sign, fraction and exponent, blanks around
// it allowed; nothing for anything else (no hex, no "inf", no empty text)
// and for a number a double cannot hold (1e400, and 1e-400 too).
std::optional<double> ParseNumber(std::string_view text);

// Whole-number text, kept exact beyond the 53 bits a double holds; nothing
// for anything else and for a number beyond 64 bits.
std::optional<int64_t> ParseInteger(std::string_view text);

// "True" or "False" in any letter case, or a number (non-zero is true).
std::optional<bool> ParseBoolean(std::string_view text);

// Up to `digits` significant digits, trailing zeros dropped: 1.5, 100,
// 1E+20. Negative zero is written "0".
std::string FormatReal(double value, int digits);

// A currency amount held as `scaled` (the amount times 10000) with up to
// 4 decimals, trailing zeros dropped: 1.25, -0.0001, 3.
std::string FormatCurrency(int64_t scaled);

}  // namespace quillark::engine_detail
