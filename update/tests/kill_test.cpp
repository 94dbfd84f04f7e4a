// The real program, killed with SIGKILL while it loads a large release, at
// moments the test makes itself: at the question, and held halfway through
// the Card file, where the transaction is large enough to have written
// pages to the database before its end. After each kill the database is
// sound and nothing is lost, and a second run completes the release: every
// table then equals the outcome of one uninterrupted run, but for Goal's
// SortOrder, which each run shifts again. The kills at the commit and the
// deletions are the sweep's below, at every write, sync, unlink and rename.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>
#include <vector>

#include "testing/subprocess.h"
#include "testing/terminal.h"
#include "testing/test_support.h"
#include "update/tests/release_fixture.h"

namespace quillark {
namespace {

using hardening::Release;
using hardening::Snapshot;
using hardening::Verdict;
using namespace std::chrono_literals;

constexpr int kFifthDawnCards = 200000;

TEST(KillTest, AKilledRunLosesNothingAndASecondRunCompletesTheRelease) {
  const Release release(kFifthDawnCards);

  testing::TempFolder clean;
  release.LayOut(clean);
  const std::string database = hardening::kDatabaseName;
  const Snapshot before = hardening::TakeSnapshot(clean.Join(database));
  ASSERT_EQ(testing::RunProcess({testing::InstallProgram("quillark-update", clean.path())}, "\n")
                .exit_status,
            0);
  const Snapshot after = hardening::TakeSnapshot(clean.Join(database));
  ASSERT_EQ(hardening::FilesLeft(clean), "(none)");

  struct Moment {
    const char* label;
    std::string shown;  // on the terminal when the kill is sent
  } moments[] = {{"at the question", "Do you wish to proceed?"},
                 // The hold keeps the run at the first progress of half the
                 // file or more, which the terminal shows before it holds.
                 {"halfway through Card", "Loading Card: 50% ("}};
  for (const Moment& moment : moments) {
    SCOPED_TRACE(moment.label);
    testing::TempFolder folder;
    release.LayOut(folder);
    testing::TempFolder gates;  // never opened: the held run stays held
    const std::string program = testing::InstallProgram("quillark-update", folder.path());
    {
      testing::TerminalProcess run({program}, "",
                                   {"QUILLARK_TEST_PROGRESS_HOLD=" + gates.Join("go-on"),
                                    "QUILLARK_TEST_PROGRESS_HOLD_TABLE=Card"});
      ASSERT_TRUE(run.WaitFor("Do you wish to proceed?", 10s)) << run.output();
      if (moment.shown != "Do you wish to proceed?") {
        run.Type("ok\n");
        ASSERT_TRUE(run.WaitFor(moment.shown, 60s)) << run.output();
      }
      run.Signal(SIGKILL);
      ASSERT_EQ(run.Finish(), 128 + SIGKILL) << run.output();
    }
    SCOPED_TRACE("files left " + hardening::FilesLeft(folder));

    ASSERT_EQ(hardening::IntegrityCheck(folder.Join(database)), "ok");
    const Snapshot now = hardening::TakeSnapshot(folder.Join(database));
    const Verdict verdict = release.Judge(now, before, after, folder);
    EXPECT_TRUE(verdict.ok()) << verdict.Describe();
    // Killed before its commit, the run stored nothing.
    EXPECT_EQ(hardening::FirstDifference(before, now), "");
    EXPECT_FALSE(verdict.any_gone());

    const testing::ProcessResult second = testing::RunProcess({program}, "\n");
    EXPECT_EQ(second.exit_status, 0) << second.out;
    EXPECT_EQ(hardening::FirstDifference(hardening::ExpectedAfterRerun(after, verdict),
                                         hardening::TakeSnapshot(folder.Join(database))),
              "");
    EXPECT_TRUE(folder.Exists(hardening::kGraphicDestination));
  }
}

// The real program on a small release, killed at every write, sync, unlink
// and rename it makes, one point a run, by the preloaded library: the run's
// whole effect on the database is one transaction, so after each kill the
// database is sound and holds either nothing of the run or all of it; no
// data file is gone before its rows are committed; and a second run ends
// as one uninterrupted run would (the corrective statements applied once
// more only when the first run had committed and deleted nothing), or,
// after a kill in the deletions, stops and changes nothing.
TEST(KillSweepTest, AKillAtEveryWriteSyncUnlinkAndRename) {
  if (testing::kUnderAddressSanitizer) {
    GTEST_SKIP() << "a preloaded library cannot come before the sanitizer's runtime";
  }
  const Release release(20);
  testing::TempFolder clean;
  release.LayOut(clean);
  const std::string database = hardening::kDatabaseName;
  const Snapshot before = hardening::TakeSnapshot(clean.Join(database));
  ASSERT_EQ(testing::RunProcess({testing::InstallProgram("quillark-update", clean.path())}, "\n")
                .exit_status,
            0);
  const Snapshot after = hardening::TakeSnapshot(clean.Join(database));

  constexpr int kMostCalls = 5000;
  int n = 1;
  for (; n < kMostCalls; ++n) {
    testing::TempFolder folder;
    release.LayOut(folder);
    const std::string program = testing::InstallProgram("quillark-update", folder.path());
    const testing::ProcessResult killed =
        testing::RunProcess({program}, "\n",
                            {std::string("LD_PRELOAD=") + QUILLARK_KILL_AT_CALL_LIBRARY,
                             "QUILLARK_KILL_AT_CALL=" + std::to_string(n)});
    if (killed.exit_status != 128 + SIGKILL) {
      EXPECT_EQ(killed.exit_status, 0) << killed.out << killed.err;
      break;
    }
    SCOPED_TRACE("killed at call " + std::to_string(n) + ", files left " +
                 hardening::FilesLeft(folder));

    ASSERT_EQ(hardening::IntegrityCheck(folder.Join(database)), "ok");
    const Snapshot now = hardening::TakeSnapshot(folder.Join(database));
    const Verdict verdict = release.Judge(now, before, after, folder);
    EXPECT_TRUE(verdict.ok()) << verdict.Describe();
    const bool nothing = hardening::FirstDifference(before, now).empty();
    EXPECT_TRUE(nothing || hardening::FirstDifference(after, now).empty())
        << "part of the run stored: " << hardening::FirstDifference(before, now);
    if (nothing) {
      EXPECT_EQ(hardening::FilesLeft(folder),
                "fdgoal.dat FDSeries.DAT FDSpell.dat fdcreature.dat FDCARD.DAT fd.gif");
    }

    // A kill in the deletions leaves the release stored and some of its
    // files: a second run stops at the first file gone and changes
    // nothing, those files included.
    const std::string left = hardening::FilesLeft(folder);
    const testing::ProcessResult second = testing::RunProcess({program}, "\n");
    EXPECT_EQ(second.exit_status, verdict.any_gone() ? 4 : 0) << second.out;
    EXPECT_EQ(hardening::FirstDifference(hardening::ExpectedAfterRerun(after, verdict),
                                         hardening::TakeSnapshot(folder.Join(database))),
              "");
    EXPECT_EQ(hardening::FilesLeft(folder), verdict.any_gone() ? left : "(none)");
    EXPECT_TRUE(folder.Exists(hardening::kGraphicDestination));
    if (HasFailure()) return;
  }
  EXPECT_LT(n, kMostCalls) << "the run never got through";
  std::printf("[ NOTE     ] killed at each of %d calls\n", n - 1);
}

}  // namespace
}  // namespace quillark
