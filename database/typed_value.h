// `TypedValue`: one self-describing value, a kind and a value of that kind.
//
// Seek keys, field values written to or read from the database, and the
// values of a release data file are all `TypedValue`s. The kinds and their
// numbers are the OLE Automation variant types that the data files store.
// Texts are held as UTF-8.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace quillark {

enum class ValueKind : uint16_t {
  kEmpty = 0,
  kNull = 1,
  kInt16 = 2,
  kInt32 = 3,
  kSingle = 4,
  kDouble = 5,
  kCurrency = 6,
  kDate = 7,
  kText = 8,
  kBoolean = 11,
  kByte = 17,
};

// The name of a kind, for messages and the release tools ("int16", "text").
const char* KindName(ValueKind kind);

// True when `code` is one of the kinds above.
bool IsKnownKind(uint16_t code);

// The exact amount of a currency held as `scaled` (the amount times 10000),
// with four decimals: "12.3400", "-0.5000".
std::string CurrencyText(int64_t scaled);

class TypedValue {
 public:
  // An amount of money held exactly, as the amount times 10000.
  struct Currency {
    int64_t scaled;
    bool operator==(const Currency&) const = default;
  };
  // A point in time as days since 30 December 1899; the fraction is the time
  // of day (for negative days too, the fraction counts forward from midnight).
  struct Date {
    double days;
    bool operator==(const Date&) const = default;
  };

  TypedValue() = default;  // Empty

  static TypedValue Empty() { return TypedValue(); }
  static TypedValue Null() { return TypedValue(std::in_place_index<1>); }
  static TypedValue Int16(int16_t v) { return TypedValue(std::in_place_index<2>, v); }
  static TypedValue Int32(int32_t v) { return TypedValue(std::in_place_index<3>, v); }
  static TypedValue Single(float v) { return TypedValue(std::in_place_index<4>, v); }
  static TypedValue Double(double v) { return TypedValue(std::in_place_index<5>, v); }
  static TypedValue FromCurrency(int64_t scaled) {
    return TypedValue(std::in_place_index<6>, Currency{scaled});
  }
  static TypedValue FromDate(double days) { return TypedValue(std::in_place_index<7>, Date{days}); }
  static TypedValue Text(std::string utf8) {
    return TypedValue(std::in_place_index<8>, std::move(utf8));
  }
  static TypedValue Boolean(bool v) { return TypedValue(std::in_place_index<9>, v); }
  static TypedValue Byte(uint8_t v) { return TypedValue(std::in_place_index<10>, v); }

  ValueKind kind() const;
  bool is_empty() const { return storage_.index() == 0; }
  bool is_null() const { return storage_.index() == 1; }
  bool is_text() const { return storage_.index() == 8; }

  // Accessors; each requires the matching kind.
  int16_t int16() const { return std::get<2>(storage_); }
  int32_t int32() const { return std::get<3>(storage_); }
  float single() const { return std::get<4>(storage_); }
  double real() const { return std::get<5>(storage_); }
  int64_t currency_scaled() const { return std::get<6>(storage_).scaled; }
  double date_days() const { return std::get<7>(storage_).days; }
  const std::string& text() const { return std::get<8>(storage_); }
  // Moves the text out, leaving this value an empty text.
  std::string TakeText() { return std::exchange(std::get<8>(storage_), std::string()); }
  bool boolean() const { return std::get<9>(storage_); }
  uint8_t byte() const { return std::get<10>(storage_); }

  // The value as a number for the numeric kinds (integers, reals, currency
  // as its amount, date as its day count, Boolean as -1 or 0); nothing for
  // Empty, Null and text.
  std::optional<double> AsNumber() const;

  // A short readable form for messages and test output: `int32 38043`,
  // `text "ON"`, `Null`.
  std::string DebugString() const;

  bool operator==(const TypedValue&) const = default;

 private:
  using Storage = std::variant<std::monostate, std::monostate, int16_t, int32_t, float, double,
                               Currency, Date, std::string, bool, uint8_t>;
  // Builds the value in place, which spares a moved-from temporary.
  template <size_t I, typename... Args>
  explicit TypedValue(std::in_place_index_t<I> index, Args&&... args)
      : storage_(index, std::forward<Args>(args)...) {}
  Storage storage_;
};

}  // namespace quillark
