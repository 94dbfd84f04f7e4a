// The collector's own fields in what a release carries.
//
// `TableKind::collectors_field` names, for a table, the field each
// collector keeps for themselves (Card.Quantity: what they own;
// Goal.Achieved). A release that sets it overwrites that value in every
// collection it is loaded into, so every command that writes or checks a
// release refuses it unless told `--with-collectors-fields` (a recipe:
// "collectors_fields": true).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "database/typed_value.h"
#include "datafiles/table_loader.h"

namespace quillark::dat {

inline constexpr const char* kWithCollectorsFields = "--with-collectors-fields";

// True when `name` is `kind`'s collector's own field, in any letter case
// (as the engine matches field names).
bool IsCollectorsField(const TableKind& kind, const std::string& name);

// The positions of the columns of a data file of `kind`, with these
// identifiers, that the loader would write into the collector's own field:
// past the key values, a text naming it, or a number, which names a field
// by its position in the collection's table (a position this tool cannot
// know, so it may be that field).
std::vector<size_t> CollectorsColumns(const TableKind& kind,
                                      const std::vector<TypedValue>& identifiers);

// Why a file of `kind` with `identifiers` is refused, naming the columns
// and `hint` (what lets it through); nothing when it sets no collector's
// field.
std::optional<std::string> CollectorsFieldsRefusal(const TableKind& kind,
                                                   const std::vector<TypedValue>& identifiers,
                                                   const std::string& hint);

// As `CollectorsFieldsRefusal`, for a file whose name names no table
// (standard input or output, a pipe, "x.dat"): named later, it may be the
// file of any table with a collector's own field and `key_count` key
// values (a Card file, 2; a Goal file, 1), so it is refused as that
// table's would be.
std::optional<std::string> UnnamedCollectorsFieldsRefusal(
    int key_count, const std::vector<TypedValue>& identifiers, const std::string& hint);

// The refusal of `field` named for `kind`'s table: "Card.Quantity is ...".
std::string CollectorsFieldRefusal(const TableKind& kind, const std::string& hint);

}  // namespace quillark::dat
