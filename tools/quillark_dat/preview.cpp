#include "tools/quillark_dat/preview.h"

#include <algorithm>
#include <map>
#include <memory>
#include <set>

#include "base/error.h"
#include "base/letter_case.h"
#include "database/read_only.h"
#include "datafiles/load_progress.h"
#include "datafiles/table_loader.h"
#include "shell/shell.h"
#include "tools/quillark_dat/cell_text.h"
#include "tools/quillark_dat/data_file_scan.h"
#include "tools/quillark_dat/interruptions.h"
#include "tools/quillark_dat/preview_folder.h"
#include "tools/quillark_dat/release_tables.h"
#include "update/outcome.h"
#include "update/release.h"

namespace quillark::dat {
namespace {

// The real file system with the private folder as the Quillark folder,
// deleting and moving nothing.
class KeepingFiles : public FileSystemWrapper {
 public:
  KeepingFiles(FileSystem& target, std::string folder)
      : FileSystemWrapper(target), folder_(std::move(folder)) {}
  std::string ApplicationFolder() override { return folder_; }
  void DeleteFile(const std::string&) override {}
  void SyncFolder(const std::string&) override {}
  void MoveFile(const std::string&, const std::string&) override {}

 private:
  std::string folder_;
};

// Answers OK, and records each box and reason instead of showing it; the
// progress of a long load shows on a terminal as the updater shows it.
class RecordingDesktop : public Desktop {
 public:
  RecordingDesktop() : terminal_(NewProgressTerminal()) {}
  bool ShowMessage(const std::string& text, const std::string& title, Buttons) override {
    terminal_->EndProgress();
    boxes_.push_back(title + ": " + text);
    return true;
  }
  void SetPointer(PointerShape) override {}
  void ShowProgress(const std::string& table, double fraction, int64_t rows) override {
    terminal_->ShowProgress(table, fraction, rows);
  }
  void EndProgress() override { terminal_->EndProgress(); }
  ProgressPace Pace() const override { return terminal_->Pace(); }
  void Explain(const std::string& reason) override { reasons_.push_back(reason); }

  // A mutable reference, so that `PreviewRelease` can move the list out once the run is over.
  std::vector<std::string>& boxes() { return boxes_; }
  std::vector<std::string>& reasons() { return reasons_; }

 private:
  std::unique_ptr<Desktop> terminal_;
  std::vector<std::string> boxes_;
  std::vector<std::string> reasons_;
};

// Reads a data file beside the run: the field of each column, the values
// those fields refuse, and the records the rows' keys find in the snapshot.
class FileReading : public ScanListener {
 public:
  // `findings.file` must be set before this is called, since its size is read here. The references
  // are kept, so `findings` must stay in place until `Finish` has returned.
  FileReading(const TableKind& kind, const TableDescription& table, ReadOnlyDatabase& snapshot,
              FileFindings& findings, Desktop& desktop)
      : kind_(kind),
        table_(table),
        snapshot_(snapshot),
        findings_(findings),
        progress_(desktop, std::string(kind.name) + " (read for the preview)",
                  FileSize(findings.file)) {}

  void OnHeader(const DataFileScan& scan) override {
    const std::optional<int> collectors =
        kind_.collectors_field ? table_.FieldOf(TypedValue::Text(kind_.collectors_field))
                               : std::nullopt;
    columns_.assign(scan.columns.size(), -1);
    for (size_t i = 0; i < scan.columns.size(); ++i) {
      labels_.push_back(DisplayCell(scan.columns[i]));
      if (i < static_cast<size_t>(kind_.key_count)) continue;
      if (const std::optional<int> field = table_.FieldOf(scan.columns[i])) {
        columns_[i] = *field;
        sets_collectors_field_ = sets_collectors_field_ || field == collectors;
      } else {
        findings_.unknown_identifiers.push_back(labels_.back());
      }
    }
  }

  void OnRow(const DataFileScan& scan, std::vector<TypedValue>& row) override {
    progress_.RowStored(scan.offset);
    // The first `key_count` cells are the key. Two rows with equal keys add the same rowid twice;
    // `Finish` drops the repeats.
    const std::vector<TypedValue> key(row.begin(), row.begin() + kind_.key_count);
    if (const std::optional<int64_t> found = snapshot_.FindRecord(table_, key)) {
      found_.push_back(*found);
    }
    for (size_t i = static_cast<size_t>(kind_.key_count); i < columns_.size(); ++i) {
      if (columns_[i] < 0) continue;
      const std::optional<Error> refusal =
          RefusalOf(table_.fields[static_cast<size_t>(columns_[i])], row[i]);
      if (!refusal) continue;
      RefusedValues& refused = refused_[i];
      // Only the first refusal leaves its row and description; later ones just raise the count.
      // Refusals in rows 3 and 5 give count 2 and first row 3.
      if (refused.count++ == 0) {
        refused.column = labels_[i];
        refused.first_row = scan.row_count;
        refused.first = refusal->description();
      }
    }
  }

  // Whether a column writes the collector's own field of the table.
  bool sets_collectors_field() const { return sets_collectors_field_; }

  // The refusals into the findings, and the records found, each once.
  std::vector<int64_t> Finish() {
    // The map is ordered by column position, which puts the findings in column order. Refusals and
    // rowids are moved out, so call this once, after the scan.
    for (auto& [position, refused] : refused_) findings_.refused.push_back(std::move(refused));
    // `unique` drops only neighbours, so sorting comes first; `CompareTable` also needs the
    // ascending order.
    std::sort(found_.begin(), found_.end());
    found_.erase(std::unique(found_.begin(), found_.end()), found_.end());
    return std::move(found_);
  }

 private:
  const TableKind& kind_;
  const TableDescription& table_;
  ReadOnlyDatabase& snapshot_;
  FileFindings& findings_;
  // A long file is read twice, here and by the run: each shows its
  // progress.
  LoadProgress progress_;
  std::vector<int> columns_;  // the field position of each column, -1 for none
  std::vector<std::string> labels_;
  std::map<size_t, RefusedValues> refused_;  // by column position
  std::vector<int64_t> found_;               // rowids in the snapshot
  bool sets_collectors_field_ = false;
};

// Compares table `name` of the copy after the run with the snapshot, record
// by record in rowid order. `found`, when the table's file was read, holds
// the snapshot's records its rows name, in rowid order.
std::optional<TableChanges> CompareTable(ReadOnlyDatabase& before, ReadOnlyDatabase& after,
                                         const std::string& name,
                                         const std::optional<std::vector<int64_t>>& found) {
  std::optional<TableDescription> old_table;
  std::optional<TableDescription> new_table;
  // A table the engine cannot open (WITHOUT ROWID, say) no run changes.
  if (ContentFailureOf([&] {
        old_table = before.Describe(name);
        new_table = after.Describe(name);
      })) {
    return std::nullopt;
  }
  const size_t width = old_table->fields.size();
  if (new_table->fields.size() != width) return std::nullopt;
  std::vector<int> all(width);
  for (size_t i = 0; i < width; ++i) all[i] = static_cast<int>(i);

  TableChanges changes;
  changes.table = old_table->name;
  const std::optional<int> collectors = [&]() -> std::optional<int> {
    for (const TableKind& kind : TableKinds()) {
      if (kind.collectors_field && EqualsIgnoringCase(kind.name, name)) {
        return old_table->FieldOf(TypedValue::Text(kind.collectors_field));
      }
    }
    return std::nullopt;
  }();
  std::vector<size_t> per_field(width, 0);
  std::vector<int64_t> changed;
  RowReader old_rows = before.ReadRows(*old_table, all, std::nullopt, RowOrder::kByRowId);
  RowReader new_rows = after.ReadRows(*new_table, all, std::nullopt, RowOrder::kByRowId);
  bool old_more = old_rows.Next();
  while (new_rows.Next()) {
    const int64_t rowid = new_rows.RowId();
    while (old_more && old_rows.RowId() < rowid) {
      ++changes.removed;
      old_more = old_rows.Next();
    }
    if (!old_more || old_rows.RowId() != rowid) {
      ++changes.added;
      continue;
    }
    bool any = false;
    for (size_t i = 0; i < width; ++i) {
      if (old_rows.Value(i) == new_rows.Value(i)) continue;
      ++per_field[i];
      any = true;
    }
    if (any) changed.push_back(rowid);
    old_more = old_rows.Next();
  }
  for (; old_more; old_more = old_rows.Next()) ++changes.removed;

  changes.changed = changed.size();
  for (size_t i = 0; i < width; ++i) {
    if (per_field[i] == 0) continue;
    const FieldChanges field{old_table->fields[i].name, per_field[i]};
    if (collectors && static_cast<size_t>(*collectors) == i) {
      changes.collectors_field = CollectorsFieldSet{field.field, field.records, 0};
    }
    changes.changed_fields.push_back(field);
  }
  if (found) {
    std::vector<int64_t> untouched;
    std::set_difference(found->begin(), found->end(), changed.begin(), changed.end(),
                        std::back_inserter(untouched));
    changes.unchanged = untouched.size();
  }
  return changes;
}

}  // namespace

namespace {

// The preview in the private folder `temporary`.
ReleasePreview PreviewIn(const TemporaryFolder& temporary, const std::string& collection,
                         const std::vector<std::string>& sources) {
  const ReleaseDescription& release = ThisRelease();
  const std::unique_ptr<FileSystem> platform = NewDefaultFileSystem();
  const std::unique_ptr<FileSystem> real = InterruptibleFiles(*platform);
  const std::map<std::string, std::string> read = LinkSources(*real, sources, temporary.path());
  GiveWayToSignals();

  ReadOnlyDatabase snapshot = ReadOnlyDatabase::Open(collection);
  const std::string copy = temporary.path() + kSeparator + "Quillark.mdb";
  CopyCollection(snapshot, copy, collection, temporary.path());
  GiveWayToSignals();

  ReleasePreview preview;
  RecordingDesktop desktop;
  std::map<std::string, std::vector<int64_t>> found;  // by table
  std::set<std::string> sets_collectors;              // tables whose file sets it
  for (const char* table : release.tables) {
    const auto file = read.find(table);
    if (file == read.end()) continue;
    const TableKind& kind = ReleaseTableKind(table);
    FileFindings& findings = preview.files.emplace_back();
    findings.file = file->second;
    findings.table = kind.name;
    std::optional<TableDescription> description;
    if (ContentFailureOf([&] { description = snapshot.Describe(kind.name); })) {
      // The run shows what a missing table means; the file is still walked.
      findings.problem = Problem(ScanDataFile(*real, file->second, kind.key_count));
      continue;
    }
    FileReading reading(kind, *description, snapshot, findings, desktop);
    const DataFileScan scan = ScanDataFile(*real, file->second, kind.key_count, &reading);
    findings.rows = scan.row_count;
    findings.problem = Problem(scan);
    found[kind.name] = reading.Finish();
    if (reading.sets_collectors_field()) sets_collectors.insert(kind.name);
  }

  KeepingFiles files(*real, temporary.path());
  Shell shell{desktop, files};
  std::optional<Error> unhandled;
  preview.exit_status = RunToExitStatus(shell, unhandled);
  desktop.EndProgress();
  GiveWayToSignals();
  // The run writes only into the private folder, so a full disk there is
  // the preview's, not what a collector's update would meet.
  if (unhandled && IsFullDisk(*unhandled)) {
    throw NoRoomForTheCopy(temporary.path(),
                           " as the run grows the copy: set TMPDIR to a folder "
                           "with room; the run said: " +
                               unhandled->description());
  }
  preview.boxes = std::move(desktop.boxes());
  // The reasons name the private folder; the author knows the real places.
  const std::string first = Absolute(sources.front());
  const bool named_files = !(sources.size() == 1 && IsFolder(first));
  const std::string shown_folder =
      named_files ? first.substr(0, first.find_last_of(kSeparators)) : first;
  std::vector<std::pair<std::string, std::string>> places = {{copy, collection}};
  for (const char* table : release.tables) {
    const std::string name = DataFileName(release.prefix, ReleaseTableKind(table));
    const auto file = read.find(table);
    if (named_files && file != read.end()) {
      places.emplace_back(temporary.path() + kSeparator + name, file->second);
    }
  }
  places.emplace_back(temporary.path(), shown_folder);
  for (std::string reason : desktop.reasons()) {
    // A table whose file was not named is missing to the run; to the author
    // it is a file left off the command line, which may well exist.
    for (const char* table : release.tables) {
      const std::string name = DataFileName(release.prefix, ReleaseTableKind(table));
      if (named_files && !read.count(table) &&
          reason.starts_with("no data file at " + temporary.path() + kSeparator + name + " ")) {
        reason = name +
                 " was not named: the run finds only the files named, so the update stops "
                 "here (name " +
                 name + " too, or give the release's folder)";
      }
    }
    for (const auto& [from, to] : places) {
      for (size_t at = 0; (at = reason.find(from, at)) != std::string::npos; at += to.size()) {
        reason.replace(at, from.size(), to);
      }
    }
    preview.reasons.push_back(std::move(reason));
  }

  ReadOnlyDatabase after = ReadOnlyDatabase::Open(copy);
  // The release's tables in its order, then the others the run changes.
  std::vector<std::string> names = snapshot.TableNames();
  std::stable_sort(names.begin(), names.end(), [&](const std::string& a, const std::string& b) {
    const auto place = [&](const std::string& name) {
      const auto at = std::find_if(release.tables.begin(), release.tables.end(),
                                   [&](const char* t) { return EqualsIgnoringCase(t, name); });
      return at - release.tables.begin();
    };
    return place(a) < place(b);
  });
  for (const std::string& table : names) {
    std::optional<std::vector<int64_t>> named;
    bool sets_collectors_field = false;
    for (auto& [name, rowids] : found) {
      if (!EqualsIgnoringCase(name, table)) continue;
      named = std::move(rowids);
      sets_collectors_field = sets_collectors.count(name) > 0;
    }
    const size_t existing_named = named ? named->size() : 0;
    GiveWayToSignals();
    std::optional<TableChanges> changes = CompareTable(snapshot, after, table, named);
    if (!changes) continue;
    if (sets_collectors_field) {
      // The file writes the field into every record its rows name, the
      // records it adds among them, whatever the field held.
      for (const TableKind& kind : TableKinds()) {
        if (!EqualsIgnoringCase(kind.name, table) || !kind.collectors_field) continue;
        const std::optional<TableDescription> description = snapshot.Describe(table);
        const std::optional<int> position =
            description->FieldOf(TypedValue::Text(kind.collectors_field));
        changes->collectors_field =
            CollectorsFieldSet{description->fields[static_cast<size_t>(*position)].name,
                               changes->added + existing_named, changes->added};
      }
    }
    const bool released = std::any_of(release.tables.begin(), release.tables.end(),
                                      [&](const char* t) { return EqualsIgnoringCase(t, table); });
    if (released || changes->added || changes->changed || changes->removed) {
      preview.tables.push_back(std::move(*changes));
    }
  }
  after.Close();
  snapshot.Close();
  return preview;
}

}  // namespace

ReleasePreview PreviewRelease(const std::string& collection,
                              const std::vector<std::string>& sources) {
  TemporaryFolder temporary;
  try {
    ReleasePreview preview = PreviewIn(temporary, collection, sources);
    if (!temporary.Remove()) preview.copy_left = temporary.path();
    return preview;
  } catch (const Error& e) {
    if (!IsInterrupted(e)) throw;
    // Every handle on the copy is closed by now.
    throw e.WithContext("", temporary.Remove()
                                ? "; the private copy of the collection is removed, and the "
                                  "collection and the release's files are as they were"
                                : "; the private copy of the collection could not be removed "
                                  "from " +
                                      temporary.path());
  }
}

}  // namespace quillark::dat
