/*
 * Turns the text of a recipe into the data files of a release, held in memory. CutRelease first
 * checks the recipe's members and its table names, then walks the release's own table list, builds
 * an ExportRequest for each entry through RequestFor and runs ExportTable on it. A missing table
 * or a malformed entry is found only when its turn comes. A refusal throws and drops the files
 * exported so far, so a caller gets the whole release or none of it.
 */
#include "tools/quillark_dat/cut.h"

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "base/letter_case.h"
#include "tools/quillark_dat/json_text.h"
#include "tools/quillark_dat/release_tables.h"
#include "update/release.h"

namespace quillark::dat {
namespace {

using nlohmann::json;

[[noreturn]] void Refuse(const std::string& what) {
  throw Error::Updater(error_number::kBadFileFormat, "the recipe " + what, Cause::kContent);
}

// The recipe's entry for `table`, its name in any letter case.
const json* EntryFor(const json& tables, const std::string& table) {
  for (const auto& [name, entry] : tables.items()) {
    if (EqualsIgnoringCase(name, table)) return &entry;
  }
  return nullptr;
}

ExportRequest RequestFor(const std::string& database, const std::string& table, const json& entry,
                         bool with_collectors_fields) {
  ExportRequest request{database, table, std::nullopt, std::nullopt, with_collectors_fields};
  if (!entry.is_object()) Refuse("gives " + table + " " + entry.dump() + ", not an object");
  for (const auto& [member, value] : entry.items()) {
    // A known member of the wrong type falls through to the same refusal as an unknown one, so
    // "where": 5 is not skipped in silence.
    if (member == "where" && value.is_string()) {
      request.where = value.get<std::string>();
    } else if (member == "columns" && value.is_array()) {
      // Set before the loop, so that an empty array gives a list with no columns, which differs
      // from no "columns" member at all.
      request.columns.emplace();
      for (const json& column : value) {
        if (!column.is_string()) Refuse("names a column of " + table + " that is not a string");
        request.columns->push_back(column.get<std::string>());
      }
    } else {
      Refuse("gives " + table + " \"" + member +
             "\" of the wrong kind or unknown: a table has \"where\" (a string) and "
             "\"columns\" (an array of names)");
    }
  }
  if (!request.where) Refuse("gives " + table + " no \"where\"");
  return request;
}

}  // namespace

std::vector<CutFile> CutRelease(const std::string& database, const std::string& text,
                                bool with_collectors_fields) {
  json recipe = ParseJsonText(text);
  // Asked before any use of operator[], which on a json that is not const would insert a missing
  // member and change the size tested below. With the optional member present the size must be 2,
  // else 1, so a third member is refused.
  const bool recipe_collectors = recipe.is_object() && recipe.contains("collectors_fields");
  if (!recipe.is_object() || !recipe.contains("tables") || !recipe["tables"].is_object() ||
      recipe.size() != (recipe_collectors ? 2u : 1u) ||
      (recipe_collectors && !recipe["collectors_fields"].is_boolean())) {
    Refuse(
        "must be an object with a member \"tables\", an object of tables, and optionally "
        "\"collectors_fields\", true or false");
  }
  // Either the argument or the recipe is enough; a recipe that says false does not take back the
  // argument's leave.
  with_collectors_fields =
      with_collectors_fields || (recipe_collectors && recipe["collectors_fields"].get<bool>());
  const json& tables = recipe["tables"];
  const ReleaseDescription& release = ThisRelease();
  for (const auto& [name, entry] : tables.items()) {
    bool known = false;
    for (const char* table : release.tables) known = known || EqualsIgnoringCase(name, table);
    if (!known) Refuse("names \"" + name + "\", which is not a table of the release");
  }
  // Names differing only in letter case name one table, as everywhere else.
  for (const char* table : release.tables) {
    // Collects the clashing names for the message: with "Card" and "card" present, named ends at 2
    // and the text reads "Card" and "card".
    std::string spellings;
    int named = 0;
    for (const auto& [name, entry] : tables.items()) {
      if (!EqualsIgnoringCase(name, table)) continue;
      spellings += (named++ == 0 ? "\"" : " and \"") + name + "\"";
    }
    if (named > 1) Refuse("names " + std::string(table) + " twice (" + spellings + ")");
  }
  std::vector<CutFile> files;
  for (const char* table : release.tables) {
    // The duplicate check above leaves at most one match, so the first one EntryFor finds is the
    // only one. It points into recipe, which must not change while it is used.
    const json* entry = EntryFor(tables, table);
    if (!entry) Refuse("has no entry for " + std::string(table));
    const TableKind& kind = ReleaseTableKind(table);
    try {
      files.push_back({DataFileName(release.prefix, kind),
                       ExportTable(RequestFor(database, table, *entry, with_collectors_fields))});
    } catch (const Error& e) {
      throw e.WithContext(std::string(table) + ": ");
    }
  }
  return files;
}

}  // namespace quillark::dat
