/*
 * Converts between a day count and a calendar date and time, and between either of them and ISO
 * text. Formatting runs from FormatOleDate through FormatOleDateText to CalendarOf; parsing runs
 * from ParseIsoDate to DaysOf. CalendarTime is the form in the middle both ways, and no state is
 * kept between calls. CalendarOf and DaysOf accept years from 1, while the two text directions
 * narrow that to 100 and later.
 */
#include "database/ole_date.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <string_view>

#include "database/internal/number_text.h"

namespace quillark {

namespace {

constexpr int64_t kSecondsPerDay = 86400;
constexpr int kFirstCalendarYear = 1;
constexpr int kLastYear = 9999;
// The date kind starts later than the calendar.
constexpr int kFirstDateKindYear = 100;

constexpr std::chrono::sys_days Epoch() {
  return std::chrono::sys_days{std::chrono::year{1899} / std::chrono::December / 30};
}

// Reads exactly `count` digits at `pos` of `text`.
bool ReadDigits(std::string_view text, size_t& pos, size_t count, int& out) {
  // Checked before any digit is read; on every failure `pos` and `out` keep their old values.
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

}  // namespace

std::optional<CalendarTime> CalendarOf(double days) {
  // Far outside the calendar even before rounding; keeps the conversions
  // below clear of overflow.
  if (!std::isfinite(days) || days < -1e7 || days > 1e7) return std::nullopt;
  // Truncation, not floor: -1.25 splits into day -1 and 0.25 of a day, 21600 seconds or 06:00.
  // Floor would give day -2 and 18:00.
  const double whole = std::trunc(days);
  auto day = static_cast<int64_t>(whole);
  auto seconds = static_cast<int64_t>(std::llround(std::fabs(days - whole) * kSecondsPerDay));
  if (seconds >= kSecondsPerDay) {
    // Rounding reached midnight: that is the start of the next calendar day.
    ++day;
    // -1.999999 has 86399.91 seconds, which round to 86400: day -1 becomes day 0 at 00:00:00.
    seconds -= kSecondsPerDay;
  }
  const std::chrono::year_month_day date{Epoch() + std::chrono::days{day}};
  const int year = static_cast<int>(date.year());
  // The first check lets about 27000 years through on either side, so the year still needs its
  // own.
  if (year < kFirstCalendarYear || year > kLastYear) return std::nullopt;
  return CalendarTime{year,
                      static_cast<int>(static_cast<unsigned>(date.month())),
                      static_cast<int>(static_cast<unsigned>(date.day())),
                      static_cast<int>(seconds / 3600),
                      static_cast<int>(seconds / 60 % 60),
                      static_cast<int>(seconds % 60)};
}

std::optional<double> DaysOf(const CalendarTime& time, double fraction) {
  if (time.year < kFirstCalendarYear || time.year > kLastYear || time.month < 1 || time.day < 1) {
    return std::nullopt;
  }
  const std::chrono::year_month_day date{std::chrono::year{time.year},
                                         std::chrono::month{static_cast<unsigned>(time.month)},
                                         std::chrono::day{static_cast<unsigned>(time.day)}};
  // `ok()` refuses days such as 30 February, and has to come before the conversion to `sys_days`
  // below, which takes the date as valid.
  if (!date.ok() || time.hour < 0 || time.hour > 23 || time.minute < 0 || time.minute > 59 ||
      time.second < 0 || time.second > 59) {
    return std::nullopt;
  }
  // 29 December 1899, 06:00 has day number -1 and 21600 / 86400 = 0.25 of a day, which gives
  // -1.25.
  const auto day_number = static_cast<double>((std::chrono::sys_days{date} - Epoch()).count());
  const double of_day =
      (time.hour * 3600 + time.minute * 60 + time.second + fraction) / kSecondsPerDay;
  // Before the epoch the day counts down while the time still counts up.
  return day_number < 0 ? day_number - of_day : day_number + of_day;
}

std::optional<std::string> FormatOleDate(double days) {
  const std::optional<OleDateText> text = FormatOleDateText(days);
  if (!text) return std::nullopt;
  return std::string(text->data(), text->size());
}

std::optional<OleDateText> FormatOleDateText(double days) {
  const std::optional<CalendarTime> time = CalendarOf(days);
  if (!time || time->year < kFirstDateKindYear) return std::nullopt;
  // 'YYYY-MM-DD HH:MM:SS', each part with its leading zeros.
  OleDateText text;
  constexpr std::string_view kZero = "0000-00-00 00:00:00";
  static_assert(kZero.size() == text.size());
  std::copy(kZero.begin(), kZero.end(), text.begin());
  // Writes digits leftward from just before `end` and stops when none are left, so the zeros
  // already there serve as padding: put(7, 3) sets only position 6 and leaves "03". A zero writes
  // nothing. Each number has to fit its part, which the ranges of CalendarOf ensure.
  auto put = [&text](size_t end, int number) {
    for (size_t at = end; number != 0; number /= 10)
      text[--at] = static_cast<char>('0' + number % 10);
  };
  put(4, time->year);
  put(7, time->month);
  put(10, time->day);
  put(13, time->hour);
  put(16, time->minute);
  put(19, time->second);
  return text;
}

std::optional<double> ParseIsoDate(std::string_view text, bool allow_fraction) {
  text = engine_detail::TrimBlanks(text);
  size_t pos = 0;
  CalendarTime time;
  double fraction = 0;
  // Moves on only when the character matches, so the chained checks below read from left to right
  // and stop at the first mismatch.
  auto expect = [&](char c) {
    if (pos >= text.size() || text[pos] != c) return false;
    ++pos;
    return true;
  };
  if (!ReadDigits(text, pos, 4, time.year) || !expect('-') ||
      !ReadDigits(text, pos, 2, time.month) || !expect('-') ||
      !ReadDigits(text, pos, 2, time.day)) {
    return std::nullopt;
  }
  // A date without a time keeps the zeros of `time`, midnight.
  if (pos < text.size()) {
    if (text[pos] != ' ' && text[pos] != 'T') return std::nullopt;
    ++pos;
    if (!ReadDigits(text, pos, 2, time.hour) || !expect(':') ||
        !ReadDigits(text, pos, 2, time.minute)) {
      return std::nullopt;
    }
    // Seconds may be missing, but whatever follows the minutes has to start with ':'. A fraction
    // can therefore follow seconds only: "12:30.5" is refused here.
    if (pos < text.size() && (!expect(':') || !ReadDigits(text, pos, 2, time.second))) {
      return std::nullopt;
    }
    if (allow_fraction && pos < text.size() && text[pos] == '.') {
      const size_t start = pos;
      ++pos;
      while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') ++pos;
      // A point without digits is refused.
      if (pos == start + 1) return std::nullopt;
      // The range starts at the point, so ".25" reads as 0.25.
      std::from_chars(text.data() + start, text.data() + pos, fraction);
    }
    // Trailing text is refused, including a fraction when `allow_fraction` is false.
    if (pos != text.size()) return std::nullopt;
  }
  // DaysOf would accept the years 1 to 99.
  if (time.year < kFirstDateKindYear) return std::nullopt;
  return DaysOf(time, fraction);
}

}  // namespace quillark
