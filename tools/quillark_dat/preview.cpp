#include "tools/quillark_dat/preview.h"

#include <stdlib.h>
#include <strings.h>

#include <filesystem>
#include <map>
#include <set>

#include "base/error.h"
#include "database/database.h"
#include "database/field_conversion.h"
#include "database/schema.h"
#include "database/sqlite_binding.h"
#include "datafiles/table_loader.h"
#include "shell/shell.h"
#include "tools/quillark_dat/cell_text.h"
#include "tools/quillark_dat/data_file_scan.h"
#include "tools/quillark_dat/sqlite_handles.h"

namespace quillark::dat {
namespace {

using engine_detail::FieldType;

// A new folder below the system's temporary folder, removed with everything
// in it when the object goes.
class TemporaryFolder {
 public:
  TemporaryFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quillark-preview-XXXXXX");
    if (!::mkdtemp(pattern.data())) throw Error::FromErrno("Cannot create", pattern);
    path_ = pattern;
  }
  ~TemporaryFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The real file system seen from the data file's folder, deleting and
// moving nothing.
class KeepingFiles : public FileSystemWrapper {
 public:
  KeepingFiles(FileSystem& target, std::string folder)
      : FileSystemWrapper(target), folder_(std::move(folder)) {}
  std::string ApplicationFolder() override { return folder_; }
  void DeleteFile(const std::string&) override {}
  void MoveFile(const std::string&, const std::string&) override {}

 private:
  std::string folder_;
};

// Records each box instead of showing it.
class RecordingDesktop : public Desktop {
 public:
  bool ShowMessage(const std::string& text, const std::string& title, Buttons) override {
    shown_.push_back(title + ": " + text);
    return true;
  }
  void SetPointer(PointerShape) override {}
  const std::vector<std::string>& shown() const { return shown_; }

 private:
  std::vector<std::string> shown_;
};

void CopyDatabase(sqlite3* source, const std::string& copy) {
  sqlite3* raw = nullptr;
  const int rc =
      sqlite3_open_v2(copy.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  Connection target(raw);
  if (rc != SQLITE_OK) ThrowSqlite(raw, "Cannot create the copy \"" + copy + "\"");
  sqlite3_backup* backup = sqlite3_backup_init(raw, "main", source, "main");
  if (!backup) ThrowSqlite(raw, "Cannot copy the database");
  const int stepped = sqlite3_backup_step(backup, -1);
  sqlite3_backup_finish(backup);
  if (stepped != SQLITE_DONE) ThrowSqlite(raw, "Cannot copy the database");
}

// Reads the data file alongside the loader: the field of each column, the
// values those fields refuse, and the rows' keys.
class FileReading : public ScanListener {
 public:
  FileReading(const TableKind& kind, const std::vector<SchemaField>& fields, Recordset& table,
              FilePreview& preview)
      : kind_(kind), fields_(fields), table_(table), preview_(preview) {}

  void OnHeader(const DataFileScan& scan) override {
    columns_.assign(scan.columns.size(), -1);
    for (size_t i = static_cast<size_t>(kind_.key_count); i < scan.columns.size(); ++i) {
      // The layer itself tells which field an identifier names.
      try {
        columns_[i] = table_.Fields(scan.columns[i]).position();
      } catch (const Error&) {
        preview_.unknown_identifiers.push_back(DisplayCell(scan.columns[i]));
      }
    }
    labels_.clear();
    for (const TypedValue& id : scan.columns) labels_.push_back(DisplayCell(id));
  }

  void OnRow(const DataFileScan& scan, std::vector<TypedValue>& row) override {
    keys_.emplace_back(row.begin(), row.begin() + kind_.key_count);
    for (size_t i = static_cast<size_t>(kind_.key_count); i < columns_.size(); ++i) {
      if (columns_[i] < 0) continue;
      const SchemaField& field = fields_[static_cast<size_t>(columns_[i])];
      try {
        engine_detail::ToStored(row[i], field.type, field.name);
      } catch (const Error& e) {
        RefusedValues& refused = refused_[i];
        if (refused.count++ == 0) {
          refused.column = labels_[i];
          refused.first_row = scan.row_count;
          refused.first = e.description();
        }
      }
    }
  }

  void Finish() {
    for (auto& [position, refused] : refused_) preview_.refused.push_back(std::move(refused));
  }

  const std::vector<std::vector<TypedValue>>& keys() const { return keys_; }

 private:
  const TableKind& kind_;
  const std::vector<SchemaField>& fields_;
  Recordset& table_;
  FilePreview& preview_;
  std::vector<int> columns_;  // the field position of each column, -1 for none
  std::vector<std::string> labels_;
  std::map<size_t, RefusedValues> refused_;  // by column position
  std::vector<std::vector<TypedValue>> keys_;
};

// Compares the loaded copy (main) with the original (attached as "o").
void Compare(sqlite3* db, const std::string& table, const TableKind& kind,
             const std::vector<SchemaField>& fields,
             const std::vector<std::vector<TypedValue>>& keys, FilePreview& preview) {
  const std::string t = engine_detail::Quote(table);
  {
    const Statement added = PrepareReading(
        db,
        "SELECT count(*) FROM main." + t + " WHERE rowid NOT IN (SELECT rowid FROM o." + t + ")",
        "Cannot compare the copy");
    sqlite3_step(added.get());
    preview.added = static_cast<size_t>(sqlite3_column_int64(added.get(), 0));
  }

  // Texts compare byte for byte, so a change of letter case counts too.
  std::string sql = "SELECT c.rowid";
  for (const SchemaField& field : fields) {
    const std::string f = engine_detail::Quote(field.name);
    sql += ", c." + f + " IS NOT o." + f + " COLLATE BINARY";
  }
  sql += " FROM main." + t + " c JOIN o." + t + " o ON o.rowid = c.rowid";
  const Statement rows = PrepareReading(db, sql, "Cannot compare the copy");
  std::vector<size_t> per_field(fields.size(), 0);
  std::set<int64_t> changed;
  while (sqlite3_step(rows.get()) == SQLITE_ROW) {
    bool any = false;
    for (size_t i = 0; i < fields.size(); ++i) {
      if (sqlite3_column_int(rows.get(), static_cast<int>(i) + 1) == 0) continue;
      ++per_field[i];
      any = true;
    }
    if (any) changed.insert(sqlite3_column_int64(rows.get(), 0));
  }
  preview.changed = changed.size();
  for (size_t i = 0; i < fields.size(); ++i) {
    if (per_field[i] > 0) preview.changed_fields.push_back({fields[i].name, per_field[i]});
  }

  // The records the file's keys find in the original, as the loader's seek
  // finds them: by the key fields' own collation.
  sql = "SELECT rowid FROM o." + t + " WHERE ";
  std::vector<const SchemaField*> key_fields;
  for (int k = 0; k < kind.key_count; ++k) {
    for (const SchemaField& field : fields) {
      if (::strcasecmp(field.name.c_str(), kind.key_fields[k]) == 0) key_fields.push_back(&field);
    }
    sql += (k ? " AND " : "") + engine_detail::Quote(kind.key_fields[k]) + " = ?" +
           std::to_string(k + 1);
  }
  if (key_fields.size() != static_cast<size_t>(kind.key_count)) return;
  const Statement find = PrepareReading(db, sql, "Cannot compare the copy");
  std::set<int64_t> found;
  for (const std::vector<TypedValue>& key : keys) {
    std::vector<engine_detail::StoredValue> stored;
    try {
      for (size_t k = 0; k < key.size(); ++k) {
        stored.push_back(engine_detail::ToStored(key[k], key_fields[k]->type, key_fields[k]->name,
                                                 engine_detail::Purpose::kSeekKey));
      }
    } catch (const Error&) {
      continue;  // a key the seek refuses finds nothing
    }
    sqlite3_reset(find.get());
    for (size_t k = 0; k < stored.size(); ++k) {
      engine_detail::BindStored(find.get(), static_cast<int>(k) + 1, stored[k]);
    }
    if (sqlite3_step(find.get()) == SQLITE_ROW) found.insert(sqlite3_column_int64(find.get(), 0));
  }
  for (const int64_t rowid : found) {
    if (!changed.count(rowid)) ++preview.unchanged;
  }
}

}  // namespace

FilePreview PreviewFile(const std::string& database, const std::string& file) {
  FilePreview preview;
  preview.file = file;
  const std::optional<std::string> table_name = TableFromName(file);
  if (!table_name) {
    throw Error::Updater(
        error_number::kBadFileFormat,
        "cannot tell from the name \"" + file +
            "\" which table it loads (it names none of Goal, Series, Spell, Creature "
            "and Card)",
        Cause::kContent);
  }
  const TableKind& kind = *FindTableKind(*table_name);
  preview.table = kind.name;
  const size_t slash = file.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : file.substr(0, slash);
  const std::string name = file.substr(slash + 1);
  const std::string prefix = name.substr(0, name.size() - preview.table.size() - 4);

  const Connection original = OpenReadOnly(database);
  const TemporaryFolder temporary;
  const std::string copy = temporary.path() + "/Quillark.mdb";
  CopyDatabase(original.get(), copy);

  const std::unique_ptr<FileSystem> real = NewPosixFileSystem();
  KeepingFiles files(*real, folder);
  RecordingDesktop desktop;
  Shell shell{desktop, files};
  std::vector<SchemaField> fields;
  std::optional<FileReading> reading;
  {
    Database loaded = DBEngine::Get().OpenDatabase(copy);
    std::optional<Recordset> table;
    try {
      table.emplace(loaded.OpenRecordset(preview.table));
    } catch (const Error&) {
    }
    if (table) {
      fields = ReadFields(original.get(), preview.table);
      reading.emplace(kind, fields, *table, preview);
      const DataFileScan scan = ScanDataFile(files, file, kind.key_count, &*reading);
      reading->Finish();
      preview.problem = Problem(scan);
      table->Close();
    }
    try {
      preview.stored = LoadTableFile(loaded, preview.table, prefix, shell).rows;
    } catch (const Error& e) {
      preview.error = e.description();
    }
    loaded.Close();
  }
  preview.messages = desktop.shown();
  if (!reading) return preview;

  const Connection compared = OpenReadOnly(copy);
  // The attached original inherits the connection's read-only flag.
  const Statement attach =
      PrepareReading(compared.get(), "ATTACH ?1 AS o", "Cannot compare the copy");
  sqlite3_bind_text(attach.get(), 1, database.c_str(), -1, SQLITE_TRANSIENT);
  if (sqlite3_step(attach.get()) != SQLITE_DONE) {
    ThrowSqlite(compared.get(), "Cannot compare the copy");
  }
  Compare(compared.get(), preview.table, kind, fields, reading->keys(), preview);
  return preview;
}

}  // namespace quillark::dat
