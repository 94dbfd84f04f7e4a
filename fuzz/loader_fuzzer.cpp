// Fuzz target: the table loader on arbitrary bytes, against a real SQLite
// database holding the sample schema and collection.
//
// The input's first byte picks the table (Goal, Series, Spell, Creature,
// Card, by its value modulo 5); the rest is that table's data file. Every
// input starts from a fresh copy of the sample database. The load must end
// with a result or an `Error`, never a crash or a leak, and must keep its
// promises: the data file is deleted only after a complete read, never
// after an error; a file that ends anywhere but at a row's end is refused
// as incomplete, as the release tool's check calls it; no record is ever removed; a complete read
// adds at most one record per row it counts; and the database passes its integrity check
// afterwards. The load stores by key from the first row wherever the engine allows it, small as the
// input may be. Each input is then loaded a second time into a copy whose table carries a trigger
// that never fires, which keeps the engine to the seek, then edit or add, of every row; both loads
// must end the same way and leave the same records, rowids included.
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "database/database.h"
#include "datafiles/table_loader.h"
#include "fuzz/fuzz_support.h"
#include "shell/shell.h"
#include "tools/quillark_dat/data_file_scan.h"

namespace quillark::fuzzing {
namespace {

constexpr const char* kTables[] = {"Goal", "Series", "Spell", "Creature", "Card"};

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) Broken(("cannot read " + path).c_str());
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

void Exec(sqlite3* db, const std::string& sql) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    std::fprintf(stderr, "%s\n", message ? message : "?");
    Broken("cannot run the fixture's SQL");
  }
}

// A raw connection for the checks, beside the engine layer's.
class Raw {
 public:
  explicit Raw(const std::string& path) {
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK) {
      Broken("cannot open the database directly");
    }
  }
  ~Raw() { sqlite3_close(db_); }
  sqlite3* get() { return db_; }

  std::string Text(const std::string& sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
      Broken("cannot prepare a check");
    }
    std::string text;
    if (sqlite3_step(statement) == SQLITE_ROW) {
      const unsigned char* cell = sqlite3_column_text(statement, 0);
      text = cell ? reinterpret_cast<const char*>(cell) : "NULL";
    }
    sqlite3_finalize(statement);
    return text;
  }

 private:
  sqlite3* db_ = nullptr;
};

// The scratch folder and the bytes of the sample database, made once. A
// folder in memory when the machine has one, as every load syncs.
struct Fixture {
  std::string folder;
  std::string database;
  std::string sample;

  Fixture() {
    std::string base = ::access("/dev/shm", W_OK) == 0
                           ? "/dev/shm"
                           : std::filesystem::temp_directory_path().string();
    std::string pattern = base + "/quillark-fuzz-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) Broken("cannot make a scratch folder");
    folder = pattern;
    database = folder + "/Quillark.mdb";
    {
      Raw raw(database);
      Exec(raw.get(), Slurp(std::string(QUILLARK_SAMPLE_DIR) + "/schema.sql") +
                          Slurp(std::string(QUILLARK_SAMPLE_DIR) + "/collection.sql"));
    }
    sample = Slurp(database);
  }
  ~Fixture() {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }

  void Reset() const {
    std::ofstream out(database, std::ios::binary | std::ios::trunc);
    out.write(sample.data(), static_cast<std::streamsize>(sample.size()));
    if (!out) Broken("cannot reset the database");
  }
};

// Every record of `table`, rowid first, each value as quote() prints it.
std::string Records(Raw& raw, const char* table) {
  const std::string values =
      raw.Text(std::string("SELECT group_concat('quote(\"' || name || '\")', ' || ''|'' || ') "
                           "FROM pragma_table_info('") +
               table + "')");
  return raw.Text("SELECT group_concat(r, char(10)) FROM (SELECT rowid || '|' || " + values +
                  " AS r FROM " + table + " ORDER BY rowid)");
}

// How one load ended: its result, or the source and number of its error.
struct Ending {
  std::optional<quillark::LoadResult> result;
  int error_source = -1;
  int error_number = 0;
  bool deleted = false;  // the data file, once the load ended
  int shown = 0;         // boxes shown
  bool operator==(const Ending&) const = default;
};

// Loads `bytes` as the data file `name` of `table` into the fixture's
// database as it stands, storing rows by key from the first on, streamed
// through one statement or (`streamed` false) by one statement each.
Ending Load(const Fixture& fixture, const char* table, const std::string& name,
            const std::string& bytes, bool streamed) {
  MemoryFileSystem files;
  files.Put(name, bytes);
  QuietDesktop desktop;
  quillark::Shell shell{desktop, files};
  Ending ending;
  quillark::Database database = quillark::DBEngine::Get().OpenDatabase(fixture.database);
  try {
    ending.result = quillark::LoadTableFile(
        database, table, "FD", shell,
        {.rows_worth_storing_by_key = 0, .rows_worth_streaming = streamed ? 1 : 0});
  } catch (const quillark::Error& error) {
    ending.error_source = static_cast<int>(error.source());
    ending.error_number = error.number();
  }
  database.Close();
  ending.deleted = !files.Has(name);
  ending.shown = desktop.shown();
  return ending;
}

long long Count(Raw& raw, const char* table) {
  return std::stoll(raw.Text(std::string("SELECT count(*) FROM ") + table));
}

}  // namespace
}  // namespace quillark::fuzzing

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quillark;
  using namespace quillark::fuzzing;
  static const Fixture fixture;
  if (size == 0) return 0;
  const char* table = kTables[data[0] % 5];
  const std::string name = std::string("FD") + table + ".dat";

  fixture.Reset();
  long long before;
  {
    Raw raw(fixture.database);
    before = Count(raw, table);
  }

  const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  // The release tool's check walks the same bytes first; the loader must
  // agree with what it says.
  const dat::DataFileScan scan = [&] {
    MemoryFileSystem files;
    files.Put(name, bytes);
    return dat::ScanDataFile(files, MemoryFileSystem::Path(name), FindTableKind(table)->key_count);
  }();
  // Unhandled in the run: the program rolls back and reports an error.
  // What the loader stored before it is committed here all the same, so
  // that the checks below see how far the loader got.
  const Ending first = Load(fixture, table, name, bytes, true);
  const std::optional<LoadResult>& result = first.result;
  const bool threw = !result;
  const bool updater_error = first.error_source == static_cast<int>(ErrorSource::kUpdater);
  const bool refused_as_damaged =
      updater_error && first.error_number == error_number::kBadFileFormat;
  const bool refused_as_incomplete =
      updater_error && first.error_number == error_number::kIncompleteFile;
  const int32_t stored = result ? result->rows : 0;
  // The loader may stop earlier, at a row the table refuses; the check
  // cannot know that. But a file the loader calls damaged is one the check
  // calls damaged, and a file it loads whole is one the check walks whole.
  const bool damaged = scan.ending == dat::Ending::kBadValue;
  // Only an empty file, of no byte at all, ends before its count whole.
  const bool incomplete = scan.ending == dat::Ending::kInHeader ||
                          scan.ending == dat::Ending::kInKeys ||
                          scan.ending == dat::Ending::kInRow ||
                          (scan.ending == dat::Ending::kNoCount && !bytes.empty());
  if (refused_as_damaged && !damaged) {
    Broken("the loader refuses a file as damaged that the tool's check reads whole");
  }
  if (refused_as_incomplete && !incomplete) {
    Broken("the loader refuses a file as incomplete that the tool's check calls whole");
  }
  if (result && result->outcome == LoadOutcome::kLoaded) {
    if (damaged) Broken("the loader loads a file the tool's check calls damaged");
    if (incomplete) Broken("the loader loads a file the tool's check calls incomplete");
    if (static_cast<size_t>(result->rows) != scan.row_count) {
      Broken("the loader stored another number of rows than the tool's check counts");
    }
  }

  const bool deleted = first.deleted;
  if (stored < 0) Broken("a negative row count");
  if (threw && deleted) Broken("the data file is gone after an error");
  if (first.shown != 0) Broken("a box shown on the sample schema");

  Raw raw(fixture.database);
  if (raw.Text("PRAGMA integrity_check") != "ok") Broken("the database fails its integrity check");
  const long long after = Count(raw, table);
  if (after < before) Broken("a load removed records");
  if (deleted && after - before > stored) Broken("more records added than rows counted");
  const TableKind& kind = *FindTableKind(table);
  std::string keyless = std::string("SELECT count(*) FROM ") + table + " WHERE ";
  for (int k = 0; k < kind.key_count; ++k) {
    keyless += std::string(k == 0 ? "" : " OR ") + kind.key_fields[k] + " IS NULL";
  }
  if (raw.Text(keyless) != "0") Broken("a record stored without its key");

  const std::string records = Records(raw, table);
  fixture.Reset();
  const Ending one_each = Load(fixture, table, name, bytes, false);
  {
    Raw one_each_raw(fixture.database);
    if (Records(one_each_raw, table) != records) {
      Broken("streaming rows left other records than one statement for each");
    }
  }
  if (!(one_each == first)) Broken("streaming rows ended otherwise than one statement for each");
  fixture.Reset();
  {
    Raw seek_only(fixture.database);
    Exec(seek_only.get(), std::string("CREATE TRIGGER seek_only AFTER DELETE ON ") + table +
                              " BEGIN SELECT 1; END;");
  }
  const Ending again = Load(fixture, table, name, bytes, true);
  Raw seek_raw(fixture.database);
  if (Records(seek_raw, table) != records) {
    Broken("storing by key left other records than the seek, then edit or add");
  }
  if (!(again == first)) {
    Broken("storing by key ended otherwise than the seek, then edit or add");
  }
  return 0;
}
