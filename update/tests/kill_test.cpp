// The real program, killed with SIGKILL while it loads a large release, at
// moments spread over the time one whole run takes. After each kill the
// database is sound and nothing is lost, and a second run completes the
// release: every table then equals the outcome of one uninterrupted run,
// but for Goal's SortOrder, which each run shifts again.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "testing/subprocess.h"
#include "testing/test_support.h"
#include "update/tests/release_fixture.h"

namespace quillark {
namespace {

using hardening::Release;
using hardening::Snapshot;
using hardening::Verdict;
using std::chrono::steady_clock;

constexpr int kFifthDawnCards = 200000;
constexpr int kMoments = 8;

// The updater started in `folder` as a user starts it there, with OK typed
// at its question and its boxes going nowhere.
class RunningUpdater {
 public:
  explicit RunningUpdater(const std::string& program) {
    int input[2];
    if (::pipe2(input, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    // The console desktop, whatever this machine's display.
    process_ = std::make_unique<testing::Subprocess>(
        std::vector<std::string>{program}, testing::ChildEnvironment(),
        testing::Subprocess::Streams{input[0], testing::Subprocess::kNull,
                                     testing::Subprocess::kNull});
    ::close(input[0]);
    if (::write(input[1], "\n", 1) != 1) throw std::runtime_error("cannot answer the question");
    ::close(input[1]);
  }

  void Kill() { process_->Signal(SIGKILL); }

  // Waits for the end; the exit status, or 128 + the signal that ended it.
  int Wait() { return process_->Wait().exit_status; }

 private:
  std::unique_ptr<testing::Subprocess> process_;
};

TEST(KillTest, AKilledRunLosesNothingAndASecondRunCompletesTheRelease) {
  if (testing::kUnderAddressSanitizer) GTEST_SKIP() << "timing-bound; runs in the plain build";
  const Release release(kFifthDawnCards);

  testing::TempFolder clean;
  release.LayOut(clean);
  const std::string database = hardening::kDatabaseName;
  const Snapshot before = hardening::TakeSnapshot(clean.Join(database));
  const auto start = steady_clock::now();
  RunningUpdater whole(testing::InstallProgram("quillark-update", clean.path()));
  ASSERT_EQ(whole.Wait(), 0);
  const auto run_time = steady_clock::now() - start;
  const Snapshot after = hardening::TakeSnapshot(clean.Join(database));
  ASSERT_EQ(hardening::FilesLeft(clean), "(none)");

  int killed = 0;
  for (int i = 0; i < kMoments; ++i) {
    const auto moment = run_time * (i + 0.5) / kMoments;
    testing::TempFolder folder;
    release.LayOut(folder);
    const std::string program = testing::InstallProgram("quillark-update", folder.path());
    RunningUpdater updater(program);
    std::this_thread::sleep_for(moment);
    updater.Kill();
    const int status = updater.Wait();
    if (status == 128 + SIGKILL) ++killed;
    SCOPED_TRACE("killed after " + std::to_string(std::chrono::duration<double>(moment).count()) +
                 " s (status " + std::to_string(status) + "), files left " +
                 hardening::FilesLeft(folder));

    ASSERT_EQ(hardening::IntegrityCheck(folder.Join(database)), "ok");
    const Snapshot now = hardening::TakeSnapshot(folder.Join(database));
    const Verdict verdict = release.Judge(now, before, after, folder);
    EXPECT_TRUE(verdict.ok()) << verdict.Describe();
    // The whole run is one transaction: none of it is stored, or all of it.
    EXPECT_TRUE(hardening::FirstDifference(before, now).empty() ||
                hardening::FirstDifference(after, now).empty())
        << "part of the run stored: " << hardening::FirstDifference(before, now);

    const testing::ProcessResult second = testing::RunProcess({program}, "\n");
    // Once a data file is gone the first run had committed the release,
    // and the second stops at the first missing file, changing nothing.
    EXPECT_EQ(second.exit_status, verdict.any_gone() ? 4 : 0) << second.out;
    EXPECT_EQ(hardening::FirstDifference(hardening::ExpectedAfterRerun(after, verdict),
                                         hardening::TakeSnapshot(folder.Join(database))),
              "");
    if (second.exit_status == 0) {
      EXPECT_TRUE(folder.Exists(hardening::kGraphicDestination));
    }
  }
  // Most moments must fall inside the run for the test to mean anything.
  EXPECT_GE(killed, kMoments / 2);
  std::printf("[ NOTE     ] one run %.2f s; %d of %d runs killed\n",
              std::chrono::duration<double>(run_time).count(), killed, kMoments);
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
