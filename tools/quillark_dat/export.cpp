#include "tools/quillark_dat/export.h"

#include "base/error.h"
#include "base/letter_case.h"
#include "database/field_conversion.h"
#include "database/schema.h"
#include "database/sqlite_binding.h"
#include "datafiles/data_file_format.h"
#include "datafiles/table_loader.h"
#include "datafiles/typed_value_writer.h"
#include "tools/quillark_dat/cell_text.h"
#include "tools/quillark_dat/sqlite_handles.h"

namespace quillark::dat {
namespace {

using engine_detail::FieldKind;
using engine_detail::FieldType;

using data_file_format::kMaxTextBytes;

bool SameName(const std::string& a, const std::string& b) { return EqualsIgnoringAsciiCase(a, b); }

[[noreturn]] void Refuse(const std::string& what) {
  throw Error::Updater(error_number::kBadFileFormat, what, Cause::kContent);
}

const TableKind& ReleaseTable(const std::string& table) {
  for (const TableKind& kind : TableKinds()) {
    if (SameName(table, kind.name)) return kind;
  }
  Refuse("no release table is called \"" + table +
         "\": the tables are Goal, Series, Spell, Creature and Card");
}

// The table's name as the schema spells it, and its fields in order.
std::pair<std::string, std::vector<SchemaField>> ReadSchema(sqlite3* db, const TableKind& kind) {
  const Statement table = PrepareReading(
      db, "SELECT name FROM sqlite_schema WHERE type = 'table' AND name = ?1 COLLATE NOCASE",
      "Cannot read the schema");
  sqlite3_bind_text(table.get(), 1, kind.name, -1, SQLITE_STATIC);
  if (sqlite3_step(table.get()) != SQLITE_ROW) {
    Refuse(std::string("the database has no ") + kind.name + " table");
  }
  std::string name = reinterpret_cast<const char*>(sqlite3_column_text(table.get(), 0));

  std::vector<SchemaField> fields = ReadFields(db, name);
  return {std::move(name), std::move(fields)};
}

const SchemaField* FindField(const std::vector<SchemaField>& fields, const std::string& name) {
  for (const SchemaField& field : fields) {
    if (SameName(field.name, name)) return &field;
  }
  return nullptr;
}

// The exported fields: the keys, then the chosen ones.
std::vector<SchemaField> ChooseFields(const TableKind& kind, const std::string& table,
                                      const std::vector<SchemaField>& fields,
                                      const std::optional<std::vector<std::string>>& chosen) {
  std::vector<SchemaField> out;
  const auto has = [&out](const std::string& name) {
    for (const SchemaField& f : out) {
      if (SameName(f.name, name)) return true;
    }
    return false;
  };
  for (int k = 0; k < kind.key_count; ++k) {
    const SchemaField* key = FindField(fields, kind.key_fields[k]);
    if (!key) Refuse("the " + table + " table has no key field " + kind.key_fields[k]);
    out.push_back(*key);
  }
  if (!chosen) {
    for (const SchemaField& field : fields) {
      if (!has(field.name)) out.push_back(field);
    }
    return out;
  }
  for (const std::string& name : *chosen) {
    const SchemaField* field = FindField(fields, name);
    if (!field) Refuse("the " + table + " table has no field \"" + name + "\"");
    if (!has(field->name)) out.push_back(*field);
  }
  return out;
}

// The value of column `i` of the current row as the data file holds it, or
// what keeps it out of one.
TypedValue ExportedValue(sqlite3_stmt* row, int i, const SchemaField& field, std::string& refusal) {
  const int storage = sqlite3_column_type(row, i);
  if (storage == SQLITE_BLOB) {
    refusal = "a blob, which a data file cannot hold";
    return TypedValue::Null();
  }
  TypedValue value = engine_detail::ReadColumn(row, i, field.type);
  if (storage == SQLITE_INTEGER && value.kind() == ValueKind::kDouble &&
      field.type.kind != FieldKind::kReal) {
    refusal = "the integer " + std::to_string(sqlite3_column_int64(row, i)) +
              " is beyond the 32 bits a data file's whole numbers hold";
  } else if (value.kind() == ValueKind::kText) {
    const std::optional<std::string> encoded = EncodeWindows1252(value.text());
    if (!encoded) {
      refusal = "the text holds " + UnrepresentableCharacter(value.text()) +
                ", which Windows-1252 cannot hold";
    } else if (encoded->size() > kMaxTextBytes) {
      refusal = "the text is " + std::to_string(encoded->size()) +
                " bytes long; a data file holds at most " + std::to_string(kMaxTextBytes);
    }
  }
  return value;
}

}  // namespace

ExportedFile ExportTable(const ExportRequest& request) {
  const TableKind& kind = ReleaseTable(request.table);
  const Connection db = OpenReadOnly(request.database);
  auto [table, schema] = ReadSchema(db.get(), kind);
  const std::vector<SchemaField> fields = ChooseFields(kind, table, schema, request.columns);

  std::string sql = "SELECT ";
  for (size_t i = 0; i < fields.size(); ++i)
    sql += (i ? ", " : "") + engine_detail::Quote(fields[i].name);
  sql += " FROM " + engine_detail::Quote(table);
  // The condition stands in brackets on lines of its own, so a trailing
  // comment cannot swallow the rest; whatever else it tries is caught by
  // PrepareReading, and the read-only connection could change nothing anyway.
  if (request.where) sql += " WHERE (\n" + *request.where + "\n)";
  sql += " ORDER BY ";
  for (int k = 0; k < kind.key_count; ++k) sql += engine_detail::Quote(fields[k].name) + ", ";
  sql += "rowid";
  const Statement rows = PrepareReading(db.get(), sql, "The rows of " + table + " cannot be read");

  TypedValueWriter writer;
  writer.WriteCount(static_cast<int16_t>(fields.size()));
  for (const SchemaField& field : fields) writer.WriteValue(TypedValue::Text(field.name));
  ExportedFile file;
  file.table = table;
  file.column_count = fields.size();
  int rc;
  while ((rc = sqlite3_step(rows.get())) == SQLITE_ROW) {
    ++file.row_count;
    std::vector<TypedValue> values;
    for (size_t i = 0; i < fields.size(); ++i) {
      std::string refusal;
      values.push_back(ExportedValue(rows.get(), static_cast<int>(i), fields[i], refusal));
      if (refusal.empty()) continue;
      std::string key;
      for (int k = 0; k < kind.key_count && k < static_cast<int>(i); ++k) {
        key += (k ? ", " : "") + DisplayCell(values[static_cast<size_t>(k)]);
      }
      Refuse("row " + std::to_string(file.row_count) + (key.empty() ? "" : " (" + key + ")") +
             ", column " + fields[i].name + ": " + refusal);
    }
    for (const TypedValue& value : values) writer.WriteValue(value);
  }
  if (rc != SQLITE_DONE) ThrowSqlite(db.get(), "The rows of " + table + " cannot be read");
  file.bytes = writer.Release();
  return file;
}

}  // namespace quillark::dat
