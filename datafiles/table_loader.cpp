#include "datafiles/table_loader.h"

#include <algorithm>
#include <array>
#include <exception>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/letter_case.h"
#include "database/streamed_upsert.h"
#include "datafiles/load_progress.h"
#include "datafiles/typed_value_reader.h"

namespace quillark {
namespace {

constexpr TableKind kTableKinds[] = {
    {"Goal", 1, {"GoalID", nullptr}, true, "Achieved"},
    {"Series", 1, {"SeriesCD", nullptr}},
    {"Spell", 1, {"Title", nullptr}},
    {"Creature", 1, {"Title", nullptr}},
    {"Card", 2, {"Series", "Title"}, false, "Quantity"},
};

constexpr std::string_view kDataFileExtension = ".dat";

// One load: the open data file, the table cursor and what the header said.
class TableLoad {
 public:
  TableLoad(Database& database, const TableKind& kind, std::string path, Shell& shell,
            const LoadOptions& options)
      : database_(database),
        kind_(kind),
        path_(std::move(path)),
        shell_(shell),
        options_(options),
        reader_(shell.files, path_),
        progress_(shell.desktop, kind.name, reader_.file_size()) {}

  LoadResult Run() {
    const std::optional<Error> unusable = ContentFailureOf([&] {
      recordset_.emplace(database_.OpenRecordset(kind_.name, RecordsetType::kTable));
      recordset_->SetIndex("PrimaryKey");
    });
    if (unusable) return ConfigurationProblem(*unusable, 0);

    ReadHeader();
    rows_start_ = reader_.offset();
    int32_t row_count = 0;
    // Each row's keys and values are read into the values of the row
    // before, whose texts' buffers they reuse: storing a text takes its
    // bytes over in exchange for the field's last text (Field::SetValue).
    std::vector<TypedValue> keys(static_cast<size_t>(kind_.key_count));
    for (;;) {
      reader_.ReadValue(keys[0]);
      if (reader_.AtEnd()) break;
      for (size_t k = 1; k < keys.size(); ++k) {
        reader_.ReadValue(keys[k]);
        if (reader_.AtEnd()) RefuseRowCut(row_count, k);
      }
      if (row_count == (options_.rows_worth_storing_by_key > 0 ? LoadOptions::kSampleRows : 0) &&
          RowsToCome(row_count) >= static_cast<uint64_t>(options_.rows_worth_storing_by_key)) {
        by_key_ = StoresByKey();
        if (std::unique_ptr<RowStream> stream = StreamFor(row_count)) {
          return StreamRows(*stream, keys, row_count);
        }
      }
      // One statement stores an added row faster than a seek that misses
      // and an insert, but an edited one a little slower than a seek that
      // finds it and an update; both store the same, so each row takes the
      // path the row before it would have liked best.
      if (by_key_ && last_added_) {
        if (const std::optional<Error> refused = StartByKey(keys)) {
          return ConfigurationProblem(*refused, row_count);
        }
      } else if (recordset_->Seek("=", keys); kind_.optional) {
        if (const std::optional<Error> refused = ContentFailureOf([&] { PositionOnKey(keys); })) {
          return ConfigurationProblem(*refused, row_count);
        }
      } else {
        PositionOnKey(keys);
      }
      WriteColumns(row_count);
      recordset_->Update();
      last_added_ = recordset_->LastUpdateAdded();
      // The count is 32-bit, so a release of any realistic size loads
      // whole; only a file of two thousand million rows could pass it.
      if (row_count == std::numeric_limits<int32_t>::max()) ThrowTooManyRows();
      ++row_count;
      progress_.RowStored(reader_.offset());
    }
    return Loaded(row_count);
  }

 private:
  // Reads the column identifiers and finds the field of each data column
  // once; a column whose identifier names no field stays unresolved, and
  // its value is read and dropped in every row.
  void ReadHeader() {
    const int16_t count = reader_.ReadCount();
    columns_.resize(static_cast<size_t>(count));
    values_.resize(static_cast<size_t>(count));
    for (int16_t i = 0; i < count; ++i) {
      const TypedValue id = reader_.ReadValue();
      if (reader_.AtEnd()) {
        reader_.RefuseIncomplete("inside its column identifiers, after " + std::to_string(i) +
                                 " of its " + std::to_string(count));
      }
      if (i < kind_.key_count) continue;
      TryStatement([&] { columns_[static_cast<size_t>(i)] = recordset_->Fields(id); });
    }
  }

  // The rows still to come, at the bytes each of the `rows` stored so far
  // took on average (the current row's keys, already read, count as taken);
  // with none stored yet, every byte left could be a row. A file that grew
  // while being read has none to come by this count.
  uint64_t RowsToCome(int32_t rows) const {
    const uint64_t size = reader_.file_size();
    const uint64_t at = reader_.offset();
    if (at >= size) return 0;
    if (rows == 0 || at <= rows_start_) return size - at;
    return (size - at) * static_cast<uint64_t>(rows) / (at - rows_start_);
  }

  // True when each row can be stored by one statement on its key: the
  // engine says so for this table, and no data column sets a key field
  // (which would move the record to another key).
  bool StoresByKey() {
    std::vector<Field> key_fields;
    for (size_t k = 0; k < static_cast<size_t>(kind_.key_count); ++k) {
      if (!TryStatement([&] { key_fields_[k] = recordset_->Fields(kind_.key_fields[k]); })) {
        return false;
      }
      key_fields.push_back(*key_fields_[k]);
    }
    for (const std::optional<Field>& column : columns_) {
      for (const Field& key : key_fields) {
        if (column && column->position() == key.position()) return false;
      }
    }
    return recordset_->CanAddOrEdit(key_fields);
  }

  // Starts the row's record by key. A key too long for its field is the
  // one refusal of an optional table that is handed back; any other error
  // is thrown, as the seek throws it.
  std::optional<Error> StartByKey(std::vector<TypedValue>& keys) {
    try {
      recordset_->AddOrEdit(keys);
    } catch (const Error& error) {
      if (!kind_.optional || !error.Is(ErrorSource::kUpdater, error_number::kFieldTooSmall)) {
        throw;
      }
      return error;
    }
    return std::nullopt;
  }

  // Stands on the record of `keys`: the one the seek found, opened for
  // editing, or a new one carrying the key. The key values are handed over
  // to the new record: the next row reads its own.
  void PositionOnKey(std::vector<TypedValue>& keys) {
    if (recordset_->NoMatch()) {
      recordset_->AddNew();
      for (size_t k = 0; k < keys.size(); ++k) {
        if (!key_fields_[k]) key_fields_[k] = recordset_->Fields(kind_.key_fields[k]);
        key_fields_[k]->SetValue(std::move(keys[k]));
      }
    } else {
      recordset_->Edit();
    }
  }

  // Reads the data columns of the row after `rows` stored and sets each
  // resolved field; a value the field refuses leaves it as it was.
  void WriteColumns(int32_t rows) {
    for (size_t i = static_cast<size_t>(kind_.key_count); i < columns_.size(); ++i) {
      TypedValue& value = values_[i];
      reader_.ReadValue(value);
      if (reader_.AtEnd()) RefuseRowCut(rows, i);
      if (!columns_[i]) continue;
      TryStatement([&] { columns_[i]->SetValue(std::move(value)); });
    }
  }

  // A file that ends inside a row, after `values` of its values, is not the
  // whole file: a copy or download broken off, whose rest must not be lost
  // by loading the part that arrived.
  [[noreturn]] void RefuseRowCut(int32_t rows, size_t values) const {
    const size_t width = std::max(columns_.size(), static_cast<size_t>(kind_.key_count));
    reader_.RefuseIncomplete("inside row " + std::to_string(static_cast<int64_t>(rows) + 1) +
                             ", after " + std::to_string(values) + " of its " +
                             std::to_string(width) + " values");
  }

  // A stream for the rest of the rows when one statement may store many
  // of them: they are stored by key, no two columns set one field, and a
  // good many rows are still to come (below that, preparing the stream's
  // statement costs about what it saves).
  std::unique_ptr<RowStream> StreamFor(int32_t row_count) {
    if (!by_key_ || options_.rows_worth_streaming <= 0 ||
        (options_.rows_worth_streaming > 1 &&
         RowsToCome(row_count) < static_cast<uint64_t>(options_.rows_worth_streaming))) {
      return nullptr;
    }
    std::vector<int> positions;
    stream_fields_.clear();
    for (size_t k = 0; k < static_cast<size_t>(kind_.key_count); ++k) {
      positions.push_back(key_fields_[k]->position());
    }
    for (size_t i = static_cast<size_t>(kind_.key_count); i < columns_.size(); ++i) {
      if (!columns_[i]) continue;
      positions.push_back(columns_[i]->position());
      stream_fields_.push_back(*columns_[i]);
    }
    if (!RowStream::CanStream(*recordset_, positions)) return nullptr;
    // A statement SQLite refuses leaves the rows to a statement each.
    std::unique_ptr<RowStream> stream;
    TryStatement([&] { stream = std::make_unique<RowStream>(*recordset_, std::move(positions)); });
    return stream;
  }

  // The file's rows as a stream reads them, from the one whose keys are
  // read, counted as the row-at-a-time loop counts them.
  class StreamedRows : public RowSource {
   public:
    StreamedRows(TableLoad& load, std::vector<TypedValue>& keys, int32_t& row_count)
        : load_(load), keys_(keys), row_count_(row_count) {}

    Read Next(std::vector<TypedValue>& row) override {
      // The row-at-a-time loop throws once it stored the row that filled
      // the count.
      if (full_) load_.ThrowTooManyRows();
      TypedValueReader& reader = load_.reader_;
      if (!keys_read_) {
        reader.ReadValue(keys_[0]);
        if (reader.AtEnd()) return Read::kEnd;
        for (size_t k = 1; k < keys_.size(); ++k) {
          reader.ReadValue(keys_[k]);
          if (reader.AtEnd()) load_.RefuseRowCut(row_count_, k);
        }
      }
      keys_read_ = false;
      // The values of the row before go back to be read into (their texts'
      // buffers reused), as the stream hands them back once it has stored
      // them (RowStream: `row`).
      const auto key_count = static_cast<size_t>(load_.kind_.key_count);
      for (size_t k = 0; k < key_count; ++k) std::swap(row[k], keys_[k]);
      held_ = key_count;
      // The row-at-a-time loop stands on the row's key before it reads the
      // row's values, so a key the table refuses is told before a value
      // that cannot be read: a row that cannot be read whole is held back
      // with its keys, and what its reading threw waits (`failure`).
      try {
        for (size_t i = key_count; i < load_.columns_.size(); ++i) {
          TypedValue& value = load_.columns_[i] ? row[held_] : load_.values_[i];
          reader.ReadValue(value);
          if (reader.AtEnd()) load_.RefuseRowCut(row_count_, i);
          if (load_.columns_[i]) ++held_;
        }
      } catch (...) {
        failure_ = std::current_exception();
        held_ = key_count;
        return Read::kHeld;
      }
      return Read::kRow;
    }

    void Taken() override {
      if (row_count_ == std::numeric_limits<int32_t>::max()) {
        full_ = true;
      } else {
        ++row_count_;
      }
      load_.progress_.RowStored(load_.reader_.offset());
    }

    // How many values of the last row read are held: its keys, then one
    // for each column that names a field.
    size_t held() const { return held_; }

    // What reading the row held back threw, if it could not be read whole.
    std::exception_ptr failure() const { return failure_; }

   private:
    TableLoad& load_;
    std::vector<TypedValue>& keys_;
    int32_t& row_count_;
    bool keys_read_ = true;  // the first row's keys are read already
    bool full_ = false;
    size_t held_ = 0;
    std::exception_ptr failure_;
  };

  [[noreturn]] void ThrowTooManyRows() const {
    throw Error::Updater(error_number::kOverflow, "Too many rows in \"" + path_ + "\"",
                         Cause::kContent);
  }

  // Stores the rest of the rows through `stream`, from the one whose keys
  // are read (`row_count` rows stored before it), as the row-at-a-time
  // loop stores them. A row the stream does not take is stored alone, and
  // the stream goes on after it.
  LoadResult StreamRows(RowStream& stream, std::vector<TypedValue>& keys, int32_t row_count) {
    StreamedRows rows(*this, keys, row_count);
    while (stream.Store(rows) == RowStream::Stop::kHeld) {
      if (rows.failure()) {
        // As the row-at-a-time loop: the record is started on the row's
        // key, then what reading the row threw is thrown.
        std::vector<TypedValue>& held = stream.held_row();
        std::vector<TypedValue> row_keys(std::make_move_iterator(held.begin()),
                                         std::make_move_iterator(held.begin() + kind_.key_count));
        if (const std::optional<Error> refused = StartByKey(row_keys)) {
          return ConfigurationProblem(*refused, row_count);
        }
        std::rethrow_exception(rows.failure());
      }
      if (const std::optional<Error> refused = StoreAlone(stream.held_row(), rows.held())) {
        return ConfigurationProblem(*refused, row_count);
      }
      if (row_count == std::numeric_limits<int32_t>::max()) ThrowTooManyRows();
      ++row_count;
      progress_.RowStored(reader_.offset());
    }
    return Loaded(row_count);
  }

  // The file read whole and its `rows` stored: it is closed and deleted
  // (the caller holds the deletion back), and so is the recordset.
  LoadResult Loaded(int32_t rows) {
    reader_.Close();
    shell_.files.DeleteFile(path_);
    TryStatement([&] { recordset_->Close(); });
    return {LoadOutcome::kLoaded, rows};
  }

  // Stores one row of a stream alone, as the row-at-a-time loop stores it:
  // its keys, then its first `held` values. Hands back a key refused as
  // `StartByKey` does.
  std::optional<Error> StoreAlone(std::vector<TypedValue>& row, size_t held) {
    const auto key_count = static_cast<size_t>(kind_.key_count);
    std::vector<TypedValue> keys(std::make_move_iterator(row.begin()),
                                 std::make_move_iterator(row.begin() + kind_.key_count));
    if (std::optional<Error> refused = StartByKey(keys)) return refused;
    for (size_t j = key_count; j < held; ++j) {
      TryStatement([&] { stream_fields_[j - key_count].SetValue(std::move(row[j])); });
    }
    recordset_->Update();
    return std::nullopt;
  }

  // The table cannot be loaded as the release expects. An optional table
  // fails silently; any other table tells the user with the
  // configuration-problem message. The data file stays for a later run.
  LoadResult ConfigurationProblem(const Error& failure, int32_t rows_stored) {
    shell_.desktop.Explain(database_.path() + ": " + failure.description() +
                           (kind_.optional ? " The " + std::string(kind_.name) +
                                                 " table is left out; its data file is kept."
                                           : ""));
    if (!kind_.optional) {
      shell_.desktop.ShowMessage(kConfigurationProblemText, TitleForTable(kind_.name),
                                 Buttons::kOk);
    }
    reader_.Close();
    if (recordset_) recordset_->Close();
    return {kind_.optional ? LoadOutcome::kTableSkipped : LoadOutcome::kTableUnusable, rows_stored};
  }

  Database& database_;
  const TableKind& kind_;
  const std::string path_;
  Shell& shell_;
  const LoadOptions options_;
  TypedValueReader reader_;
  LoadProgress progress_;
  std::optional<Recordset> recordset_;
  std::vector<std::optional<Field>> columns_;  // by column position
  std::vector<TypedValue> values_;             // the last row's values, by column position
  std::array<std::optional<Field>, 2> key_fields_;
  std::vector<Field> stream_fields_;  // the fields a stream's rows set after the keys
  uint64_t rows_start_ = 0;           // the offset of the first row
  bool by_key_ = false;
  bool last_added_ = true;  // the last row added a record; a release is mostly new at first
};

}  // namespace

std::span<const TableKind> TableKinds() { return kTableKinds; }

const TableKind* FindTableKind(const std::string& table_name) {
  for (const TableKind& kind : kTableKinds) {
    if (table_name == kind.name) return &kind;
  }
  return nullptr;
}

std::string DataFileName(const std::string& prefix, const TableKind& kind) {
  return prefix + kind.name + std::string(kDataFileExtension);
}

std::optional<DataFileOf> TableOfDataFile(std::string_view file_name) {
  for (const TableKind& kind : kTableKinds) {
    const std::string ending = kind.name + std::string(kDataFileExtension);
    if (file_name.size() < ending.size()) continue;
    const size_t prefix = file_name.size() - ending.size();
    if (EqualsIgnoringCase(file_name.substr(prefix), ending)) {
      return DataFileOf{&kind, std::string(file_name.substr(0, prefix))};
    }
  }
  return std::nullopt;
}

LoadResult LoadTableFile(Database& database, const std::string& table_name,
                         const std::string& prefix, Shell& shell, const LoadOptions& options) {
  const TableKind* kind = FindTableKind(table_name);
  if (kind == nullptr) {
    throw Error::Updater(error_number::kInternal,
                         "No release table is called \"" + table_name + "\"", Cause::kContent);
  }
  const std::string file_name = DataFileName(prefix, *kind);
  const std::string path = ResolvePath(shell.files, shell.files.ApplicationFolder(), file_name);
  if (!shell.files.IsOrdinaryFile(path)) {
    shell.desktop.Explain("no data file at " + path + " (no ordinary file of that name)");
    shell.desktop.ShowMessage("Unable to find data file \"" + file_name + "\"!", kWindowTitle,
                              Buttons::kOk);
    return {LoadOutcome::kFileMissing, 0};
  }
  TableLoad load(database, *kind, path, shell, options);
  return load.Run();
}

}  // namespace quillark
