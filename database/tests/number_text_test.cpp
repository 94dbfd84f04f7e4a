// The texts of reals, currency amounts and dates against printf, which is
// how they were first written: every kind, at the boundaries of its
// notation and range, and a seeded sweep of values between them.
#include "database/internal/number_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "database/ole_date.h"
#include "database/typed_value.h"

namespace quillark::engine_detail {
namespace {

std::string PrintfReal(double value, int digits) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*G", digits, value);
  return std::string(buffer) == "-0" ? "0" : buffer;
}

// The amount as the value's own printf-written text, trailing zeros dropped.
std::string PrintfCurrency(int64_t scaled) {
  std::string text = CurrencyText(scaled);
  while (text.back() == '0') text.pop_back();
  if (text.back() == '.') text.pop_back();
  return text;
}

std::optional<std::string> PrintfDate(double days) {
  const std::optional<CalendarTime> time = CalendarOf(days);
  if (!time || time->year < 100) return std::nullopt;
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d", time->year, time->month,
                time->day, time->hour, time->minute, time->second);
  return buffer;
}

std::vector<double> Reals() {
  std::vector<double> values = {0.0,
                                -0.0,
                                1.0,
                                -1.5,
                                100.0,
                                0.1,
                                1e-4,
                                9.99999e-5,
                                0.000123456789012345678,
                                1e-5,
                                123456789012345.0,
                                999999999999999.0,
                                999999999999999.5,
                                1e15,
                                1e16,
                                9999999.0,
                                99999995.0,
                                1e20,
                                1.5e-300,
                                std::numeric_limits<double>::max(),
                                std::numeric_limits<double>::min(),
                                std::numeric_limits<double>::denorm_min(),
                                static_cast<double>(3.14159274f),
                                static_cast<double>(std::numeric_limits<float>::max()),
                                2.5,
                                0.5,
                                1.0 / 3.0};
  std::mt19937_64 random(20261224);
  for (int i = 0; i < 20000; ++i) {
    // Every exponent from tiny to huge, and short decimals that round.
    const double mantissa = std::uniform_real_distribution<double>(-10.0, 10.0)(random);
    const int exponent = std::uniform_int_distribution<int>(-310, 310)(random);
    values.push_back(mantissa * std::pow(10.0, exponent));
    values.push_back(std::round(mantissa * 1e6) / 1e3);
  }
  return values;
}

TEST(NumberText, RealsReadAsPrintfWritesThem) {
  for (const double value : Reals()) {
    if (!std::isfinite(value)) continue;
    for (const int digits : {15, 7}) {
      ASSERT_EQ(FormatReal(value, digits), PrintfReal(value, digits))
          << "value " << value << ", " << digits << " digits";
    }
  }
}

TEST(NumberText, CurrencyAmountsReadAsPrintfWritesThem) {
  std::vector<int64_t> amounts = {0,      1,         -1,        9999,         10000,
                                  -10000, 12500,     -12345,    5000000,      100010,
                                  10,     INT64_MAX, INT64_MIN, INT64_MIN + 1};
  std::mt19937_64 random(7);
  for (int i = 0; i < 20000; ++i) {
    amounts.push_back(static_cast<int64_t>(random()) >> (random() % 60));
  }
  for (const int64_t scaled : amounts) {
    ASSERT_EQ(FormatCurrency(scaled), PrintfCurrency(scaled)) << "scaled " << scaled;
  }
}

TEST(NumberText, DatesReadAsPrintfWritesThem) {
  // The first and last day of the date kind, each side of the epoch,
  // times that round up to the next day, and outside the range.
  std::vector<double> days = {
      0.0,       -1.25,    -657434.0, -657435.0, -657434.5, 2958465.0, 2958465.9999999,
      2958466.0, 0.999999, -0.999999, 1e7,       -1e8,      37000.5,   1.0 / 86400};
  std::mt19937_64 random(11);
  for (int i = 0; i < 20000; ++i) {
    days.push_back(std::uniform_real_distribution<double>(-700000.0, 3000000.0)(random));
  }
  for (const double value : days) {
    ASSERT_EQ(FormatOleDate(value), PrintfDate(value)) << "days " << value;
  }
}

}  // namespace
}  // namespace quillark::engine_detail
