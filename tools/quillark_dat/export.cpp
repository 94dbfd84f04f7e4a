#include "tools/quillark_dat/export.h"

#include "base/error.h"
#include "database/read_only.h"
#include "database/sql_condition.h"
#include "datafiles/table_loader.h"
#include "datafiles/typed_value_writer.h"
#include "tools/quillark_dat/cell_text.h"
#include "tools/quillark_dat/collectors_fields.h"
#include "tools/quillark_dat/release_tables.h"

namespace quillark::dat {
namespace {

[[noreturn]] void Refuse(const std::string& what) {
  throw Error::Updater(error_number::kBadFileFormat, what, Cause::kContent);
}

// The exported fields' positions: the keys, then the chosen ones.
std::vector<int> ChooseFields(const TableKind& kind, const TableDescription& table,
                              const std::optional<std::vector<std::string>>& chosen,
                              bool with_collectors_fields) {
  std::vector<int> out;
  const auto add = [&out](int position) {
    for (const int taken : out) {
      if (taken == position) return;
    }
    out.push_back(position);
  };
  for (int k = 0; k < kind.key_count; ++k) {
    const std::optional<int> key = table.FieldOf(TypedValue::Text(kind.key_fields[k]));
    if (!key) Refuse("the " + table.name + " table has no key field " + kind.key_fields[k]);
    add(*key);
  }
  if (!chosen) {
    // What a load cannot write, and what belongs to the collector, stay out
    // unless named.
    const std::optional<int> collectors =
        kind.collectors_field ? table.FieldOf(TypedValue::Text(kind.collectors_field))
                              : std::nullopt;
    for (size_t i = 0; i < table.fields.size(); ++i) {
      const int position = static_cast<int>(i);
      if (table.fields[i].generated || position == collectors) continue;
      add(position);
    }
    return out;
  }
  for (const std::string& name : *chosen) {
    const std::optional<int> field = table.FieldOf(TypedValue::Text(name));
    if (!field) Refuse("the " + table.name + " table has no field \"" + name + "\"");
    if (!with_collectors_fields &&
        IsCollectorsField(kind, table.fields[static_cast<size_t>(*field)].name)) {
      Refuse(CollectorsFieldRefusal(kind, kWithCollectorsFields));
    }
    add(*field);
  }
  return out;
}

// What keeps value `i` of the current row out of a data file; empty when
// nothing does.
std::string RefusalOf(const RowReader& rows, size_t i, const TypedValue& value) {
  switch (rows.Storage(i)) {
    case StorageClass::kBlob:
      return "a blob, which a data file cannot hold";
    case StorageClass::kInteger:
      // A whole number the field reads back as a double is one no 32-bit
      // kind holds.
      if (value.kind() == ValueKind::kDouble) {
        return "the integer " + std::to_string(rows.Integer(i)) +
               " is beyond the 32 bits a data file's whole numbers hold";
      }
      break;
    default:
      break;
  }
  std::string refusal;
  if (value.is_text()) EncodeDataFileText(value.text(), refusal);
  return refusal;
}

}  // namespace

ExportedFile ExportTable(const ExportRequest& request) {
  const TableKind& kind = ReleaseTableKind(request.table);
  // Refused in the author's words before SQLite reads the statement.
  if (request.where) {
    if (const std::optional<std::string> refusal = ConditionRefusal(*request.where)) {
      Refuse(*refusal);
    }
  }
  ReadOnlyDatabase db = ReadOnlyDatabase::Open(request.database);
  const TableDescription table = db.Describe(kind.name);
  const std::vector<int> fields =
      ChooseFields(kind, table, request.columns, request.with_collectors_fields);

  TypedValueWriter writer;
  writer.WriteCount(static_cast<int16_t>(fields.size()));
  for (const int field : fields) {
    writer.WriteValue(TypedValue::Text(table.fields[static_cast<size_t>(field)].name));
  }
  ExportedFile file;
  file.table = table.name;
  file.column_count = fields.size();
  std::vector<TypedValue> values;
  for (RowReader rows = db.ReadRows(table, fields, request.where, RowOrder::kByKey); rows.Next();) {
    ++file.row_count;
    values.clear();
    for (size_t i = 0; i < fields.size(); ++i) {
      values.push_back(rows.Value(i));
      const std::string refusal = RefusalOf(rows, i, values.back());
      if (refusal.empty()) continue;
      std::string key;
      for (size_t k = 0; k < static_cast<size_t>(kind.key_count) && k < i; ++k) {
        key += (k ? ", " : "") + DisplayCell(values[k]);
      }
      Refuse("row " + std::to_string(file.row_count) + (key.empty() ? "" : " (" + key + ")") +
             ", column " + table.fields[static_cast<size_t>(fields[i])].name + ": " + refusal);
    }
    for (const TypedValue& value : values) writer.WriteValue(value);
  }
  db.Close();
  if (file.row_count == 0) {
    // The updater stops at a data file with no row: shipped, this file
    // would stop every collector's update here.
    Refuse("no row of " + table.name +
           (request.where ? " matches the condition" : " is in the database") +
           ": a data file with no row stops the update at this table");
  }
  file.bytes = writer.Release();
  return file;
}

}  // namespace quillark::dat
