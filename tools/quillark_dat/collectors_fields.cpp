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

std::string WhyRefused(const std::string& hint) {
  return " the collector's own field: a release that carries it overwrites every collector's own "
         "value (" +
         hint + " carries it anyway)";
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

std::optional<std::string> CollectorsFieldsRefusal(const TableKind& kind,
                                                   const std::vector<TypedValue>& identifiers,
                                                   const std::string& hint) {
  const std::vector<size_t> columns = CollectorsColumns(kind, identifiers);
  if (columns.empty()) return std::nullopt;
  std::string named;
  for (size_t i = 0; i < columns.size(); ++i) {
    const TypedValue& id = identifiers[columns[i]];
    named += (i == 0 ? "" : ", ") + std::string("column ") + std::to_string(columns[i] + 1) + " (" +
             DisplayCell(id) + (id.is_text() ? "" : ", a field by its position") + ")";
  }
  return named + (columns.size() == 1 ? " sets " : " set ") + kind.name + "." +
         kind.collectors_field + "," + WhyRefused(hint);
}

}  // namespace quillark::dat
