#include "tools/quillark_dat/preview_report.h"
#include "tools/quillark_dat/plural.h"

#include <nlohmann/json.hpp>

namespace quillark::dat {
namespace {}  // namespace

std::string PreviewText(const FilePreview& p) {
  std::string out = p.file + ": into " + p.table + ", " +
                    Plural(static_cast<size_t>(p.stored), "row", "rows") + " stored\n";
  out += "  added: " + Plural(p.added, "record", "records") + "\n";
  out += "  changed: " + Plural(p.changed, "record", "records");
  for (size_t i = 0; i < p.changed_fields.size(); ++i) {
    out += (i == 0 ? " (" : ", ") + p.changed_fields[i].field + " " +
           std::to_string(p.changed_fields[i].records);
  }
  out += p.changed_fields.empty() ? "\n" : ")\n";
  out += "  unchanged: " + Plural(p.unchanged, "record", "records") + "\n";
  for (const RefusedValues& r : p.refused) {
    out += "  refused: " + r.column + ": " + Plural(r.count, "value", "values") +
           "; first in row " + std::to_string(r.first_row) + ": " + r.first + "\n";
  }
  if (!p.unknown_identifiers.empty()) {
    out += "  naming no field:";
    for (size_t i = 0; i < p.unknown_identifiers.size(); ++i) {
      out += (i == 0 ? " " : ", ") + p.unknown_identifiers[i];
    }
    out += "\n";
  }
  for (std::string message : p.messages) {
    for (size_t at; (at = message.find("\r\n")) != std::string::npos;) message.replace(at, 2, " ");
    out += "  the updater shows: " + message + "\n";
  }
  if (p.problem) out += "  " + *p.problem + "\n";
  if (p.error) out += "  the update ends with an error: " + *p.error + "\n";
  return out;
}

std::string PreviewJson(const std::vector<FilePreview>& previews) {
  using json = nlohmann::ordered_json;
  json files = json::array();
  for (const FilePreview& p : previews) {
    json changed_fields = json::object();
    for (const FieldChanges& f : p.changed_fields) changed_fields[f.field] = f.records;
    json refused = json::array();
    for (const RefusedValues& r : p.refused) {
      refused.push_back({{"column", r.column},
                         {"count", r.count},
                         {"first_row", r.first_row},
                         {"first", r.first}});
    }
    files.push_back({{"file", p.file},
                     {"table", p.table},
                     {"stored", p.stored},
                     {"added", p.added},
                     {"changed", p.changed},
                     {"unchanged", p.unchanged},
                     {"changed_fields", changed_fields},
                     {"refused", refused},
                     {"unknown_identifiers", p.unknown_identifiers},
                     {"messages", p.messages},
                     {"problem", p.problem ? json(*p.problem) : json()},
                     {"error", p.error ? json(*p.error) : json()}});
  }
  return json{{"files", files}}.dump(2) + "\n";
}

}  // namespace quillark::dat
