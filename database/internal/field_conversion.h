// Values on their way into and out of a field: a `TypedValue` converted to
// the value a field of a given kind stores, and a stored value read back as
// a `TypedValue` of the field's kind.
//
// This is the table of declared types in docs/database.md, in code. The engine
// converts every value that it stores or seeks through `ToStored`, and
// every value that it reads through `FromStored`; sqlite_binding.h carries
// stored values to and from SQLite. The conversions themselves are pure:
// they know nothing of SQLite beyond the four kinds of value it stores.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "database/internal/declared_type.h"
#include "database/typed_value.h"

namespace quillark::engine_detail {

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
// `value` is left unspecified when it converts, and as it was when refused.
StoredValue ToStored(TypedValue&& value, const FieldType& type, std::string_view field,
                     Purpose purpose = Purpose::kStore);

// The same conversions into `into`, for a caller that keeps one stored
// value per field from one record to the next: a text or a date's text is
// written into the buffer of the text `into` holds, and the first form
// trades the bytes of a text that goes into a text field with that buffer,
// leaving `value` holding `into`'s former text for the caller to read its
// next value into. When refused, `value` and `into` are left as they were.
void StoreInto(StoredValue& into, const TypedValue& value, const FieldType& type,
               std::string_view field, Purpose purpose = Purpose::kStore);
void StoreInto(StoredValue& into, TypedValue&& value, const FieldType& type, std::string_view field,
               Purpose purpose = Purpose::kStore);

// The stored value as a `TypedValue` of the field's kind; a stored value
// that is not of the kind (written by another program) reads as its natural
// kind. Never fails.
TypedValue FromStored(const StoredValue& stored, const FieldType& type);
// The same, taking over the bytes of a stored text.
TypedValue FromStored(StoredValue&& stored, const FieldType& type);

}  // namespace quillark::engine_detail
