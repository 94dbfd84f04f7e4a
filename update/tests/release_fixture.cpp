/*
 * Builds the folder that the hardening tests run the updater on, and works out from database
 * snapshots what a run did to it. The Release constructor fixes the Card file's bytes and the list
 * of units, and LayOut writes the same starting state into each scene's folder. Scene runs the
 * updater there; TakeSnapshot then reads the six tables into sorted maps, which Judge compares
 * with the snapshots taken before any run and after a clean one. ReleaseSuite takes those two
 * reference snapshots once, in its set-up.
 */
#include "update/tests/release_fixture.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <set>
#include <stdexcept>
#include <unordered_set>

#include "testing/data_file_builder.h"

namespace quillark::hardening {
namespace {

using V = TypedValue;

// Each table with the SQL of its key, lower-cased as the tables compare
// their text keys.
struct TableKey {
  const char* table;
  const char* key_sql;
};
// The key text here must agree with the keys the Release constructor lists: the Card row MI,
// Solemn Simulacrum gives "mi|solemn simulacrum". Numeric keys become text too, so goal 10 would
// sort before goal 2.
constexpr TableKey kTables[] = {
    {"Series", "lower(SeriesCD)"},
    {"Card", "lower(Series) || '|' || lower(Title)"},
    {"Spell", "lower(Title)"},
    {"Creature", "lower(Title)"},
    {"Goal", "GoalID"},
    {"Cycle", "CycleID"},
};

std::function<bool(const std::string&)> OneOf(std::set<std::string> keys) {
  return [keys = std::move(keys)](const std::string& key) { return keys.count(key) != 0; };
}

// The row of `key`, or nullptr when the table has none.
const Row* Find(const Snapshot& snapshot, const std::string& table, const std::string& key) {
  const auto t = snapshot.find(table);
  if (t == snapshot.end()) return nullptr;
  const auto r = t->second.find(key);
  if (r == t->second.end()) return nullptr;
  return &r->second;
}

// Whether two rows, either of which may be absent, are the same.
bool Same(const Row* a, const Row* b) {
  // With at least one pointer null, comparing the pointers gives true just when both rows are
  // absent.
  if (a == nullptr || b == nullptr) return a == b;
  return *a == *b;
}

std::string Show(const Row* row) {
  if (row == nullptr) return "(no row)";
  std::string text;
  for (const auto& cell : *row) text += (text.empty() ? "" : "|") + cell;
  return text;
}

std::string CardTitle(int i) {
  char title[64];
  std::snprintf(title, sizeof title, "Fifth Dawn Card %06d", i + 1);
  return title;
}

// Folds ASCII letters alone, as SQLite's built-in lower() does by default, so keys made here match
// those made by the SQL in kTables.
std::string Lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

// The position of Goal's SortOrder in a snapshot row (the key comes first).
constexpr size_t kGoalSortOrder = 3;

}  // namespace

// Rows and keys are appended in step, because Judge relies on the keys being in file order. The
// first row edits a card the sample already has; the rest are new.
Release::Release(int fifth_dawn_cards) {
  testing::DataFile card;
  card.Columns({"Series", "Title", "EncNbr", "Rarity", "Price", "CardText"});
  std::vector<std::string> card_keys = {"mi|solemn simulacrum"};
  card.Row({V::Text("MI"), V::Text("Solemn Simulacrum"), V::Int32(39001), V::Text("R"),
            V::FromCurrency(50000), V::Text("Fetch a basic land.")});
  static constexpr const char* kRarities[] = {"C", "U", "R", "C"};
  for (int i = 0; i < fifth_dawn_cards; ++i) {
    // Currency is counted in ten-thousandths: prices run from 0.25 at i = 0 to 1.249 at i = 999
    // and then repeat.
    card.Row({V::Text("FD"), V::Text(CardTitle(i)), V::Int32(40001 + i), V::Text(kRarities[i % 4]),
              V::FromCurrency(2500 + (i % 1000) * 10),
              V::Text("Sunburst. When it comes in, scry 1.")});
    card_keys.push_back("fd|" + Lower(CardTitle(i)));
  }
  card_file_ = card.bytes();

  // std::function needs a copyable callable; the shared pointer lets copies of a unit share one
  // hash set instead of duplicating a large Card list.
  auto in_file = [](const std::vector<std::string>& keys) {
    auto set = std::make_shared<std::unordered_set<std::string>>(keys.begin(), keys.end());
    return [set](const std::string& key) { return set->count(key) != 0; };
  };
  // The five corrections come first, each with a null data_file that Judge branches on. No key
  // fits two units of a table, so the first match in UnitOf is the right one. ExpectedAfterRerun
  // looks up "Goal statement" by name, and its at() would throw if that unit were renamed.
  units_ = {
      {"renumbering",
       "Card",
       [](const std::string& k) { return k.rfind("on|", 0) == 0; },
       nullptr,
       {}},
      {"LegalE statement", "Series", OneOf({"5e", "ia", "mr"}), nullptr, {}},
      {"LegalS statement", "Series", OneOf({"iv", "od"}), nullptr, {}},
      {"Cycle statement", "Cycle", OneOf({"10"}), nullptr, {}},
      {"Goal statement", "Goal", OneOf({"1", "2"}), nullptr, {}},
  };
  // The order must follow kDataFiles, since the loop below pairs the two by index, and each key
  // list must follow the row order of the file LayOut writes.
  const std::pair<const char*, std::vector<std::string>> files[] = {
      {"Goal", {"3", "4"}},
      {"Series", {"fd", "ds"}},
      {"Spell", {"fist of suns", "skullclamp"}},
      {"Creature", {"bringer of the red dawn"}},
      {"Card", std::move(card_keys)},
  };
  for (size_t i = 0; i < std::size(files); ++i) {
    units_.push_back({std::string(files[i].first) + " file", files[i].first,
                      in_file(files[i].second), kDataFiles[i], files[i].second});
  }
}

void Release::LayOut(const testing::TempFolder& folder) const {
  // The sample database is built once and copied, which spares the sweeps
  // the many syncs of building it.
  static const std::string sample = [] {
    testing::TempFolder scratch;
    testing::CreateSampleDatabase(scratch.Join("sample.db"));
    return scratch.ReadFile("sample.db");
  }();
  folder.WriteFile(kDatabaseName, sample);
  folder.MakeFolder(kSeriesFolder);
  folder.WriteFile("fdgoal.dat",
                   testing::DataFile()
                       .Columns({"GoalID", "Description", "SortOrder"})
                       .Row({V::Int32(3), V::Text("Complete Fifth Dawn"), V::Int32(30)})
                       .Row({V::Int32(4), V::Text("A foil of every Fifth Dawn rare"), V::Int32(40)})
                       .bytes());
  // Dates are day numbers: 38142 is 4 June 2004 and 38023, 119 days earlier, is 6 February 2004.
  folder.WriteFile("FDSeries.DAT",
                   testing::DataFile()
                       .Columns({"SeriesCD", "SeriesName", "ReleaseDate", "CardCount", "SortOrder"})
                       .Row({V::Text("FD"), V::Text("Fifth Dawn"), V::FromDate(38142),
                             V::Int16(165), V::Int32(160)})
                       .Row({V::Text("DS"), V::Text("Darksteel"), V::FromDate(38023), V::Int16(166),
                             V::Int32(150)})
                       .bytes());
  folder.WriteFile("FDSpell.dat",
                   testing::DataFile()
                       .Columns({"Title", "SpellType", "CastingCost"})
                       .Row({V::Text("Fist of Suns"), V::Text("Artifact"), V::Text("3")})
                       .Row({V::Text("Skullclamp"), V::Text("Artifact - Equipment"), V::Text("1")})
                       .bytes());
  folder.WriteFile("fdcreature.dat", testing::DataFile()
                                         .Columns({"Title", "CreatureType", "Power", "Toughness"})
                                         .Row({V::Text("Bringer of the Red Dawn"),
                                               V::Text("Bringer"), V::Byte(5), V::Byte(5)})
                                         .bytes());
  folder.WriteFile("FDCARD.DAT", card_file_);
  folder.WriteFile(kGraphicName, "GIF89a-fifth-dawn");
}

// The pointer refers into units_, which lets Judge turn it into an index by subtraction. Null
// means that no part of the release may change the row.
const Release::Unit* Release::UnitOf(const std::string& table, const std::string& key) const {
  for (const Unit& unit : units_) {
    if (table == unit.table && unit.holds(key)) return &unit;
  }
  return nullptr;
}

// Works in two stages: the rows of the three snapshots first clear flags of their units, then the
// flags are weighed per unit and against each other. Problems are gathered rather than thrown, so
// one verdict can show several.
Verdict Release::Judge(const Snapshot& now, const Snapshot& before, const Snapshot& after,
                       const testing::TempFolder& folder) const {
  Verdict verdict;
  // Both flags start true and rows can only clear them, so a unit in which the clean run changes
  // nothing may stay both before and after.
  std::vector<bool> wholly_before(units_.size(), true), wholly_after(units_.size(), true);

  auto judge_row = [&](const std::string& table, const std::string& key, const Row* n, const Row* b,
                       const Row* a) {
    const Unit* unit = UnitOf(table, key);
    if (unit == nullptr) {
      if (!Same(n, b) || !Same(a, b)) {
        verdict.problems.push_back(table + " " + key + " changed outside the release: " + Show(b) +
                                   " -> " + Show(n));
      }
      return;
    }
    const size_t u = static_cast<size_t>(unit - units_.data());
    if (!Same(n, b)) wholly_before[u] = false;
    if (!Same(n, a)) wholly_after[u] = false;
    if (!Same(n, b) && !Same(n, a)) {
      verdict.problems.push_back(table + " " + key + " is neither before (" + Show(b) +
                                 ") nor after (" + Show(a) + "): " + Show(n));
    }
  };
  // Every key of the three snapshots once, walking their sorted rows side
  // by side.
  for (const TableKey& t : kTables) {
    using Rows = std::map<std::string, Row>;
    // Static, because rows_of returns a reference that must outlive the call when a snapshot lacks
    // the table.
    static const Rows kNone;
    auto rows_of = [&t](const Snapshot& snapshot) -> const Rows& {
      const auto rows = snapshot.find(t.table);
      return rows == snapshot.end() ? kNone : rows->second;
    };
    const Rows* tables[] = {&rows_of(now), &rows_of(before), &rows_of(after)};
    Rows::const_iterator at[] = {tables[0]->begin(), tables[1]->begin(), tables[2]->begin()};
    // Each turn takes the smallest key under the three cursors and ends when all are at their end.
    // With now at "2" and the others at "1", the key is "1", rows[0] stays null and now's cursor
    // waits.
    for (;;) {
      const std::string* key = nullptr;
      for (size_t i = 0; i < 3; ++i) {
        if (at[i] != tables[i]->end() && (key == nullptr || at[i]->first < *key)) {
          key = &at[i]->first;
        }
      }
      if (key == nullptr) break;
      const Row* rows[3] = {nullptr, nullptr, nullptr};
      const std::string current = *key;
      for (size_t i = 0; i < 3; ++i) {
        if (at[i] != tables[i]->end() && at[i]->first == current) rows[i] = &(at[i]++)->second;
      }
      judge_row(t.table, current, rows[0], rows[1], rows[2]);
    }
  }

  // The release is applied whole or not at all: no unit may be after while
  // another is still before.
  for (size_t u = 0; u < units_.size(); ++u) {
    for (size_t v = 0; v < units_.size(); ++v) {
      // Testing !wholly_before as well leaves out a unit that had nothing to change. If every unit
      // but the Card file is stored, the pair reported is the renumbering and the Card file.
      if (wholly_after[u] && !wholly_before[u] && !wholly_after[v]) {
        verdict.problems.push_back(units_[u].name + " is stored but " + units_[v].name +
                                   " is not: part of the release is stored");
        // Ends both loops, so a half-stored release gives one message and not one per pair of
        // units.
        u = v = units_.size();
      }
    }
  }
  for (size_t u = 0; u < units_.size(); ++u) {
    const Unit& unit = units_[u];
    const bool stored = wholly_after[u];
    verdict.stored[unit.name] = stored;
    if (unit.data_file == nullptr) {
      if (!stored && !wholly_before[u])
        verdict.problems.push_back(unit.name + " is stored in part");
      continue;
    }
    // Rows are stored in file order: once one is missing, none after it
    // may be there.
    const std::string* first_missing = nullptr;
    for (const std::string& key : unit.keys) {
      const bool is_after = Same(Find(now, unit.table, key), Find(after, unit.table, key));
      if (!is_after && first_missing == nullptr) first_missing = &key;
      // Of the two spell rows, Skullclamp stored without Fist of Suns is reported; Fist of Suns
      // stored without Skullclamp is a leading part and passes here.
      if (is_after && first_missing != nullptr) {
        verdict.problems.push_back(unit.name + ": row " + key + " is stored but the earlier row " +
                                   *first_missing + " is not");
        break;
      }
    }
    const bool gone = !folder.Exists(unit.data_file);
    verdict.gone[unit.data_file] = gone;
    // The reverse, rows stored and the file still present, is allowed: a run may end after the
    // commit and before the deletion.
    if (gone && !stored) {
      verdict.problems.push_back(std::string(unit.data_file) +
                                 " is gone but its rows are not all stored");
    }
  }
  return verdict;
}

Snapshot TakeSnapshot(const std::string& database_path) {
  // Straight through SQLite rather than `QueryRows`: the large release's
  // Card table is read several times per test.
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(database_path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    // SQLite can hand back a handle even when opening fails, so it is closed here too; closing a
    // null one does nothing.
    sqlite3_close(db);
    throw std::runtime_error("cannot open " + database_path);
  }
  Snapshot snapshot;
  for (const TableKey& t : kTables) {
    // Creates the entry even for a table with no rows, so FirstDifference can tell an empty table
    // from a missing one.
    auto& rows = snapshot[t.table];
    const std::string sql = std::string("SELECT ") + t.key_sql + ", * FROM " + t.table;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
      sqlite3_close(db);
      throw std::runtime_error("cannot prepare " + sql);
    }
    const int columns = sqlite3_column_count(statement);
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
      Row row(static_cast<size_t>(columns));
      for (int i = 0; i < columns; ++i) {
        // SQLite converts numbers to text here. The pointer lasts just until the next step or
        // conversion, hence the copy into the row; SQL NULL comes back as a null pointer.
        const unsigned char* text = sqlite3_column_text(statement, i);
        row[static_cast<size_t>(i)] = text ? reinterpret_cast<const char*>(text) : "NULL";
      }
      std::string key = row[0];
      rows.emplace_hint(rows.end(), std::move(key), std::move(row));
    }
    // Finalized before the close, because sqlite3_close refuses while a statement is open. rc
    // still holds the step's result, so a read cut short is not taken for a short table.
    sqlite3_finalize(statement);
    if (rc != SQLITE_DONE) {
      sqlite3_close(db);
      throw std::runtime_error("cannot read " + std::string(t.table) + " of " + database_path);
    }
  }
  sqlite3_close(db);
  return snapshot;
}

std::string Verdict::Describe() const {
  std::string text;
  for (const auto& problem : problems) text += "  " + problem + "\n";
  return text;
}

Snapshot ExpectedAfterRerun(const Snapshot& after, const Verdict& verdict) {
  Snapshot expected = after;
  // A data file gone: the second run stops at the first missing one and
  // changes nothing. Otherwise it loads the release; when the first had
  // committed it, the corrective statements shift the sample's goals once
  // more (the release's own goals come back from their file).
  if (verdict.any_gone() || !verdict.stored.at("Goal statement")) return expected;
  // Goal 1 stands at 110 after one run on the sample and at 210 after a second. Both goals must be
  // in the snapshot, as the [] lookups would otherwise add an empty row and index past its end.
  for (const char* key : {"1", "2"}) {
    std::string& order = expected["Goal"][key][kGoalSortOrder];
    order = std::to_string(std::stoll(order) + 100);
  }
  return expected;
}

std::string IntegrityCheck(const std::string& database_path) {
  std::string findings;
  for (const auto& row : testing::QueryRows(database_path, "PRAGMA integrity_check")) {
    findings += (findings.empty() ? "" : "; ") + row.at(0);
  }
  return findings;
}

std::string FilesLeft(const testing::TempFolder& folder) {
  std::string left;
  for (const char* name : kDataFiles) {
    if (folder.Exists(name)) left += std::string(left.empty() ? "" : " ") + name;
  }
  if (folder.Exists(kGraphicName)) left += std::string(left.empty() ? "" : " ") + kGraphicName;
  return left.empty() ? "(none)" : left;
}

// The first inner loop finds missing and changed rows, the second finds rows that expected lacks.
std::string FirstDifference(const Snapshot& expected, const Snapshot& actual) {
  for (const auto& [table, rows] : expected) {
    const auto other = actual.find(table);
    if (other == actual.end()) return table + ": table missing";
    for (const auto& [key, row] : rows) {
      const auto r = other->second.find(key);
      if (r == other->second.end()) return table + " " + key + ": row missing";
      if (r->second != row) {
        return table + " " + key + ": expected " + Show(&row) + ", got " + Show(&r->second);
      }
    }
    for (const auto& [key, row] : other->second) {
      if (rows.count(key) == 0) return table + " " + key + ": unexpected row " + Show(&row);
    }
  }
  return "";
}

// SIGALRM's default action ends the process. A process has one alarm, so a second Watchdog would
// replace the first one's deadline.
Watchdog::Watchdog(unsigned seconds) { ::alarm(seconds); }
Watchdog::~Watchdog() { ::alarm(0); }

void Scene::Remove(const std::string& name) const {
  ASSERT_EQ(::unlink(Path(name).c_str()), 0) << name;
}
void Scene::MakeFifo(const std::string& name) const {
  ASSERT_EQ(::mkfifo(Path(name).c_str(), 0644), 0) << name;
}
// The target is stored as text and need not exist; a relative one is resolved from the link's own
// folder.
void Scene::Link(const std::string& name, const std::string& target) const {
  ASSERT_EQ(::symlink(target.c_str(), Path(name).c_str()), 0) << name;
}

std::optional<RunOutcome> Scene::Run() {
  desktop_ = testing::ScriptedDesktop();
  testing::FolderFileSystem files(folder_.path());
  return Run(desktop_, files);
}

// Clears the last error first, so thrown() speaks of this run. Other exception types pass through
// to the test, and the watchdog is cancelled on each way out.
std::optional<RunOutcome> Scene::Run(Desktop& desktop, FileSystem& files) {
  Watchdog watchdog(60);
  error_.reset();
  Shell shell{desktop, files};
  try {
    return RunUpdate(shell);
  } catch (const Error& error) {
    error_ = error;
    return std::nullopt;
  }
}

Verdict Scene::ExpectNothingLost(const Snapshot& before, const Snapshot& after) const {
  EXPECT_EQ(IntegrityCheck(Database()), "ok");
  Verdict verdict = release_.Judge(TakeSnapshot(Database()), before, after, folder_);
  EXPECT_TRUE(verdict.ok()) << verdict.Describe();
  return verdict;
}

Release* ReleaseSuite::release_ = nullptr;
Snapshot* ReleaseSuite::before_ = nullptr;
Snapshot* ReleaseSuite::after_ = nullptr;

// The order matters: the scene needs the release, before_ must be read ahead of the run and after_
// behind it. Should the run fail, the assertion returns with after_ not taken.
void ReleaseSuite::SetUpTestSuite() {
  release_ = new Release(50);
  Scene clean(*release_);
  before_ = new Snapshot(TakeSnapshot(clean.Database()));
  ASSERT_EQ(clean.Run(), RunOutcome::kLoaded) << clean.error();
  after_ = new Snapshot(TakeSnapshot(clean.Database()));
}

void ReleaseSuite::TearDownTestSuite() {
  delete release_;
  delete before_;
  delete after_;
}

std::string ReleaseSuite::DifferenceFromBefore(const Scene& scene) {
  return FirstDifference(*before_, TakeSnapshot(scene.Database()));
}

std::string ReleaseSuite::DifferenceFromAfter(const Scene& scene) {
  return FirstDifference(*after_, TakeSnapshot(scene.Database()));
}

}  // namespace quillark::hardening
