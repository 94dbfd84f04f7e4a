// Field kinds and value conversion between `TypedValue`s and SQLite values.
//
// A field's declared type (the type name in its column definition) decides
// its kind; the kind decides how a `TypedValue` written to the field is
// stored and how a stored SQLite value reads back. This is the table in
// README.md, in code: the engine layer converts every value that it stores
// or seeks through `ToStored`, and every value that it reads through
// `ReadColumn`.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "database/typed_value.h"

namespace quillark::engine_detail {

enum class FieldKind {
  kBoolean,   // INTEGER 1 or 0
  kByte,      // INTEGER 0..255
  kInt16,     // INTEGER
  kInt32,     // INTEGER
  kInt64,     // INTEGER; reads as int32 where it fits, else as double
  kReal,      // REAL
  kCurrency,  // REAL, the amount
  kDate,      // TEXT 'YYYY-MM-DD HH:MM:SS'
  kText,      // TEXT, at most `max_chars` characters when that is set
  kAny,       // no known type: each value keeps its natural SQLite type
};

struct FieldType {
  FieldKind kind = FieldKind::kAny;
  // The size of TEXT(n), VARCHAR(n) and CHAR(n) in characters; 0 when none.
  int max_chars = 0;
};

// The kind of a field declared with `declared` (case-insensitive, a size in
// brackets allowed, blank for no type). Never fails: a type it does not
// know gives kAny.
FieldType ParseDeclaredType(std::string_view declared);

// A value as SQLite stores it: NULL, INTEGER, REAL or TEXT.
using StoredValue = std::variant<std::monostate, int64_t, double, std::string>;

// How `ToStored` is used: a key only looks for stored values, so a text too
// long for the field simply finds nothing instead of being refused.
enum class Purpose { kStore, kSeekKey };

// Converts `value` for a field of `type` named `field` (for messages).
// Empty and Null give NULL. Throws `Error` with error_number::kConversion
// when the value does not read as the field's kind, kOverflow when it is out
// of the kind's range, and kFieldTooSmall when a text is longer than the
// field's size.
StoredValue ToStored(const TypedValue& value, const FieldType& type, std::string_view field,
                     Purpose purpose = Purpose::kStore);
// The same, taking over the bytes of a text that goes into a text field;
// `value` is left unspecified, on failure too.
StoredValue ToStored(TypedValue&& value, const FieldType& type, std::string_view field,
                     Purpose purpose = Purpose::kStore);

// The stored value as a `TypedValue` of the field's kind; a stored value
// that is not of the kind (written by another program) reads as its natural
// kind. Never fails.
TypedValue FromStored(const StoredValue& stored, const FieldType& type);

// Column `column` of the current row of `statement`, as `FromStored` reads it.
TypedValue ReadColumn(sqlite3_stmt* statement, int column, const FieldType& type);

// Binds `stored` to parameter `index` of `statement`; SQLite's result code.
// The value is not copied: it must stay alive until the statement is reset.
int BindStored(sqlite3_stmt* statement, int index, const StoredValue& stored);
// Binds a text that is already in its stored form, likewise without a copy.
int BindStored(sqlite3_stmt* statement, int index, const std::string& text);

// A date of the TypedValue date kind as 'YYYY-MM-DD HH:MM:SS', rounded to
// the second; nothing when it lies outside the years 100 to 9999.
std::optional<std::string> FormatOleDate(double days);

// The date kind's day count of "YYYY-MM-DD", optionally followed by
// " HH:MM[:SS]" or "THH:MM[:SS]" (and, when `allow_fraction`, a fraction of
// a second as SQLite's own date functions write it); nothing when `text`
// is not such a date.
std::optional<double> ParseIsoDate(std::string_view text, bool allow_fraction = false);

}  // namespace quillark::engine_detail
