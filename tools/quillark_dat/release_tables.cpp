/*
 * Finds a release table by name and lists the names, both from `TableKinds`, so a lookup and its
 * error message agree.
 */
#include "tools/quillark_dat/release_tables.h"

#include "base/error.h"
#include "base/letter_case.h"

namespace quillark::dat {

const TableKind& ReleaseTableKind(const std::string& name) {
  for (const TableKind& kind : TableKinds()) {
    if (EqualsIgnoringCase(name, kind.name)) return kind;
  }
  throw Error::Updater(
      error_number::kBadFileFormat,
      "no release table is called \"" + name + "\": the tables are " + ReleaseTableList(),
      Cause::kContent);
}

std::string ReleaseTableList() {
  std::string list;
  const auto kinds = TableKinds();
  for (size_t i = 0; i < kinds.size(); ++i) {
    // Three kinds A, B, C give "A, B and C"; a single one stands alone.
    list += (i == 0 ? "" : i + 1 == kinds.size() ? " and " : ", ") + std::string(kinds[i].name);
  }
  return list;
}

}  // namespace quillark::dat
