#include "tools/quillark_dat/pack.h"

#include <algorithm>

#include "base/error.h"
#include "database/read_only.h"
#include "datafiles/typed_value_writer.h"
#include "tools/quillark_dat/plural.h"

namespace quillark::dat {
namespace {

[[noreturn]] void Refuse(const std::string& what) {
  throw Error::Updater(error_number::kBadFileFormat, what, Cause::kContent);
}

// The lines of an RFC 4180 text, each split into its cells.
std::vector<std::vector<std::string>> CsvLines(const std::string& text) {
  std::vector<std::vector<std::string>> lines;
  std::vector<std::string> line;
  std::string cell;
  bool quoted = false;
  bool any = false;  // the line has begun
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c != '"') {
        cell += c;
      } else if (i + 1 < text.size() && text[i + 1] == '"') {
        cell += '"';
        ++i;
      } else {
        quoted = false;
      }
      continue;
    }
    any = true;
    if (c == '"' && cell.empty()) {
      quoted = true;
    } else if (c == ',') {
      line.push_back(std::move(cell));
      cell.clear();
    } else if (c == '\n' || (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
      if (c == '\r') ++i;
      line.push_back(std::move(cell));
      cell.clear();
      lines.push_back(std::move(line));
      line.clear();
      any = false;
    } else {
      cell += c;
    }
  }
  if (quoted) Refuse("the CSV ends inside a quoted cell");
  if (any) {
    line.push_back(std::move(cell));
    lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace

std::string PackDocument(const Document& document) {
  TypedValueWriter writer;
  writer.WriteCount(static_cast<int16_t>(document.columns.size()));
  for (const TypedValue& id : document.columns) writer.WriteValue(id);
  for (const auto& row : document.rows) {
    for (const TypedValue& value : row) writer.WriteValue(value);
  }
  return writer.Release();
}

Document ParseCsvDocument(const std::string& csv, int keys, const std::string& database,
                          const std::string& table) {
  const std::vector<std::vector<std::string>> lines = CsvLines(csv);
  if (lines.empty()) Refuse("the CSV has no header line of column identifiers");
  ReadOnlyDatabase db = ReadOnlyDatabase::Open(database);
  const TableDescription description = db.Describe(table);
  db.Close();

  Document document;
  document.keys = keys;
  std::vector<int> fields;
  for (const std::string& name : lines.front()) {
    const std::optional<int> field = description.FieldOf(TypedValue::Text(name));
    if (!field) Refuse("column \"" + name + "\" names no field of " + description.name);
    fields.push_back(*field);
    document.columns.push_back(TypedValue::Text(name));
  }
  const size_t width = std::max(fields.size(), static_cast<size_t>(keys));
  if (width > fields.size()) Refuse("the CSV has fewer columns than key values");
  for (size_t r = 1; r < lines.size(); ++r) {
    const std::vector<std::string>& line = lines[r];
    const std::string where = "row " + std::to_string(r);
    if (line.size() != width) {
      Refuse(where + " has " + Plural(line.size(), "cell", "cells") + "; the header has " +
             std::to_string(width));
    }
    std::vector<TypedValue> row;
    for (size_t i = 0; i < width; ++i) {
      if (line[i].empty()) {
        row.push_back(TypedValue::Null());
        continue;
      }
      const FieldDescription& field = description.fields[static_cast<size_t>(fields[i])];
      try {
        row.push_back(StoredAs(field, TypedValue::Text(line[i])));
      } catch (const Error& e) {
        throw e.WithContext(where + ", column " + std::to_string(i + 1) + " (" + field.name +
                            "): ");
      }
    }
    document.rows.push_back(std::move(row));
  }
  return document;
}

}  // namespace quillark::dat
