// Whole runs with one failure injected at every point: each call the
// updater makes to the file system, and each write, sync, truncate and
// delete SQLite makes, fails once (and, in a second sweep, from that point
// on). Whatever fails, the run ends through a handled path or an error
// thrown to the program's report; the database stays sound; no data file
// is gone whose rows are not all stored; and a clean second run completes
// the release.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>
#include <optional>
#include <ostream>
#include <stdexcept>

#include "base/error.h"
#include "testing/faulty_file_system.h"
#include "testing/faulty_vfs.h"
#include "testing/messages.h"
#include "testing/test_support.h"
#include "update/run_update.h"
#include "update/tests/release_fixture.h"

namespace quillark {
namespace {

using hardening::Release;
using hardening::Snapshot;
using hardening::Verdict;

// The file-system sweeps load a Card file large enough to take several
// reads; the SQLite sweeps a smaller one, as every page written is a point
// of failure and the pages of new rows are all alike.
constexpr int kCardsForFiles = 1500;
constexpr int kCardsForSqlite = 200;
// Far more calls than a run makes; reaching it means the sweep never ends.
constexpr uint64_t kMostCalls = 20000;

// A release folder and a shell whose file system can be made to fail.
struct FaultySandbox {
  explicit FaultySandbox(const Release& release) { release.LayOut(folder); }
  testing::TempFolder folder;
  testing::ScriptedDesktop desktop;
  testing::FolderFileSystem real{folder.path()};
  testing::FaultyFileSystem files{real};
  Shell shell{desktop, files};
  std::string Database() const { return folder.Join(hardening::kDatabaseName); }
};

// How a run ended: an outcome, or the error it threw to the caller.
struct Ending {
  std::optional<RunOutcome> outcome;
  std::optional<Error> error;
  std::string Describe() const {
    if (error) return "error " + std::to_string(error->number()) + ": " + error->description();
    switch (*outcome) {
      case RunOutcome::kLoaded:
        return "loaded";
      case RunOutcome::kCancelled:
        return "cancelled";
      case RunOutcome::kStopped:
        return "stopped";
    }
    return "?";
  }
};

// Runs the update. An `Error` is the unhandled-error report's input and a
// sound ending; anything else escapes and fails the test.
Ending RunToEnd(Shell& shell) {
  try {
    return {RunUpdate(shell), std::nullopt};
  } catch (const Error& error) {
    return {std::nullopt, error};
  }
}

// A release and what its database holds before any run and after one
// clean run.
struct Baseline {
  explicit Baseline(int cards) : release(cards) {
    FaultySandbox clean(release);
    before = hardening::TakeSnapshot(clean.Database());
    const Ending ending = RunToEnd(clean.shell);
    if (ending.outcome != RunOutcome::kLoaded) {
      throw std::runtime_error("a clean run did not load: " + ending.Describe());
    }
    after = hardening::TakeSnapshot(clean.Database());
  }
  Release release;
  Snapshot before;
  Snapshot after;
};

// Where a sweep injects its failures, and which.
enum class Layer {
  kFileSystem,  // the updater's own calls to the file system
  kSqlite,      // SQLite's calls to its VFS
};

// One sweep: every call of its kind fails in turn, once or from then on.
// The file system fails every kind of call it has; the failures inside
// SQLite are those of the calls named, with each call's own I/O error or
// with `error`: what another program, a bad sector, a lost mount or a full
// disk does to it. None of it may end as a configuration problem, a missing
// file or a success that did less.
struct Fault {
  const char* label;
  Layer layer;
  unsigned calls;  // for SQLite, the `testing::kVfs...` calls that fail
  bool persistent;
  int error = 0;  // 0: the call's own I/O error
};
void PrintTo(const Fault& fault, std::ostream* os) { *os << fault.label; }

const Fault kFaults[] = {
    {"FileSystemCallFailingOnce", Layer::kFileSystem, 0, false},
    {"FileSystemCallFailingFromThenOn", Layer::kFileSystem, 0, true},
    {"SqliteWriteFailingOnce", Layer::kSqlite, testing::kVfsAnyWrite, false},
    {"SqliteWriteFailingFromThenOn", Layer::kSqlite, testing::kVfsAnyWrite, true},
    {"ReadFailingOnce", Layer::kSqlite, testing::kVfsRead, false},
    {"ReadFailingFromThenOn", Layer::kSqlite, testing::kVfsRead, true},
    {"OpenFailingOnce", Layer::kSqlite, testing::kVfsOpen, false},
    {"OpenFailingFromThenOn", Layer::kSqlite, testing::kVfsOpen, true},
    {"LockBusyOnce", Layer::kSqlite, testing::kVfsLock, false},
    {"LockBusyFromThenOn", Layer::kSqlite, testing::kVfsLock, true},
    {"DiskFullFromThenOn", Layer::kSqlite, testing::kVfsWrite, true, SQLITE_FULL},
};

class FaultInjectionTest : public ::testing::TestWithParam<Fault> {
 protected:
  void SetUp() override { testing::FaultyVfs::Install(); }

  // Runs the release with failure number n of `fault` armed, for n = 1, 2,
  // ... until a run meets no armed failure.
  void Sweep(const Fault& fault) {
    const bool inside_the_engine = fault.layer == Layer::kSqlite;
    const Baseline baseline(inside_the_engine ? kCardsForSqlite : kCardsForFiles);
    baseline_ = &baseline;
    for (uint64_t n = 1; n < kMostCalls; ++n) {
      FaultySandbox sandbox(baseline.release);
      if (inside_the_engine) {
        testing::FaultyVfs::Install().FailCall(n, fault.calls, fault.persistent, fault.error);
      } else {
        sandbox.files.FailCall(n, fault.persistent);
      }
      const Ending ending = RunToEnd(sandbox.shell);
      testing::FaultyVfs::Install().Disarm();
      const std::optional<std::string> failed = Injected(sandbox, fault.layer);
      SCOPED_TRACE("failure " + std::to_string(n) + " (" + failed.value_or("none met") + "), run " +
                   ending.Describe() + ", files left " + hardening::FilesLeft(sandbox.folder));
      CheckNothingLost(sandbox);
      if (ending.error) CheckWhatItSays(sandbox, *ending.error);
      if (failed && inside_the_engine) CheckReportedAsTheEngines(sandbox, ending);
      // A look-up that failed is never told as a file that is not there.
      for (const testing::ShownMessage& box : sandbox.desktop.shown()) {
        EXPECT_EQ(box.text.find("Unable to find data file"), std::string::npos);
      }
      if (!failed) {
        std::printf("[ NOTE     ] %llu failures injected\n",
                    static_cast<unsigned long long>(n - 1));
        EXPECT_TRUE(ending.outcome == RunOutcome::kLoaded);
        EXPECT_EQ(hardening::FirstDifference(baseline_->after, Now(sandbox)), "");
        return;
      }
      // A run cut short by an error must leave the release for a second
      // run to complete (or, after its commit, changed nothing more).
      if (ending.error) CheckASecondRunCompletes(sandbox);
      if (HasFailure()) return;
    }
    FAIL() << "the run never got through without meeting the armed failure";
  }

  // A failure inside SQLite is never taken for a case the run handles or
  // ignores: it ends the run through the report, or, met while the
  // database opens, in the cannot-open message; or SQLite got over it (a
  // lock it waited for) and the run did everything a clean run does.
  void CheckReportedAsTheEngines(FaultySandbox& sandbox, const Ending& ending) {
    if (ending.error) {
      EXPECT_FALSE(ending.error->caused_by_content()) << "reported as the statement's own";
    } else if (ending.outcome == RunOutcome::kStopped) {
      ASSERT_FALSE(sandbox.desktop.shown().empty());
      EXPECT_EQ(sandbox.desktop.shown().back().text, testing::messages::kCannotOpen);
      EXPECT_EQ(hardening::FirstDifference(baseline_->before, Now(sandbox)), "");
    } else {
      EXPECT_EQ(hardening::FirstDifference(baseline_->after, Now(sandbox)), "");
    }
  }

  // What an error says the run left is what it left.
  void CheckWhatItSays(FaultySandbox& sandbox, const Error& error) {
    const std::string& said = error.description();
    const auto says = [&](const char* claim) { return said.find(claim) != std::string::npos; };
    if (says("every release file is still here")) {
      EXPECT_EQ(hardening::FilesLeft(sandbox.folder),
                "fdgoal.dat FDSeries.DAT FDSpell.dat fdcreature.dat FDCARD.DAT fd.gif")
          << said;
    }
    if (says("Nothing was changed")) {
      // Restored by the run itself: no journal that the next opener would
      // roll back is left (one the failing disk kept the run from deleting
      // holds no header, so nothing is to be undone).
      const std::string journal = std::string(hardening::kDatabaseName) + "-journal";
      if (sandbox.folder.Exists(journal)) {
        const std::string left = sandbox.folder.ReadFile(journal);
        EXPECT_TRUE(left.empty() || left[0] == '\0') << "a journal to roll back is left: " << said;
      }
      EXPECT_EQ(hardening::FirstDifference(baseline_->before, Now(sandbox)), "") << said;
    }
    if (says("The release is stored in the database")) {
      EXPECT_EQ(hardening::FirstDifference(baseline_->after, Now(sandbox)), "") << said;
    }
  }

  void CheckNothingLost(FaultySandbox& sandbox) {
    ASSERT_EQ(hardening::IntegrityCheck(sandbox.Database()), "ok");
    const Verdict verdict = Judge(sandbox);
    EXPECT_TRUE(verdict.ok()) << verdict.Describe();
  }

  // A clean run on what the broken one left must give the release's outcome.
  void CheckASecondRunCompletes(FaultySandbox& sandbox) {
    const Verdict verdict = Judge(sandbox);
    testing::ScriptedDesktop desktop;
    Shell shell{desktop, sandbox.real};
    const Ending second = RunToEnd(shell);
    // Once a data file is gone the first run had committed the release,
    // and the second stops at the first missing file, changing nothing.
    EXPECT_TRUE(second.outcome == (verdict.any_gone() ? RunOutcome::kStopped : RunOutcome::kLoaded))
        << "second run " << second.Describe();
    EXPECT_EQ(hardening::FirstDifference(hardening::ExpectedAfterRerun(baseline_->after, verdict),
                                         Now(sandbox)),
              "");
  }

  // Whether the run met the armed failure, and which call it was.
  static std::optional<std::string> Injected(FaultySandbox& sandbox, Layer layer) {
    if (layer == Layer::kFileSystem) {
      if (!sandbox.files.injected()) return std::nullopt;
      return sandbox.files.failed_call();
    }
    const testing::FaultyVfs& vfs = testing::FaultyVfs::Install();
    if (!vfs.injected()) return std::nullopt;
    return vfs.failed_call();
  }

  Verdict Judge(const FaultySandbox& sandbox) const {
    return baseline_->release.Judge(Now(sandbox), baseline_->before, baseline_->after,
                                    sandbox.folder);
  }
  static Snapshot Now(const FaultySandbox& sandbox) {
    return hardening::TakeSnapshot(sandbox.Database());
  }

  const Baseline* baseline_ = nullptr;
};

TEST_P(FaultInjectionTest, IsReportedAndLosesNothing) { Sweep(GetParam()); }

INSTANTIATE_TEST_SUITE_P(EveryCall, FaultInjectionTest, ::testing::ValuesIn(kFaults),
                         [](const ::testing::TestParamInfo<Fault>& param) {
                           return std::string(param.param.label);
                         });

}  // namespace
}  // namespace quillark
