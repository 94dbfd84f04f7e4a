// `LoadTableFile`: loads one release data file into one table by key.
//
// For each row of the file the row's key is looked up in the table's
// "PrimaryKey" index; a found record is edited, otherwise a record carrying
// the key is added; then the row's other columns overwrite the record's
// fields and the record is stored. Rows never delete anything. After a
// complete read the data file is closed and deleted.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "database/database.h"
#include "shell/shell.h"

namespace quillark {

// The configuration-problem text: shown when a table the release needs
// cannot be opened on its index (the Card table of the run, and the loader's
// tables but Goal).
inline constexpr const char* kConfigurationProblemText =
    "Unable to complete this update due to a configuration\r\n"
    "problem. Please install the latest version of\r\n"
    "the Quillark and rerun this update procedure.\r\n"
    "We apologize for the inconvenience.";

// The key rule of each table the loader knows.
struct TableKind {
  const char* name;           // "Goal", "Series", "Spell", "Creature", "Card"
  int key_count;              // key values at the start of each row
  const char* key_fields[2];  // fields set from the key values on AddNew
  // A table the run can do without: when it cannot be opened on its
  // primary key, or refuses a row's key, the load is skipped and says
  // nothing (a database older than the goals); any other table shows the
  // configuration-problem message.
  bool optional = false;
  // The field the collector keeps for the table's records (what they own,
  // what they have achieved), or nullptr: a release that carried it would
  // overwrite every collector's own value, so release tools leave it out
  // unless told otherwise.
  const char* collectors_field = nullptr;
};

// The kind of `table_name` (compared exactly), or nullptr for an unknown one.
const TableKind* FindTableKind(const std::string& table_name);

// Every table the loader knows, in the order releases load them.
std::span<const TableKind> TableKinds();

// The name of `kind`'s data file in the release whose files begin with
// `prefix`: "FDCard.dat".
std::string DataFileName(const std::string& prefix, const TableKind& kind);

// The table whose data file `file_name` (no folder) is, and the release
// prefix before the table's name: "FDCard.dat" is Card's with "FD". Letter
// case is ignored as the loader's file lookup ignores it. Nothing for a
// name that names no table.
struct DataFileOf {
  const TableKind* kind;
  std::string prefix;
};
std::optional<DataFileOf> TableOfDataFile(std::string_view file_name);

// How one load ended, short of an unhandled error (which is thrown).
enum class LoadOutcome {
  kLoaded,         // the file was read whole and handed to `shell` for deletion
  kFileMissing,    // no ordinary file at its path: the missing-file message was shown
  kTableUnusable,  // the table cannot be opened on "PrimaryKey": the configuration-problem
                   // message was shown, and the file stays
  kTableSkipped,   // an optional table could not be loaded: nothing was shown, and the file
                   // stays
};

struct LoadResult {
  LoadOutcome outcome;
  int32_t rows = 0;  // stored (for a skipped table, before it failed)

  // What the load sequence goes by: the rows stored after a complete read,
  // 0 for a missing file or an unusable table, 1 for a skipped optional
  // table. The sequence stops on 0, which an empty file gives too.
  int32_t count() const {
    switch (outcome) {
      case LoadOutcome::kLoaded:
        return rows;
      case LoadOutcome::kTableSkipped:
        return 1;
      case LoadOutcome::kFileMissing:
      case LoadOutcome::kTableUnusable:
        break;
    }
    return 0;
  }
  friend bool operator==(const LoadResult&, const LoadResult&) = default;
};

// How a load stores its rows; every choice stores the same records.
struct LoadOptions {
  // Storing a row by one statement on its key (where that stores what a
  // seek, then an edit or an add, stores) saves a little on every added
  // row, but asking whether it may, and preparing its statement, costs
  // about what some 60 rows save. So the load begins with seeks and, after
  // its first `kSampleRows` rows, stores by key (where faster) only if the
  // bytes still to come hold, at the rate so far, at least this many rows.
  // 0 stores by key from the first row on.
  int32_t rows_worth_storing_by_key = 64;
  static constexpr int32_t kSampleRows = 16;
  // Rows stored by key go to the database through one statement, where
  // that stores what a statement for each stores (database/streamed_upsert.h),
  // when at least this many rows are still to come after the first
  // `kSampleRows`, at the rate so far; 0 gives each row its own statement,
  // and 1 streams whatever is to come (a file of unknown size too).
  int32_t rows_worth_streaming = 512;
};

// Loads the data file `<ApplicationFolder>/<prefix><table_name>.dat` into
// `table_name` of `database` (used, not closed). Stored rows stay in the
// database's open transaction: the caller commits or rolls them back, and
// holds back the file's deletion and the messages until then (`shell` is
// where it can do so).
// Unhandled failures throw `Error`; the data file then stays in place.
LoadResult LoadTableFile(Database& database, const std::string& table_name,
                         const std::string& prefix, Shell& shell, const LoadOptions& options = {});

}  // namespace quillark
