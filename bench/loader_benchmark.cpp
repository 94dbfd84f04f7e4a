// How fast the release load is, against how fast SQLite itself can go.
//
// In one run this measures:
//   Reader/rows:N        the data-file reader over a Card file of N rows
//   Floor/PATH/rows:N    the same rows written by the plainest correct
//                        SQLite code: statements prepared once, one
//                        transaction, find by key, then update or insert
//   Loader/PATH/rows:N   `LoadTableFile` loading that Card file
// where PATH is "empty" (every row is added) or "edit" (every key is
// already in the table, so every row edits its record), on a file-backed
// database with the sample schema and SQLite's default settings. A load is
// timed from the call to the commit that makes it durable; copying the
// fixture files in and opening the database are not timed, for the floor
// and the loader alike (so the CPU column, which counts them, can exceed
// the time column).
//
// The commit's writes and syncs make a load's time depend on what else the
// machine's disk is doing. So the loader's ratio to the floor is taken from
// pairs: beside each timed loader load a floor load is timed too, and
// x_floor is the median of the pairs' ratios. The first pair of each path
// also compares the records both stored, so both measure the same work.
//
// After the run a summary gives each median and the targets: the loader
// within 1.3 times the floor at 100,000 rows, and the reader at least 10
// times faster than the loader on the same file.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "database/database.h"
#include "datafiles/table_loader.h"
#include "datafiles/typed_value_reader.h"
#include "testing/card_release.h"
#include "testing/test_support.h"

namespace quillark::testing {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int64_t kSizes[] = {10'000, 100'000};
constexpr int64_t kTargetRows = 100'000;
constexpr double kFloorTarget = 1.3;
constexpr double kReaderTarget = 10.0;

double Seconds(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

// The fixtures of one size, made once: the Card file (edition 1), its rows
// in memory for the floor, a database with the empty schema and one whose
// Card table already holds every key (with edition 0's data).
struct Workload {
  int64_t rows = 0;
  testing::TempFolder folder;
  std::string card_file;
  uint64_t file_size = 0;
  std::vector<CardRow> card_rows;
  std::string empty_database;
  std::string filled_database;
};

void Must(int code, sqlite3* db, const char* what) {
  if (code != SQLITE_OK && code != SQLITE_DONE && code != SQLITE_ROW) {
    throw std::runtime_error(std::string(what) + ": " + sqlite3_errmsg(db));
  }
}

sqlite3* OpenPlain(const std::string& path) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    const std::string why = db ? sqlite3_errmsg(db) : "out of memory";
    sqlite3_close(db);
    throw std::runtime_error("cannot open " + path + ": " + why);
  }
  return db;
}

sqlite3_stmt* PrepareOrThrow(sqlite3* db, const char* sql) {
  sqlite3_stmt* statement = nullptr;
  Must(sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr), db, sql);
  return statement;
}

void BindText(sqlite3_stmt* statement, int index, const std::string& text) {
  sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
}

// Binds the ten data columns to parameters ?3 to ?12, each as the engine
// layer stores that field's type: currency as its REAL amount, Boolean as
// 1 or 0.
void BindData(sqlite3_stmt* statement, const CardRow& row) {
  sqlite3_bind_int(statement, 3, row.enc_nbr);
  BindText(statement, 4, row.color);
  BindText(statement, 5, row.rarity);
  BindText(statement, 6, row.card_type);
  BindText(statement, 7, row.casting_cost);
  if (row.strength) {
    BindText(statement, 8, *row.strength);
  } else {
    sqlite3_bind_null(statement, 8);
  }
  BindText(statement, 9, row.artist);
  sqlite3_bind_double(statement, 10, static_cast<double>(row.price_scaled) / 10000.0);
  sqlite3_bind_int(statement, 11, row.foil ? 1 : 0);
  BindText(statement, 12, row.card_text);
}

// The floor: the plainest correct SQLite code for the load. Each row's key
// is looked up in the primary key (whose NOCASE collation the comparison
// takes from the columns); a found record is updated by rowid, otherwise a
// record is inserted. One transaction, committed at the end.
void FloorLoad(sqlite3* db, const std::vector<CardRow>& rows) {
  sqlite3_stmt* find =
      PrepareOrThrow(db, "SELECT rowid FROM Card WHERE Series = ?1 AND Title = ?2");
  sqlite3_stmt* update = PrepareOrThrow(
      db,
      "UPDATE Card SET EncNbr = ?3, Color = ?4, Rarity = ?5, CardType = ?6, CastingCost = ?7, "
      "Strength = ?8, Artist = ?9, Price = ?10, Foil = ?11, CardText = ?12 WHERE rowid = ?1");
  sqlite3_stmt* insert = PrepareOrThrow(
      db,
      "INSERT INTO Card (Series, Title, EncNbr, Color, Rarity, CardType, CastingCost, Strength, "
      "Artist, Price, Foil, CardText) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)");
  Must(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db, "BEGIN");
  for (const CardRow& row : rows) {
    BindText(find, 1, row.series);
    BindText(find, 2, row.title);
    const int found = sqlite3_step(find);
    Must(found, db, "find");
    const sqlite3_int64 rowid = found == SQLITE_ROW ? sqlite3_column_int64(find, 0) : 0;
    sqlite3_reset(find);
    sqlite3_stmt* write = found == SQLITE_ROW ? update : insert;
    if (found == SQLITE_ROW) {
      sqlite3_bind_int64(update, 1, rowid);
    } else {
      BindText(insert, 1, row.series);
      BindText(insert, 2, row.title);
    }
    BindData(write, row);
    Must(sqlite3_step(write), db, "write");
    sqlite3_reset(write);
  }
  Must(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "COMMIT");
  sqlite3_finalize(find);
  sqlite3_finalize(update);
  sqlite3_finalize(insert);
}

// A digest of every record of Card, field by field, in key order.
uint64_t CardDigest(const std::string& path) {
  sqlite3* db = OpenPlain(path);
  sqlite3_stmt* all = PrepareOrThrow(db, "SELECT * FROM Card ORDER BY Series, Title");
  uint64_t h = 1469598103934665603ULL;  // FNV-1a
  auto feed = [&h](const void* data, size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; ++i) h = (h ^ bytes[i]) * 1099511628211ULL;
  };
  int code;
  while ((code = sqlite3_step(all)) == SQLITE_ROW) {
    for (int c = 0; c < sqlite3_column_count(all); ++c) {
      const int type = sqlite3_column_type(all, c);
      feed(&type, sizeof type);
      if (type == SQLITE_INTEGER) {
        const sqlite3_int64 v = sqlite3_column_int64(all, c);
        feed(&v, sizeof v);
      } else if (type == SQLITE_FLOAT) {
        const double v = sqlite3_column_double(all, c);
        feed(&v, sizeof v);
      } else if (type != SQLITE_NULL) {
        feed(sqlite3_column_blob(all, c), static_cast<size_t>(sqlite3_column_bytes(all, c)));
      }
    }
  }
  Must(code, db, "digest");
  sqlite3_finalize(all);
  sqlite3_close(db);
  return h;
}

Workload& GetWorkload(int64_t rows) {
  static std::map<int64_t, std::unique_ptr<Workload>> made;
  std::unique_ptr<Workload>& slot = made[rows];
  if (slot) return *slot;
  auto w = std::make_unique<Workload>();
  w->rows = rows;
  w->card_file = w->folder.Join("cards.dat");
  w->file_size = WriteCardFile(w->card_file, rows, 1);
  w->card_rows.reserve(static_cast<size_t>(rows));
  for (int64_t i = 0; i < rows; ++i) w->card_rows.push_back(MakeCardRow(i, 1));
  w->empty_database = w->folder.Join("empty.mdb");
  testing::CreateSampleDatabase(w->empty_database, /*with_rows=*/false);
  w->filled_database = w->folder.Join("filled.mdb");
  fs::copy_file(w->empty_database, w->filled_database);
  std::vector<CardRow> old_rows;
  old_rows.reserve(static_cast<size_t>(rows));
  for (int64_t i = 0; i < rows; ++i) old_rows.push_back(MakeCardRow(i, 0));
  sqlite3* db = OpenPlain(w->filled_database);
  FloorLoad(db, old_rows);
  sqlite3_close(db);
  slot = std::move(w);
  return *slot;
}

// Every timed load, by benchmark name, for the counters and the summary.
std::map<std::string, std::vector<double>>& Timings() {
  static std::map<std::string, std::vector<double>> timings;
  return timings;
}

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t mid = values.size() / 2;
  return values.size() % 2 != 0 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

std::string Name(const char* what, const char* path, int64_t rows) {
  std::string name = what;
  if (path != nullptr) name += std::string("/") + path;
  return name + "/rows:" + std::to_string(rows);
}

const char* PathName(bool edit) { return edit ? "edit" : "empty"; }

// Where a timed load works: a fresh copy of the right database, and for the
// loader the Card file beside it, as the run finds them.
void LayOut(const Workload& w, bool edit, const testing::Sandbox& sandbox, bool with_file) {
  const std::string database = sandbox.folder.Join("Quillark.mdb");
  fs::remove(database + "-journal");
  fs::copy_file(edit ? w.filled_database : w.empty_database, database,
                fs::copy_options::overwrite_existing);
  if (with_file) {
    fs::copy_file(w.card_file, sandbox.folder.Join("FDCard.dat"),
                  fs::copy_options::overwrite_existing);
  }
}

void SetRate(benchmark::State& state, int64_t rows) {
  state.counters["rows/s"] =
      benchmark::Counter(static_cast<double>(rows) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
}

// One timed floor load into a fresh copy of the path's database.
double TimeFloor(const Workload& w, bool edit, const testing::Sandbox& sandbox) {
  LayOut(w, edit, sandbox, false);
  sqlite3* db = OpenPlain(sandbox.folder.Join("Quillark.mdb"));
  const auto start = Clock::now();
  FloorLoad(db, w.card_rows);
  const double seconds = Seconds(start, Clock::now());
  sqlite3_close(db);
  return seconds;
}

// One timed `LoadTableFile` of the Card file into a fresh copy of the
// path's database. Throws when it does not store every row.
double TimeLoader(const Workload& w, bool edit, testing::Sandbox& sandbox) {
  LayOut(w, edit, sandbox, true);
  Database db = DBEngine::Get().OpenDatabase(sandbox.folder.Join("Quillark.mdb"));
  const auto start = Clock::now();
  const int32_t stored = LoadTableFile(db, "Card", "FD", sandbox.shell).rows;
  const double seconds = Seconds(start, Clock::now());
  db.Close();
  if (stored != w.rows || !sandbox.desktop.shown().empty()) {
    throw std::runtime_error("the loader did not store every row");
  }
  return seconds;
}

// Loader / floor ratios of loads timed side by side, by loader benchmark.
std::map<std::string, std::vector<double>>& PairedRatios() {
  static std::map<std::string, std::vector<double>> ratios;
  return ratios;
}

void BM_Floor(benchmark::State& state, bool edit, int64_t rows) {
  Workload& w = GetWorkload(rows);
  testing::Sandbox sandbox;
  const std::string name = Name("Floor", PathName(edit), rows);
  for (auto _ : state) {
    const double seconds = TimeFloor(w, edit, sandbox);
    state.SetIterationTime(seconds);
    Timings()[name].push_back(seconds);
  }
  SetRate(state, rows);
}

// Times the loader. Beside each timed load it also times a floor load (in
// turn before and after it), so that the ratio compares loads made under
// the same conditions even on a machine shared with other work; the floor
// loads made here are not part of this benchmark's time.
void BM_Loader(benchmark::State& state, bool edit, int64_t rows) {
  Workload& w = GetWorkload(rows);
  testing::Sandbox sandbox;
  testing::Sandbox floor_sandbox;
  const std::string name = Name("Loader", PathName(edit), rows);
  std::vector<double> ratios;
  bool checked = false;
  try {
    for (auto _ : state) {
      const bool floor_first = ratios.size() % 2 == 0;
      const double floor_before = floor_first ? TimeFloor(w, edit, floor_sandbox) : 0;
      const double seconds = TimeLoader(w, edit, sandbox);
      const double floor = floor_first ? floor_before : TimeFloor(w, edit, floor_sandbox);
      state.SetIterationTime(seconds);
      Timings()[name].push_back(seconds);
      ratios.push_back(seconds / floor);
      PairedRatios()[name].push_back(seconds / floor);
      if (!checked) {
        checked = true;
        if (CardDigest(floor_sandbox.folder.Join("Quillark.mdb")) !=
            CardDigest(sandbox.folder.Join("Quillark.mdb"))) {
          state.SkipWithError("the loader and the floor stored different records");
          break;
        }
      }
    }
  } catch (const std::exception& error) {
    state.SkipWithError(error.what());
  }
  SetRate(state, rows);
  if (!ratios.empty()) state.counters["x_floor"] = Median(ratios);
}

void BM_Reader(benchmark::State& state, int64_t rows) {
  Workload& w = GetWorkload(rows);
  std::unique_ptr<FileSystem> files = NewPosixFileSystem();
  const std::string name = Name("Reader", nullptr, rows);
  std::vector<double> mine;
  for (auto _ : state) {
    const auto start = Clock::now();
    TypedValueReader reader(*files, w.card_file);
    const int16_t columns = reader.ReadCount();
    for (int16_t i = 0; i < columns; ++i) benchmark::DoNotOptimize(reader.ReadValue());
    for (;;) {
      TypedValue value = reader.ReadValue();
      if (reader.AtEnd()) break;
      benchmark::DoNotOptimize(value);
    }
    reader.Close();
    const double seconds = Seconds(start, Clock::now());
    state.SetIterationTime(seconds);
    Timings()[name].push_back(seconds);
    mine.push_back(seconds);
  }
  state.SetBytesProcessed(static_cast<int64_t>(w.file_size) * state.iterations());
  SetRate(state, rows);
  // Against the faster of the loader's two paths on this file.
  double loader = 0;
  for (const bool edit : {false, true}) {
    const auto found = Timings().find(Name("Loader", PathName(edit), rows));
    if (found == Timings().end()) continue;
    const double median = Median(found->second);
    if (loader == 0 || median < loader) loader = median;
  }
  if (loader > 0 && !mine.empty()) state.counters["x_faster_than_loader"] = loader / Median(mine);
}

void RegisterAll() {
  for (const int64_t rows : kSizes) {
    for (const bool edit : {false, true}) {
      benchmark::RegisterBenchmark(Name("Floor", PathName(edit), rows).c_str(), BM_Floor, edit,
                                   rows)
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond)
          ->MinTime(2.0);
      // Long enough for several pairs at 100,000 rows.
      benchmark::RegisterBenchmark(Name("Loader", PathName(edit), rows).c_str(), BM_Loader, edit,
                                   rows)
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond)
          ->MinTime(3.0);
    }
  }
  // After the loaders, so that each reader run can say how much faster it
  // is than the loader on the same file.
  for (const int64_t rows : kSizes) {
    benchmark::RegisterBenchmark(Name("Reader", nullptr, rows).c_str(), BM_Reader, rows)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->MinTime(0.5);
  }
}

// The median of the loader / floor ratios of loads timed side by side.
double PairedRatio(int64_t rows, bool edit) {
  const auto found = PairedRatios().find(Name("Loader", PathName(edit), rows));
  return found == PairedRatios().end() ? 0 : Median(found->second);
}

// The summary: a table for people, then one `result` line per figure for
// scripts (bench/bench.py reads them).
int PrintSummary() {
  const auto& t = Timings();
  auto median = [&](const std::string& name) {
    const auto found = t.find(name);
    return found == t.end() ? 0.0 : Median(found->second);
  };
  int missed = 0;
  int measured = 0;
  std::printf(
      "\nSummary (medians of every timed load; loader/floor is the median ratio of a loader\n"
      "load to the floor load timed beside it)\n");
  std::printf("%-8s %-6s %12s %12s %13s %15s  %s\n", "rows", "path", "floor ms", "loader ms",
              "loader/floor", "loader rows/s", "target");
  for (const int64_t rows : kSizes) {
    for (const bool edit : {false, true}) {
      const double floor = median(Name("Floor", PathName(edit), rows));
      const double loader = median(Name("Loader", PathName(edit), rows));
      if (floor == 0 || loader == 0) continue;
      const double ratio = PairedRatio(rows, edit);
      std::string target = "-";
      if (rows == kTargetRows) {
        const bool met = ratio <= kFloorTarget;
        missed += met ? 0 : 1;
        ++measured;
        target = std::string("<= 1.30x ") + (met ? "met" : "MISSED");
      }
      std::printf("%-8lld %-6s %12.1f %12.1f %12.2fx %15.0f  %s\n", static_cast<long long>(rows),
                  PathName(edit), floor * 1e3, loader * 1e3, ratio,
                  static_cast<double>(rows) / loader, target.c_str());
    }
  }
  std::printf("\n%-8s %12s %12s %15s %14s  %s\n", "rows", "reader ms", "reader MB/s",
              "reader rows/s", "vs loader", "target");
  for (const int64_t rows : kSizes) {
    const double reader = median(Name("Reader", nullptr, rows));
    const double empty = median(Name("Loader", "empty", rows));
    const double edit = median(Name("Loader", "edit", rows));
    if (reader == 0) continue;
    const double mb_per_s = static_cast<double>(GetWorkload(rows).file_size) / reader / 1e6;
    const double fastest_loader = std::min(empty > 0 ? empty : 1e300, edit > 0 ? edit : 1e300);
    const double faster = fastest_loader < 1e300 ? fastest_loader / reader : 0;
    const bool met = faster >= kReaderTarget;
    if (faster > 0) {
      missed += met ? 0 : 1;
      ++measured;
    }
    std::printf("%-8lld %12.2f %12.1f %15.0f %13.1fx  >= 10x %s\n", static_cast<long long>(rows),
                reader * 1e3, mb_per_s, static_cast<double>(rows) / reader, faster,
                faster == 0 ? "(no loader run)"
                : met       ? "met"
                            : "MISSED");
    std::printf("result reader rows:%lld seconds=%.6f mb_per_s=%.1f rows_per_s=%.0f faster=%.2f\n",
                static_cast<long long>(rows), reader, mb_per_s, static_cast<double>(rows) / reader,
                faster);
  }
  for (const int64_t rows : kSizes) {
    for (const bool edit : {false, true}) {
      const double floor = median(Name("Floor", PathName(edit), rows));
      const double loader = median(Name("Loader", PathName(edit), rows));
      if (floor == 0 || loader == 0) continue;
      std::printf(
          "result loader %s rows:%lld floor_seconds=%.6f loader_seconds=%.6f ratio=%.3f "
          "floor_rows_per_s=%.0f loader_rows_per_s=%.0f\n",
          PathName(edit), static_cast<long long>(rows), floor, loader, PairedRatio(rows, edit),
          static_cast<double>(rows) / floor, static_cast<double>(rows) / loader);
    }
  }
  if (measured == 0) {
    std::printf("No target was measured: the floor, the loader and the reader must all run.\n");
  } else if (missed == 0) {
    std::printf("All %d benchmark targets measured were met.\n", measured);
  } else {
    std::printf("%d of %d benchmark targets measured were MISSED.\n", missed, measured);
  }
  return missed;
}

}  // namespace
}  // namespace quillark::testing

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  quillark::testing::RegisterAll();
  benchmark::RunSpecifiedBenchmarks();
  quillark::testing::PrintSummary();
  benchmark::Shutdown();
  return 0;
}
