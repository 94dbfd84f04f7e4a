#include "tools/quillark_dat/collectors_fields.h"

#include <cstdint>

#include "base/letter_case.h"
#include "tools/quillark_dat/cell_text.h"

namespace quillark::dat {
namespace {

// An identifier the engine takes for a field's position (a whole number,
// not a Boolean or a date).
bool NamesAPosition(const TypedValue& id) {
  if (id.kind() == ValueKind::kBoolean || id.kind() == ValueKind::kDate) return false;
  const std::optional<double> number = id.AsNumber();
  return number && *number >= 0 && static_cast<double>(static_cast<int64_t>(*number)) == *number;
}

std::string Consequence(const std::string& hint) {
  return "a release that carries it overwrites every collector's own value (" + hint +
         " carries it anyway)";
}

std::string WhyRefused(const std::string& hint) {
  return " the collector's own field: " + Consequence(hint);
}

}  // namespace

bool IsCollectorsField(const TableKind& kind, const std::string& name) {
  return kind.collectors_field && EqualsIgnoringCase(name, kind.collectors_field);
}

std::vector<size_t> CollectorsColumns(const TableKind& kind,
                                      const std::vector<TypedValue>& identifiers) {
  std::vector<size_t> columns;
  if (!kind.collectors_field) return columns;
  for (size_t i = static_cast<size_t>(kind.key_count); i < identifiers.size(); ++i) {
    const TypedValue& id = identifiers[i];
    if (id.is_text() ? IsCollectorsField(kind, id.text()) : NamesAPosition(id))
      columns.push_back(i);
  }
  return columns;
}

std::string CollectorsFieldRefusal(const TableKind& kind, const std::string& hint) {
  return std::string(kind.name) + "." + kind.collectors_field + " is" + WhyRefused(hint);
}

namespace {

// `named`: the file's name names `kind`'s table; otherwise the file may
// become one of its files.
std::optional<std::string> Refusal(const TableKind& kind,
                                   const std::vector<TypedValue>& identifiers,
                                   const std::string& hint, bool named) {
  const std::vector<size_t> columns = CollectorsColumns(kind, identifiers);
  if (columns.empty()) return std::nullopt;
  std::string list;
  for (size_t i = 0; i < columns.size(); ++i) {
    const TypedValue& id = identifiers[columns[i]];
    list += (i == 0 ? "" : ", ") + std::string("column ") + std::to_string(columns[i] + 1) + " (" +
            DisplayCell(id) + (id.is_text() ? "" : ", a field by its position") + ")";
  }
  const std::string field = std::string(kind.name) + "." + kind.collectors_field;
  if (!named) {
    return list + " would set " + field + ", the collector's own field, in a " + kind.name +
           " file (this file's name tells no table): " + Consequence(hint);
  }
  return list + (columns.size() == 1 ? " sets " : " set ") + field + "," + WhyRefused(hint);
}

}  // namespace

std::optional<std::string> CollectorsFieldsRefusal(const TableKind& kind,
                                                   const std::vector<TypedValue>& identifiers,
                                                   const std::string& hint) {
  return Refusal(kind, identifiers, hint, true);
}

std::optional<std::string> UnnamedCollectorsFieldsRefusal(
    int key_count, const std::vector<TypedValue>& identifiers, const std::string& hint) {
  for (const TableKind& kind : TableKinds()) {
    if (kind.key_count != key_count) continue;
    if (std::optional<std::string> refusal = Refusal(kind, identifiers, hint, false)) {
      return refusal;
    }
  }
  return std::nullopt;
}

}  // namespace quillark::dat
