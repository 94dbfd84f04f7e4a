// Fuzz target: the table loader on arbitrary bytes, against a real SQLite
// database holding the sample schema and collection.
//
// The input's first byte picks the table (Goal, Series, Spell, Creature,
// Card, by its value modulo 5); the rest is that table's data file. Every
// input starts from a fresh copy of the sample database. The load must end
// with a result or an `Error`, never a crash or a leak, and must keep its
// promises: the data file is deleted only after a complete read, never
// after an error; no record is ever removed; a complete read adds at most
// one record per row it counts; and the database passes its integrity
// check afterwards.
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "database/database.h"
#include "datafiles/table_loader.h"
#include "fuzz/fuzz_support.h"
#include "shell/shell.h"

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

  MemoryFileSystem files;
  files.Put(name, std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
  QuietDesktop desktop;
  Shell shell{desktop, files};
  bool threw = false;
  int32_t stored = 0;
  {
    Database database = DBEngine::Get().OpenDatabase(fixture.database);
    try {
      stored = LoadTableFile(database, table, "FD", shell).rows;
    } catch (const Error&) {
      // Unhandled in the run: the program reports it. What was stored
      // before it must be committed, as the run does before its report.
      threw = true;
    }
    database.Close();
  }

  const bool deleted = !files.Has(name);
  if (stored < 0) Broken("a negative row count");
  if (threw && deleted) Broken("the data file is gone after an error");
  if (desktop.shown() != 0) Broken("a box shown on the sample schema");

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
  return 0;
}
