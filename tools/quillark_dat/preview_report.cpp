/*
 * Turns a finished ReleasePreview into a string, as lines for a person or as one JSON document.
 * Both forms go through the files and then the tables in the order the preview holds them, and
 * neither changes it or writes anything out. They differ in what is absent: the text leaves it
 * out, while the JSON keeps the key with null or an empty list or object, so its shape is the same
 * for each run.
 */
#include "tools/quillark_dat/preview_report.h"

#include <nlohmann/json.hpp>

#include "tools/quillark_dat/plural.h"

namespace quillark::dat {
namespace {

// Joins lines at "\r\n" only: "A\r\nB" is cut at 1, goes on from 3 and gives "A / B". A lone "\n"
// stays, and a final "\r\n" leaves a final " / ".
std::string OneLine(const std::string& text) {
  std::string line;
  size_t from = 0;
  for (size_t at; (at = text.find("\r\n", from)) != std::string::npos; from = at + 2) {
    line.append(text, from, at - from).append(" / ");
  }
  return line.append(text, from, std::string::npos);
}

const char* OutcomeText(int exit_status) {
  switch (exit_status) {
    case 0:
      return "the whole release loads";
    case 1:
      return "the update ends with an unexpected error";
    case 4:
      return "the update stops early";
    // Any status but 0, 1 and 4 reads as a run that never started.
    default:
      return "the update does not run";
  }
}

}  // namespace

std::string PreviewText(const ReleasePreview& p) {
  std::string out;
  for (const std::string& box : p.boxes) out += "the updater shows: " + OneLine(box) + "\n";
  for (const std::string& reason : p.reasons) out += "it explains: " + reason + "\n";
  out += "exit status " + std::to_string(p.exit_status) + ": " + OutcomeText(p.exit_status) + "\n";
  for (const FileFindings& f : p.files) {
    out += f.file + ": " + Plural(f.rows, "row", "rows") + " for " + f.table + "\n";
    for (const RefusedValues& r : f.refused) {
      out += "  refused: " + r.column + ": " + Plural(r.count, "value", "values") +
             "; first in row " + std::to_string(r.first_row) + ": " + r.first + "\n";
    }
    if (!f.unknown_identifiers.empty()) {
      out += "  naming no field:";
      for (size_t i = 0; i < f.unknown_identifiers.size(); ++i) {
        out += (i == 0 ? " " : ", ") + f.unknown_identifiers[i];
      }
      out += "\n";
    }
    if (f.problem) out += "  " + *f.problem + "\n";
  }
  for (const TableChanges& t : p.tables) {
    out +=
        t.table + ": added " + std::to_string(t.added) + ", changed " + std::to_string(t.changed);
    // The first field opens the parenthesis and the rest follow commas, as in "changed 3 (Price 2,
    // Name 1)". It is closed below only when there was a field to open it.
    for (size_t i = 0; i < t.changed_fields.size(); ++i) {
      out += (i == 0 ? " (" : ", ") + t.changed_fields[i].field + " " +
             std::to_string(t.changed_fields[i].records);
    }
    if (!t.changed_fields.empty()) out += ")";
    // `unchanged` is optional, so a known 0 is printed and only an unknown count is left out.
    // `removed` is a plain number, and its 0 is not printed.
    if (t.unchanged) out += ", unchanged " + std::to_string(*t.unchanged);
    if (t.removed) out += ", removed " + std::to_string(t.removed);
    out += "\n";
    if (t.collectors_field) {
      const CollectorsFieldSet& set = *t.collectors_field;
      out += "  warning: the release sets the collector's own " + set.field + " in " +
             Plural(set.records, "record", "records") +
             (set.added ? " (" + std::to_string(set.added) + " added)" : "") +
             ", overwriting what each collector keeps there\n";
    }
  }
  return out;
}

// The ordered JSON type writes keys in the order they are added here, not alphabetically.
std::string PreviewJson(const ReleasePreview& p) {
  using json = nlohmann::ordered_json;
  json files = json::array();
  for (const FileFindings& f : p.files) {
    json refused = json::array();
    for (const RefusedValues& r : f.refused) {
      // A braced list of pairs that each begin with a string becomes one object, so each push adds
      // an object to the array.
      refused.push_back({{"column", r.column},
                         {"count", r.count},
                         {"first_row", r.first_row},
                         {"first", r.first}});
    }
    // A default json() is null; wrapping the value in json() too gives both arms of the
    // conditional one type.
    files.push_back({{"file", f.file},
                     {"table", f.table},
                     {"rows", f.rows},
                     {"refused", refused},
                     {"unknown_identifiers", f.unknown_identifiers},
                     {"problem", f.problem ? json(*f.problem) : json()}});
  }
  json tables = json::array();
  for (const TableChanges& t : p.tables) {
    // Starts as an object so that a table without changed fields shows {} and not null.
    json changed_fields = json::object();
    for (const FieldChanges& f : t.changed_fields) changed_fields[f.field] = f.records;
    // Stays null unless the release sets the collector's field.
    json collectors;
    if (t.collectors_field) {
      collectors = {{"field", t.collectors_field->field},
                    {"records", t.collectors_field->records},
                    {"added", t.collectors_field->added}};
    }
    tables.push_back({{"table", t.table},
                      {"added", t.added},
                      {"changed", t.changed},
                      {"unchanged", t.unchanged ? json(*t.unchanged) : json()},
                      {"removed", t.removed},
                      {"changed_fields", changed_fields},
                      {"collectors_field", collectors}});
  }
  // dump() throws on a string that is not valid UTF-8, so the preview's names, messages and values
  // must be UTF-8. The 2 is the indent.
  return json{{"exit_status", p.exit_status},
              {"boxes", p.boxes},
              {"reasons", p.reasons},
              {"files", files},
              {"tables", tables}}
             .dump(2) +
         "\n";
}

}  // namespace quillark::dat
