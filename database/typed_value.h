// `TypedValue`: one self-describing value, a kind and a value of that kind.
//
// Seek keys, field values written to or read from the database, and the
// values of a release data file are all `TypedValue`s. The kinds and their
// numbers are the OLE Automation variant types that the data files store.
// Texts are held as UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <type_traits>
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

// Every kind, once, with its name for messages and the release tools
// ("int16", "text"), in the order in which a `TypedValue` holds them: the
// kind at place i is held as the i-th alternative of its storage. The
// data-file format and the tools take their kinds from here.
struct KindEntry {
  ValueKind kind;
  const char* name;
};
inline constexpr KindEntry kKinds[] = {
    {ValueKind::kEmpty, "empty"},       {ValueKind::kNull, "null"},
    {ValueKind::kInt16, "int16"},       {ValueKind::kInt32, "int32"},
    {ValueKind::kSingle, "single"},     {ValueKind::kDouble, "double"},
    {ValueKind::kCurrency, "currency"}, {ValueKind::kDate, "date"},
    {ValueKind::kText, "text"},         {ValueKind::kBoolean, "boolean"},
    {ValueKind::kByte, "byte"},
};

// The name of `kind`; "unknown" for a number that is no kind.
constexpr const char* KindName(ValueKind kind) {
  for (const KindEntry& entry : kKinds) {
    if (entry.kind == kind) return entry.name;
  }
  return "unknown";
}

// The exact amount of a currency held as `scaled` (the amount times 10000),
// with four decimals: "12.3400", "-0.5000".
std::string CurrencyText(int64_t scaled);

namespace typed_value_detail {

// The place of `kind` in `kKinds`; not a constant, and so refused at
// compile time, for a kind that has none.
constexpr size_t PlaceOf(ValueKind kind) {
  for (size_t place = 0; place < std::size(kKinds); ++place) {
    if (kKinds[place].kind == kind) return place;
  }
  throw "a kind without a place in the storage";
}

}  // namespace typed_value_detail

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
  static TypedValue Null() { return Make<ValueKind::kNull>(std::monostate()); }
  static TypedValue Int16(int16_t v) { return Make<ValueKind::kInt16>(v); }
  static TypedValue Int32(int32_t v) { return Make<ValueKind::kInt32>(v); }
  static TypedValue Single(float v) { return Make<ValueKind::kSingle>(v); }
  static TypedValue Double(double v) { return Make<ValueKind::kDouble>(v); }
  static TypedValue FromCurrency(int64_t scaled) {
    return Make<ValueKind::kCurrency>(Currency{scaled});
  }
  static TypedValue FromDate(double days) { return Make<ValueKind::kDate>(Date{days}); }
  static TypedValue Text(std::string utf8) { return Make<ValueKind::kText>(std::move(utf8)); }
  static TypedValue Boolean(bool v) { return Make<ValueKind::kBoolean>(v); }
  static TypedValue Byte(uint8_t v) { return Make<ValueKind::kByte>(v); }

  ValueKind kind() const { return kKinds[storage_.index()].kind; }
  bool is_empty() const { return kind() == ValueKind::kEmpty; }
  bool is_null() const { return kind() == ValueKind::kNull; }
  bool is_text() const { return kind() == ValueKind::kText; }

  // Accessors; each requires the matching kind.
  int16_t int16() const { return Get<ValueKind::kInt16>(); }
  int32_t int32() const { return Get<ValueKind::kInt32>(); }
  float single() const { return Get<ValueKind::kSingle>(); }
  double real() const { return Get<ValueKind::kDouble>(); }
  int64_t currency_scaled() const { return Get<ValueKind::kCurrency>().scaled; }
  double date_days() const { return Get<ValueKind::kDate>().days; }
  const std::string& text() const { return Get<ValueKind::kText>(); }
  // Moves the text out, leaving this value an empty text.
  std::string TakeText() {
    return std::exchange(std::get<typed_value_detail::PlaceOf(ValueKind::kText)>(storage_),
                         std::string());
  }
  // The text itself, to be written in place (keeping its buffer) or traded
  // with another string's bytes; requires a text.
  std::string& mutable_text() {
    return std::get<typed_value_detail::PlaceOf(ValueKind::kText)>(storage_);
  }
  bool boolean() const { return Get<ValueKind::kBoolean>(); }
  uint8_t byte() const { return Get<ValueKind::kByte>(); }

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
  template <ValueKind K>
  using Held = std::variant_alternative_t<typed_value_detail::PlaceOf(K), Storage>;

  // The storage holds each kind at its place, as the type the factories and
  // accessors above give and take.
  static_assert(std::size(kKinds) == std::variant_size_v<Storage>);
  static_assert(kKinds[0].kind == ValueKind::kEmpty, "a default value is Empty");
  static_assert(std::is_same_v<Held<ValueKind::kNull>, std::monostate>);
  static_assert(std::is_same_v<Held<ValueKind::kInt16>, int16_t>);
  static_assert(std::is_same_v<Held<ValueKind::kInt32>, int32_t>);
  static_assert(std::is_same_v<Held<ValueKind::kSingle>, float>);
  static_assert(std::is_same_v<Held<ValueKind::kDouble>, double>);
  static_assert(std::is_same_v<Held<ValueKind::kCurrency>, Currency>);
  static_assert(std::is_same_v<Held<ValueKind::kDate>, Date>);
  static_assert(std::is_same_v<Held<ValueKind::kText>, std::string>);
  static_assert(std::is_same_v<Held<ValueKind::kBoolean>, bool>);
  static_assert(std::is_same_v<Held<ValueKind::kByte>, uint8_t>);

  // Builds a value of kind `K` in place, which spares a moved-from temporary.
  template <ValueKind K, typename T>
  static TypedValue Make(T&& value) {
    return TypedValue(std::in_place_index<typed_value_detail::PlaceOf(K)>, std::forward<T>(value));
  }
  template <ValueKind K>
  const Held<K>& Get() const {
    return std::get<typed_value_detail::PlaceOf(K)>(storage_);
  }

  template <size_t I, typename... Args>
  explicit TypedValue(std::in_place_index_t<I> index, Args&&... args)
      : storage_(index, std::forward<Args>(args)...) {}
  Storage storage_;
};

}  // namespace quillark
