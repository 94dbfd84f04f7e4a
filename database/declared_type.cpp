/*
 * Maps the type name in a column definition to a field kind and, for the sized text types, a
 * character limit. The text is split at the first bracket, and the trimmed name is then looked up
 * whole in a fixed table. A name the table lacks leaves the default FieldType, which is kAny with
 * no limit.
 */
#include "database/internal/declared_type.h"

#include <climits>
#include <cstdint>
#include <optional>

#include "base/letter_case.h"
#include "database/internal/number_text.h"

namespace quillark::engine_detail {

namespace {

struct Entry {
  const char* name;
  FieldKind kind;
  bool sized;  // TEXT(n) and its kin limit the field to n characters
};

// Each name appears once, so the order of the entries does not affect the result. A name must
// match in full: "DOUBLE PRECISION" does not find DOUBLE and gives kAny.
constexpr Entry kTypes[] = {
    {"BIT", FieldKind::kBoolean, false},    {"BOOLEAN", FieldKind::kBoolean, false},
    {"YESNO", FieldKind::kBoolean, false},  {"LOGICAL", FieldKind::kBoolean, false},
    {"BYTE", FieldKind::kByte, false},      {"TINYINT", FieldKind::kByte, false},
    {"SMALLINT", FieldKind::kInt16, false}, {"SHORT", FieldKind::kInt16, false},
    {"LONG", FieldKind::kInt32, false},     {"INT4", FieldKind::kInt32, false},
    {"COUNTER", FieldKind::kInt32, false},  {"AUTOINCREMENT", FieldKind::kInt32, false},
    {"INTEGER", FieldKind::kInt64, false},  {"INT", FieldKind::kInt64, false},
    {"BIGINT", FieldKind::kInt64, false},   {"SINGLE", FieldKind::kReal, false},
    {"REAL", FieldKind::kReal, false},      {"FLOAT", FieldKind::kReal, false},
    {"DOUBLE", FieldKind::kReal, false},    {"NUMERIC", FieldKind::kReal, false},
    {"DECIMAL", FieldKind::kReal, false},   {"CURRENCY", FieldKind::kCurrency, false},
    {"MONEY", FieldKind::kCurrency, false}, {"DATETIME", FieldKind::kDate, false},
    {"DATE", FieldKind::kDate, false},      {"TIME", FieldKind::kDate, false},
    {"TEXT", FieldKind::kText, true},       {"CHAR", FieldKind::kText, true},
    {"VARCHAR", FieldKind::kText, true},    {"MEMO", FieldKind::kText, false},
    {"CLOB", FieldKind::kText, false},      {"LONGTEXT", FieldKind::kText, false},
};

}  // namespace

FieldType ParseDeclaredType(std::string_view declared) {
  declared = TrimBlanks(declared);
  std::string_view size;
  if (const size_t open = declared.find('('); open != std::string_view::npos) {
    size = declared.substr(open + 1);
    // Stops at a comma as well as the bracket: "DECIMAL(10,2)" leaves "10", which is then ignored
    // because DECIMAL is not sized. With neither present, the rest of the text is the size.
    size = size.substr(0, size.find_first_of(",)"));
    declared = TrimBlanks(declared.substr(0, open));
  }

  FieldType type;
  for (const Entry& entry : kTypes) {
    // Type names are SQL words, whose letter case folds in ASCII alone.
    if (!EqualsIgnoringAsciiCase(declared, entry.name)) continue;
    type.kind = entry.kind;
    if (entry.sized && !size.empty()) {
      const std::optional<int64_t> chars = ParseInteger(size);
      // A size that does not parse, is not positive or exceeds an int leaves max_chars at 0, so
      // the field is text without a limit.
      if (chars && *chars > 0 && *chars <= INT_MAX) type.max_chars = static_cast<int>(*chars);
    }
    break;
  }
  return type;
}

}  // namespace quillark::engine_detail
