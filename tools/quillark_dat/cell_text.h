// Texts of single values for quillark-dat: the exact decimal form of a
// currency amount, the calendar form of a date, and the form in which a
// value is shown in a table or a CSV file.
//
// The currency and date forms are shared by the JSON documents and the
// display, so what a person reads in a table is what they write in a
// document.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "database/typed_value.h"

namespace quillark::dat {

// Reads an amount written as an optional '-', one or more digits, and
// optionally '.' with one to four digits. Returns the amount times 10000;
// nothing for any other text or an amount outside the 64-bit range.
std::optional<int64_t> ParseCurrency(std::string_view text);

// The calendar form of a date held as days since 30 December 1899, the
// fraction being the time of day (counting forward from midnight for
// negative days too): "2004-06-04" at midnight, "2004-06-04T10:30:00"
// otherwise, with the time rounded to the second. Nothing when the value is
// not finite or falls outside the years 1 to 9999. The form may stand for a
// slightly different value than `days` (a time finer than a second);
// callers that need the exact value compare `ParseDate` of the result.
std::optional<std::string> FormatDate(double days);

// Reads "YYYY-MM-DD" or "YYYY-MM-DDTHH:MM:SS" (a space in place of 'T' too)
// into days since 30 December 1899; nothing for any other text or an
// impossible date or time.
std::optional<double> ParseDate(std::string_view text);

// The shortest decimal text that reads back as `v` ("0.1", "1e+20"), with
// ".0" added when it would otherwise look like a whole number; "inf",
// "-inf" or "nan" for the values that have no decimal form.
std::string FormatReal(double v);
std::string FormatReal(float v);

// How a value is shown in a table or a CSV cell. Texts, 32-bit integers,
// doubles (always with a decimal point) and Booleans ("true", "false") are
// shown bare; the other kinds carry their name: "int16 5", "byte 200",
// "single 1.5", "currency 12.3400", "date 2004-06-04 10:30:00", "Empty",
// "Null". A text that could be taken for one of those, that is empty, that
// has a space at either end or that holds a control character is shown as
// a JSON string literal instead ("\"38043\"", "\"line\\r\\nline\"").
std::string DisplayCell(const TypedValue& value);

}  // namespace quillark::dat
