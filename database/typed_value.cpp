/*
 * Turns typed values into plain numbers and readable text. Both `TypedValue` methods switch on
 * `kind()` and call only the accessor that matches it, since one for another kind would throw.
 * Reals and dates print through round-trip formatting and currency through integer arithmetic, so
 * a message loses no digits.
 */
#include "database/typed_value.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>

namespace quillark {

namespace {

// The shortest text that reads back as `v`.
std::string ShortestText(double v) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, v);
  return std::string(buffer, result.ptr);
}

std::string ShortestText(float v) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, v);
  return std::string(buffer, result.ptr);
}

}  // namespace

std::string CurrencyText(int64_t scaled) {
  // The magnitude as unsigned, so that the most negative amount prints too.
  const uint64_t magnitude =
      scaled < 0 ? 0 - static_cast<uint64_t>(scaled) : static_cast<uint64_t>(scaled);
  char buffer[48];
  // The sign comes from `scaled`, as the whole part may be 0: -5000 splits into 0 and 5000 and
  // prints "-0.5000". The padding keeps inner zeros, so 10025 gives "1.0025".
  std::snprintf(buffer, sizeof buffer, "%s%llu.%04llu", scaled < 0 ? "-" : "",
                static_cast<unsigned long long>(magnitude / 10000),
                static_cast<unsigned long long>(magnitude % 10000));
  return buffer;
}

std::optional<double> TypedValue::AsNumber() const {
  switch (kind()) {
    case ValueKind::kInt16:
      return int16();
    case ValueKind::kInt32:
      return int32();
    case ValueKind::kSingle:
      return single();
    case ValueKind::kDouble:
      return real();
    case ValueKind::kCurrency:
      // Scaled amounts beyond 2^53 may be rounded here; `CurrencyText` stays exact.
      return static_cast<double>(currency_scaled()) / 10000.0;
    case ValueKind::kDate:
      return date_days();
    case ValueKind::kBoolean:
      return boolean() ? -1.0 : 0.0;
    case ValueKind::kByte:
      return byte();
    case ValueKind::kEmpty:
    case ValueKind::kNull:
    case ValueKind::kText:
      break;
  }
  // Text ends here even when it spells a number.
  return std::nullopt;
}

std::string TypedValue::DebugString() const {
  const std::string name = KindName(kind());
  switch (kind()) {
    case ValueKind::kEmpty:
      return "Empty";
    case ValueKind::kNull:
      return "Null";
    case ValueKind::kInt16:
      return name + " " + std::to_string(int16());
    case ValueKind::kInt32:
      return name + " " + std::to_string(int32());
    case ValueKind::kSingle:
      return name + " " + ShortestText(single());
    case ValueKind::kDouble:
      return name + " " + ShortestText(real());
    case ValueKind::kCurrency:
      return name + " " + CurrencyText(currency_scaled());
    case ValueKind::kDate:
      return name + " " + ShortestText(date_days());
    case ValueKind::kText:
      return name + " \"" + text() + "\"";
    case ValueKind::kBoolean:
      return name + (boolean() ? " True" : " False");
    case ValueKind::kByte:
      return name + " " + std::to_string(byte());
  }
  return name;
}

}  // namespace quillark
