// The release the hardening tests run, and the judge of what a broken run
// left behind.
//
// `Release::LayOut` puts a sample Quillark database, the five data files and
// the graphic into a folder, every name spelled in a letter case other than
// the one the updater builds, so that each lookup takes the case-blind path.
// The release's rows never touch the rows the Card renumbering and the
// corrective statements change, so every change of a run belongs to one unit: the
// renumbering and each corrective statement, each stored whole or not at
// all, and each data file, whose rows are stored in file order.
//
// `Release::Judge` then says, for a database left by a run that failed
// anywhere, whether every correction is wholly before or wholly after,
// whether each data file's stored rows are a leading part of the file,
// whether the release is stored whole or not at all, and whether a data
// file is gone whose rows are not all stored.
// `ExpectedAfterRerun` gives what a second, clean run must make of that.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <optional>

#include "base/error.h"
#include "testing/test_support.h"
#include "update/run_update.h"

namespace quillark::hardening {

inline constexpr const char* kDatabaseName = "QUILLARK.mdb";
inline constexpr const char* kGraphicName = "fd.gif";
inline constexpr const char* kSeriesFolder = "graphics/Series";
inline constexpr const char* kGraphicDestination = "graphics/Series/FD.gif";
inline constexpr const char* kDataFiles[] = {"fdgoal.dat", "FDSeries.DAT", "FDSpell.dat",
                                             "fdcreature.dat", "FDCARD.DAT"};

// Every row of the six tables, by table and then by key (the primary key in
// lower case, as the tables compare it); each row is its cells as text.
using Row = std::vector<std::string>;
using Snapshot = std::map<std::string, std::map<std::string, Row>>;
Snapshot TakeSnapshot(const std::string& database_path);

// The result of `Release::Judge`.
struct Verdict {
  std::vector<std::string> problems;   // empty when nothing is lost or torn
  std::map<std::string, bool> stored;  // by unit name: wholly after
  std::map<std::string, bool> gone;    // by data file name: deleted
  bool ok() const { return problems.empty(); }
  // Whether any data file of the release is gone: a second run then stops
  // at the first missing one and changes nothing.
  bool any_gone() const {
    for (const auto& [file, is_gone] : gone) {
      if (is_gone) return true;
    }
    return false;
  }
  std::string Describe() const;
};

class Release {
 public:
  // A release whose Card file adds `fifth_dawn_cards` cards and edits one.
  explicit Release(int fifth_dawn_cards);

  // Lays the whole release out in `folder`: the sample database, the
  // series-image folder, the five data files and the graphic.
  void LayOut(const testing::TempFolder& folder) const;

  // Judges `now`, taken from `folder` after a run that may have failed,
  // against the database `before` any run and `after` one clean run.
  Verdict Judge(const Snapshot& now, const Snapshot& before, const Snapshot& after,
                const testing::TempFolder& folder) const;

  const std::string& card_file() const { return card_file_; }

 private:
  struct Unit {
    std::string name;
    std::string table;
    std::function<bool(const std::string& key)> holds;
    const char* data_file = nullptr;  // for a data file's rows:
    std::vector<std::string> keys;    // its keys in file order
  };
  const Unit* UnitOf(const std::string& table, const std::string& key) const;

  std::string card_file_;
  std::vector<Unit> units_;
};

// What a clean run must leave after a run that ended as `verdict` says, on
// the release whose clean outcome is `after`: the same, except that after
// a first run that committed and deleted nothing, Goal's SortOrder shift
// runs once more on the sample's goals.
Snapshot ExpectedAfterRerun(const Snapshot& after, const Verdict& verdict);

// "ok" when `PRAGMA integrity_check` finds nothing, else its findings.
std::string IntegrityCheck(const std::string& database_path);

// The names of the release files still in `folder`, for test output.
std::string FilesLeft(const testing::TempFolder& folder);

// The first difference between two snapshots, or "" when they are equal.
std::string FirstDifference(const Snapshot& expected, const Snapshot& actual);

// Ends the test process if a run hangs, rather than the whole suite's time.
class Watchdog {
 public:
  explicit Watchdog(unsigned seconds);
  ~Watchdog();
};

// One Quillark folder with the release laid out, the desktop its runs show
// their boxes on, and the error the last run threw, if any.
class Scene {
 public:
  explicit Scene(const Release& release) : release_(release) { release.LayOut(folder_); }

  const testing::TempFolder& folder() const { return folder_; }
  std::string Path(const std::string& name) const { return folder_.Join(name); }
  std::string Database() const { return Path(kDatabaseName); }
  void Remove(const std::string& name) const;
  void MakeFifo(const std::string& name) const;
  void Link(const std::string& name, const std::string& target) const;

  // Runs the update in process; nothing when it threw an `Error` (the
  // unhandled-error report's input), kept in `thrown()`. The first form
  // runs on a fresh scripted desktop and the folder's real file system;
  // the second on the given ones, whose application folder is this one.
  std::optional<RunOutcome> Run();
  std::optional<RunOutcome> Run(Desktop& desktop, FileSystem& files);

  const std::optional<Error>& thrown() const { return error_; }
  std::string error() const { return error_ ? error_->description() : "(no error)"; }
  const testing::ScriptedDesktop& desktop() const { return desktop_; }
  std::string LastBox() const {
    return desktop_.shown().empty() ? "(no box)" : desktop_.shown().back().text;
  }

  // The database is sound, and what the run stored is whole per unit, with
  // no data file gone before its rows are all stored.
  // Returns the verdict, for what a second run must make of the state.
  Verdict ExpectNothingLost(const Snapshot& before, const Snapshot& after) const;

 private:
  const Release& release_;
  testing::TempFolder folder_;
  testing::ScriptedDesktop desktop_;
  std::optional<Error> error_;
};

// A suite of tests on one small release: the release, and what its database
// holds before any run and after one clean run.
class ReleaseSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();

  static std::string DifferenceFromBefore(const Scene& scene);
  static std::string DifferenceFromAfter(const Scene& scene);

  static Release* release_;
  static Snapshot* before_;
  static Snapshot* after_;
};

}  // namespace quillark::hardening
