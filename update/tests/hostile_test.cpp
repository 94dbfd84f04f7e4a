// Hostile surroundings: release files and the database replaced by FIFOs,
// symbolic-link loops and folders, a file where the series-image folder
// should be, a database another process holds locked, and a disk that fills
// during the load. Each ends with a clear outcome, never hangs, and loses
// nothing: the database stays sound and every data file whose rows are not
// all stored stays in place.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "base/error.h"
#include "testing/data_file_builder.h"
#include "testing/faulty_vfs.h"
#include "testing/messages.h"
#include "testing/test_support.h"
#include "update/run_update.h"
#include "update/tests/release_fixture.h"

namespace quillark {
namespace {

using testing::messages::kCannotOpen;
using testing::messages::kLoaded;

using hardening::Release;
using hardening::Snapshot;
using std::chrono::steady_clock;

using hardening::Scene;
using hardening::Watchdog;

using HostileTest = hardening::ReleaseSuite;

TEST_F(HostileTest, ReleaseFilesAndDatabaseThatAreNoOrdinaryFiles) {
  struct Case {
    const char* label;
    std::function<void(Scene&)> spoil;
    std::optional<RunOutcome> outcome;  // none: an unexpected error, of errno `error`
    const char* box;                    // the last box shown, after the question
    bool database_kept;                 // the database is still there to check
    int error = 0;
  } cases[] = {
      {"the Spell data file is a FIFO",
       [](Scene& s) {
         s.Remove("FDSpell.dat");
         s.MakeFifo("FDSpell.dat");
       },
       RunOutcome::kStopped, "Unable to find data file \"FDSpell.dat\"!", true},
      {"the Spell data file is a link to itself",
       [](Scene& s) {
         s.Remove("FDSpell.dat");
         s.Link("FDSpell.dat", "FDSpell.dat");
       },
       std::nullopt, nullptr, true, ELOOP},
      {"the Card data file is one of two links to each other",
       [](Scene& s) {
         s.Remove("FDCARD.DAT");
         s.Link("FDCARD.DAT", "loop.dat");
         s.Link("loop.dat", "FDCARD.DAT");
       },
       std::nullopt, nullptr, true, ELOOP},
      {"the database is a folder",
       [](Scene& s) {
         s.Remove(hardening::kDatabaseName);
         s.folder().MakeFolder(hardening::kDatabaseName);
       },
       RunOutcome::kStopped, kCannotOpen, false},
      {"the database is a FIFO",
       [](Scene& s) {
         s.Remove(hardening::kDatabaseName);
         s.MakeFifo(hardening::kDatabaseName);
       },
       RunOutcome::kStopped, kCannotOpen, false},
      {"the database is a link to itself",
       [](Scene& s) {
         s.Remove(hardening::kDatabaseName);
         s.Link(hardening::kDatabaseName, hardening::kDatabaseName);
       },
       std::nullopt, nullptr, false, ELOOP},
      {"only the compiled database, and it is a FIFO",
       [](Scene& s) {
         s.Remove(hardening::kDatabaseName);
         s.MakeFifo("Quillark.mde");
       },
       RunOutcome::kStopped, kCannotOpen, false},
      {"the series-image folder is a file",
       [](Scene& s) {
         ASSERT_EQ(::rmdir(s.Path(hardening::kSeriesFolder).c_str()), 0);
         s.folder().WriteFile(hardening::kSeriesFolder, "not a folder");
       },
       RunOutcome::kLoaded, kLoaded, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Scene scene(*release_);
    c.spoil(scene);
    if (HasFatalFailure()) return;

    EXPECT_EQ(scene.Run(), c.outcome) << scene.error();
    if (c.outcome) {
      EXPECT_EQ(scene.LastBox(), c.box);
    } else {
      ASSERT_TRUE(scene.thrown().has_value());
      EXPECT_TRUE(scene.thrown()->Is(ErrorSource::kFileSystem, c.error)) << scene.error();
      EXPECT_NE(scene.LastBox(), kCannotOpen);
    }
    // Whatever a run could not load is still there for the next one.
    if (c.outcome != RunOutcome::kLoaded) {
      for (const char* name : {"FDCARD.DAT", "fd.gif"}) {
        EXPECT_TRUE(scene.folder().Exists(name)) << name;
      }
    } else {
      EXPECT_TRUE(scene.folder().Exists(hardening::kGraphicName));
      EXPECT_EQ(scene.folder().ReadFile(hardening::kSeriesFolder), "not a folder");
    }
    if (c.database_kept) scene.ExpectNothingLost(*before_, *after_);
  }
}

// A second process holds the database with an exclusive transaction. The
// run gives up within a few seconds with the cannot-open message, changes
// nothing, and once the lock is gone a run loads the release.
TEST_F(HostileTest, ADatabaseLockedByAnotherProcess) {
  Scene scene(*release_);
  const std::string database = scene.Path(hardening::kDatabaseName);
  int locked[2], unlock[2];
  ASSERT_EQ(::pipe(locked), 0);
  ASSERT_EQ(::pipe(unlock), 0);
  const pid_t holder = ::fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    sqlite3* db = nullptr;
    const bool ok =
        sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
        sqlite3_exec(db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) == SQLITE_OK;
    char byte = ok ? 'L' : 'F';
    if (::write(locked[1], &byte, 1) != 1) _exit(2);
    if (::read(unlock[0], &byte, 1) < 0) _exit(2);
    sqlite3_close(db);
    _exit(ok ? 0 : 1);
  }
  char answer = 0;
  ASSERT_EQ(::read(locked[0], &answer, 1), 1);
  ASSERT_EQ(answer, 'L') << "the other process could not lock the database";

  const std::string untouched = scene.folder().ReadFile(hardening::kDatabaseName);
  const auto start = steady_clock::now();
  const std::optional<RunOutcome> outcome = scene.Run();
  const double waited = std::chrono::duration<double>(steady_clock::now() - start).count();

  ASSERT_EQ(::write(unlock[1], "x", 1), 1);
  int status = 0;
  ::waitpid(holder, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  for (int fd : {locked[0], locked[1], unlock[0], unlock[1]}) ::close(fd);

  EXPECT_EQ(outcome, RunOutcome::kStopped) << scene.error();
  EXPECT_EQ(scene.LastBox(), kCannotOpen);
  ASSERT_EQ(scene.desktop().explained().size(), 1u);
  EXPECT_NE(
      scene.desktop().explained()[0].find("another program has it open for reading or writing"),
      std::string::npos)
      << scene.desktop().explained()[0];
  EXPECT_LT(waited, 10.0);
  EXPECT_EQ(scene.folder().ReadFile(hardening::kDatabaseName), untouched);
  EXPECT_EQ(hardening::FilesLeft(scene.folder()),
            "fdgoal.dat FDSeries.DAT FDSpell.dat fdcreature.dat FDCARD.DAT fd.gif");

  EXPECT_EQ(scene.Run(), RunOutcome::kLoaded) << scene.error();
  EXPECT_EQ(hardening::FirstDifference(*after_, hardening::TakeSnapshot(database)), "");
}

// The disk fills once the Card file starts loading: from then on every
// write SQLite makes fails with its full error, as the default VFS reports
// a disk with no room left (the shim stands in for a small disk, which
// needs mount rights). The error ends the run through the unhandled-error
// report, nothing is lost or torn, the Card file stays, and once there is
// room again a second run completes the release.
TEST(HostileDiskTest, ADiskThatFillsDuringTheLoad) {
  // Fills the disk when the Card file is opened.
  class FillingDisk : public FileSystemWrapper {
   public:
    using FileSystemWrapper::FileSystemWrapper;
    std::unique_ptr<SequentialFile> OpenSequential(const std::string& path) override {
      if (path.size() >= 10 && path.compare(path.size() - 10, 10, "FDCARD.DAT") == 0) {
        testing::FaultyVfs::Install().FailCall(1, testing::kVfsWrite, true, SQLITE_FULL);
      }
      return target().OpenSequential(path);
    }
  };
  testing::FaultyVfs::Install();
  // Enough cards that the load must write before it commits.
  const Release release(20000);
  Scene clean(release);
  const std::string database = hardening::kDatabaseName;
  const Snapshot before = hardening::TakeSnapshot(clean.Path(database));
  ASSERT_EQ(clean.Run(), RunOutcome::kLoaded);
  const Snapshot after = hardening::TakeSnapshot(clean.Path(database));

  Scene scene(release);
  testing::ScriptedDesktop desktop;
  testing::FolderFileSystem real(scene.folder().path());
  FillingDisk files(real);
  Shell shell{desktop, files};
  std::optional<Error> error;
  {
    Watchdog watchdog(60);
    try {
      RunUpdate(shell);
    } catch (const Error& e) {
      error = e;
    }
  }
  testing::FaultyVfs::Install().Disarm();
  ASSERT_TRUE(testing::FaultyVfs::Install().injected()) << "the disk never filled";

  ASSERT_TRUE(error.has_value()) << "the run went on with a full disk";
  EXPECT_TRUE(error->Is(ErrorSource::kEngine, SQLITE_FULL)) << error->description();
  EXPECT_NE(error->description().find("database or disk is full"), std::string::npos)
      << error->description();
  EXPECT_TRUE(scene.folder().Exists("FDCARD.DAT"));
  const hardening::Verdict verdict = scene.ExpectNothingLost(before, after);
  EXPECT_FALSE(verdict.stored.at("Card file"));

  EXPECT_EQ(scene.Run(), RunOutcome::kLoaded) << scene.error();
  EXPECT_EQ(hardening::FirstDifference(hardening::ExpectedAfterRerun(after, verdict),
                                       hardening::TakeSnapshot(scene.Path(database))),
            "");
}

// The real program under a file-size limit a little above the database's
// size: the kernel refuses SQLite's writes past it while the Card file
// loads. The refusal ends the run through the unhandled-error report, the
// Card file stays, nothing is lost or torn, and without the limit a second
// run completes the release.
TEST(HostileLimitTest, AFileSizeLimitReachedDuringTheLoad) {
  const Release release(20000);
  testing::TempFolder clean;
  release.LayOut(clean);
  const std::string database = hardening::kDatabaseName;
  const Snapshot before = hardening::TakeSnapshot(clean.Join(database));
  const std::string program = testing::InstallProgram("quillark-update", clean.path());
  ASSERT_EQ(testing::RunProcess({program}, "\n").exit_status, 0);
  const Snapshot after = hardening::TakeSnapshot(clean.Join(database));

  testing::TempFolder folder;
  release.LayOut(folder);
  const std::string copy = testing::InstallProgram("quillark-update", folder.path());
  struct stat st;
  ASSERT_EQ(::stat(folder.Join(database).c_str(), &st), 0);
  const rlim_t limit = static_cast<rlim_t>(st.st_size) + 256 * 1024;

  rlimit old_limit;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  ASSERT_TRUE(old_limit.rlim_max == RLIM_INFINITY || old_limit.rlim_max > limit);
  // The child inherits both; this process writes no file meanwhile.
  const auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
  rlimit small = old_limit;
  small.rlim_cur = limit;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const testing::ProcessResult limited = testing::RunProcess({copy}, "\n");
  ::setrlimit(RLIMIT_FSIZE, &old_limit);
  ::signal(SIGXFSZ, old_handler);

  EXPECT_EQ(limited.exit_status, 1) << limited.out << limited.err;
  // SQLite's number, said to be SQLite's: 13 is SQLITE_FULL here, not EACCES.
  const size_t report = limited.out.find("Unexpected error ");
  ASSERT_NE(report, std::string::npos) << limited.out;
  EXPECT_NE(limited.out.find(" (SQLite):", report), std::string::npos) << limited.out;
  EXPECT_TRUE(folder.Exists("FDCARD.DAT"));
  ASSERT_EQ(hardening::IntegrityCheck(folder.Join(database)), "ok");
  const hardening::Verdict verdict =
      release.Judge(hardening::TakeSnapshot(folder.Join(database)), before, after, folder);
  EXPECT_TRUE(verdict.ok()) << verdict.Describe();
  EXPECT_FALSE(verdict.stored.at("Card file"));

  const testing::ProcessResult second = testing::RunProcess({copy}, "\n");
  EXPECT_EQ(second.exit_status, 0) << second.out;
  EXPECT_EQ(hardening::FirstDifference(hardening::ExpectedAfterRerun(after, verdict),
                                       hardening::TakeSnapshot(folder.Join(database))),
            "");
}

// A Card file whose rows each have a different set of values refused (text
// in a number field): each set of fields written is a statement of its
// own, and memory must not grow with them. The real program loads 65,536
// such rows within the memory of any other run.
TEST(HostileMemoryTest, RowsRefusingADifferentSetOfFieldsEach) {
  if (testing::kUnderAddressSanitizer) {
    GTEST_SKIP() << "the sanitizer's own memory would be measured; runs in the plain build";
  }
  constexpr int kExtraFields = 16;
  const Release release(0);
  testing::TempFolder folder;
  release.LayOut(folder);
  std::string add_fields;
  std::vector<std::string> columns = {"Series", "Title"};
  for (int j = 0; j < kExtraFields; ++j) {
    columns.push_back("Extra" + std::to_string(j));
    add_fields += "ALTER TABLE Card ADD COLUMN " + columns.back() + " LONG;";
  }
  testing::ExecSql(folder.Join(hardening::kDatabaseName), add_fields);
  testing::DataFile card;
  card.Columns(columns);
  for (int row = 0; row < (1 << kExtraFields); ++row) {
    card.Value(testing::Text("FD")).Value(testing::Text("Card " + std::to_string(row)));
    for (int j = 0; j < kExtraFields; ++j) {
      card.Value((row >> j & 1) ? testing::Text("refused") : testing::Int32(j));
    }
  }
  folder.WriteFile("FDCARD.DAT", card.bytes());

  const std::string program = testing::InstallProgram("quillark-update", folder.path());
  const testing::ProcessResult run = testing::RunProcess({program}, "\n");
  EXPECT_EQ(run.exit_status, 0) << run.out << run.err;
  EXPECT_LT(run.max_rss_kb, 32 * 1024);
  std::printf("[ NOTE     ] peak memory %ld kB\n", run.max_rss_kb);
  EXPECT_EQ(testing::QueryValue(folder.Join(hardening::kDatabaseName),
                                "SELECT count(*) FROM Card WHERE Series = 'FD' AND Extra15 = 15"),
            std::to_string(1 << (kExtraFields - 1)));
}

}  // namespace
}  // namespace quillark
