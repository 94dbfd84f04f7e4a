/*
 * Moves values between SQLite statements and the `StoredValue` and `TypedValue` variants. Binding
 * picks the SQLite call from the alternative a value holds. Reading switches on the storage class
 * SQLite reports for the column, so nothing is converted to another class on the way.
 * `ColumnHolds` compares a column in place, while `ColumnStored` copies it out so that
 * `StoredHolds` can compare it after the statement has moved on. `ReadColumn` instead hands the
 * value to `FromStored`, with the field's type.
 */
#include "database/internal/sqlite_binding.h"

#include <bit>
#include <climits>
#include <cstdint>
#include <string_view>
#include <utility>
#include <variant>

namespace quillark::engine_detail {

int BindStored(sqlite3_stmt* statement, int index, const StoredValue& stored) {
  if (const auto* number = std::get_if<int64_t>(&stored)) {
    return sqlite3_bind_int64(statement, index, *number);
  }
  if (const auto* real = std::get_if<double>(&stored)) {
    return sqlite3_bind_double(statement, index, *real);
  }
  if (const auto* text = std::get_if<std::string>(&stored)) {
    // The exact match on `std::string` picks the text overload below, so this is no endless
    // recursion.
    return BindStored(statement, index, *text);
  }
  return sqlite3_bind_null(statement, index);
}

int BindStored(sqlite3_stmt* statement, int index, const std::string& text) {
  // The length is narrowed to int: 2147483648 bytes would turn negative, which SQLite takes as
  // "read up to the first NUL".
  if (text.size() > static_cast<size_t>(INT_MAX)) return SQLITE_TOOBIG;
  // The caller keeps the value alive until the statement is reset.
  return sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()),
                           SQLITE_STATIC);
}

// True only for the same storage class and value: an integer 1 does not match a real 1.0, and a
// blob matches nothing.
bool ColumnHolds(sqlite3_stmt* statement, int column, const StoredValue& stored) {
  switch (sqlite3_column_type(statement, column)) {
    case SQLITE_NULL:
      return std::holds_alternative<std::monostate>(stored);
    case SQLITE_INTEGER: {
      const auto* number = std::get_if<int64_t>(&stored);
      return number != nullptr && *number == sqlite3_column_int64(statement, column);
    }
    case SQLITE_FLOAT: {
      const auto* real = std::get_if<double>(&stored);
      // Bits are compared because `==` would take 0.0 and -0.0 for the same value.
      return real != nullptr &&
             std::bit_cast<uint64_t>(*real) ==
                 std::bit_cast<uint64_t>(sqlite3_column_double(statement, column));
    }
    case SQLITE_TEXT: {
      const auto* text = std::get_if<std::string>(&stored);
      if (text == nullptr) return false;
      const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
      const auto size = static_cast<size_t>(sqlite3_column_bytes(statement, column));
      // No bytes for a text means SQLite ran out of memory: not the same.
      return bytes != nullptr && std::string_view(bytes, size) == *text;
    }
    default:
      return false;
  }
}

// An empty optional means the column could not be represented (a blob, or a text without bytes);
// SQL NULL is a value of its own, the default `StoredValue`.
std::optional<StoredValue> ColumnStored(sqlite3_stmt* statement, int column) {
  switch (sqlite3_column_type(statement, column)) {
    case SQLITE_NULL:
      return StoredValue();
    case SQLITE_INTEGER:
      return StoredValue(static_cast<int64_t>(sqlite3_column_int64(statement, column)));
    case SQLITE_FLOAT:
      return StoredValue(sqlite3_column_double(statement, column));
    case SQLITE_TEXT: {
      const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
      const auto size = static_cast<size_t>(sqlite3_column_bytes(statement, column));
      if (bytes == nullptr) return std::nullopt;
      return StoredValue(std::string(bytes, size));
    }
    default:
      return std::nullopt;
  }
}

bool StoredHolds(const std::optional<StoredValue>& held, const StoredValue& stored) {
  // Equal indexes also guarantee that `std::get<double>` below finds a double in `held`.
  if (!held || held->index() != stored.index()) return false;
  if (const auto* real = std::get_if<double>(&stored)) {
    return std::bit_cast<uint64_t>(*real) == std::bit_cast<uint64_t>(std::get<double>(*held));
  }
  return *held == stored;
}

TypedValue ReadColumn(sqlite3_stmt* statement, int column, const FieldType& type) {
  switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER:
      return FromStored(StoredValue(static_cast<int64_t>(sqlite3_column_int64(statement, column))),
                        type);
    case SQLITE_FLOAT:
      return FromStored(StoredValue(sqlite3_column_double(statement, column)), type);
    case SQLITE_TEXT:
    case SQLITE_BLOB: {
      // The blob call reads text too, without a conversion, and the length
      // call must follow it.
      const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement, column));
      const int size = sqlite3_column_bytes(statement, column);
      // SQLite returns a null pointer for a zero-length blob, so that reads as an empty text, not
      // as Null.
      std::string text = bytes == nullptr ? std::string() : std::string(bytes, size);
      return FromStored(StoredValue(std::move(text)), type);
    }
    default:
      return TypedValue::Null();
  }
}

// Stops at the first NUL, since no length is asked for; SQL NULL and an empty text both give an
// empty string.
std::string ColumnText(sqlite3_stmt* statement, int column) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
  return text == nullptr ? std::string() : std::string(text);
}

}  // namespace quillark::engine_detail
