// The calendar of the date kind: a point in time held as days since
// 30 December 1899, and the same point as a calendar date and time.
//
// The whole part of the day count is the day, counted toward zero from the
// epoch; the fraction, taken without its sign, is the time of day (-1.25 is
// 29 December 1899, 06:00). The engine stores a date as its calendar text;
// the release tool writes dates in its own text forms over the same
// calendar.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace quillark {

// A calendar date and a time of day to the second.
struct CalendarTime {
  int year = 0;    // 1 to 9999 once through CalendarOf
  int month = 0;   // 1 to 12
  int day = 0;     // 1 to the month's last day
  int hour = 0;    // 0 to 23
  int minute = 0;  // 0 to 59
  int second = 0;  // 0 to 59
};

// The calendar time of `days`, rounded to the second (a time that rounds up
// to midnight is the start of the next day). Nothing when `days` is not
// finite or its year falls outside 1 to 9999.
std::optional<CalendarTime> CalendarOf(double days);

// The day count of `time` plus `fraction` of a second (0 <= fraction < 1).
// Nothing when `time` is not a real date and time (30 February, 24:00) or
// its year falls outside 1 to 9999.
std::optional<double> DaysOf(const CalendarTime& time, double fraction = 0);

// A date as the engine stores it, 'YYYY-MM-DD HH:MM:SS', rounded to the
// second; nothing when it lies outside the years 100 to 9999, the range of
// the date kind.
std::optional<std::string> FormatOleDate(double days);
// The same text in place, for a caller that keeps a buffer of its own.
using OleDateText = std::array<char, 19>;
std::optional<OleDateText> FormatOleDateText(double days);

// The day count of "YYYY-MM-DD", optionally followed by " HH:MM[:SS]" or
// "THH:MM[:SS]" (and, when `allow_fraction`, a fraction of a second as
// SQLite's own date functions write it), blanks around it allowed; nothing
// when `text` is not such a date or its year lies before 100.
std::optional<double> ParseIsoDate(std::string_view text, bool allow_fraction = false);

}  // namespace quillark
