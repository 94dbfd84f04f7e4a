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

// The calendar form of a date held as days since 30 December 1899: the
// engine's stored form ("2004-06-04 10:30:00", FormatOleDate), written
// "2004-06-04" at midnight and "2004-06-04T10:30:00" otherwise. Nothing
// outside the years the engine stores (100 to 9999). The form may stand for
// a slightly different value than `days` (a time finer than a second);
// callers that need the exact value read it back with the engine's
// ParseIsoDate, which is also what reads a document's dates.
std::optional<std::string> FormatDate(double days);

// The shortest decimal text that reads back as exactly `v` ("0.1",
// "1e+20"), with ".0" added when it would otherwise look like a whole
// number; "inf", "-inf" or "nan" for the values that have no decimal form.
// Not the engine's FormatReal, which writes 15 significant digits as the
// home engine does: a document must give back the very bits of the file.
std::string RoundTripReal(double v);
std::string RoundTripReal(float v);

// How a value is shown in a table or a CSV cell. Texts, 32-bit integers,
// doubles (always with a decimal point) and Booleans ("true", "false") are
// shown bare; the other kinds carry their name: "int16 5", "byte 200",
// "single 1.5", "currency 12.3400", "date 2004-06-04 10:30:00", "Empty",
// "Null". A text that could be taken for one of those, that is empty, that
// has a space at either end or that holds a control character is shown as
// a JSON string literal instead ("\"38043\"", "\"line\\r\\nline\"").
std::string DisplayCell(const TypedValue& value);

}  // namespace quillark::dat
