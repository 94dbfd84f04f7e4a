// Field kinds: what a field's declared type (the type name in its column
// definition) makes it hold.
//
// SQLite keeps whatever type name a column was declared with; the engine
// reads the one-word names of the table of declared types in
// docs/database.md, those the home engine writes (BIT, LONG, CURRENCY,
// TEXT(50), MEMO...) and the SQL names it lists (INTEGER, REAL, VARCHAR...),
// as the kinds below. Any other name, DOUBLE PRECISION and INT8 among
// them, is untyped (kAny), whatever affinity SQLite gives the column. The
// kind decides how a value is converted on its way into and out of the
// field (field_conversion.h).
#pragma once

#include <string_view>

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

  bool operator==(const FieldType&) const = default;
};

// The kind of a field declared with `declared`: the name in any letter
// case, blanks around it, before its brackets and inside them allowed, a size or
// precision in brackets allowed (and kept only for the sized text types),
// blank for no type. Never fails: a name it does not know, or a name of
// several words, gives kAny.
FieldType ParseDeclaredType(std::string_view declared);

}  // namespace quillark::engine_detail
