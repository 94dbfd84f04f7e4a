// The run as one write transaction, with other programs at the database and
// the release files changing under it: a second updater started at once,
// another program reading or trying to write at every table, release files
// that cannot be deleted or change while they load. Whatever happens, the
// corrections apply once, nothing is reported as done that was not, and no
// state is left that a second run cannot complete.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/error.h"
#include "testing/file_bytes.h"
#include "testing/messages.h"
#include "testing/test_support.h"
#include "update/run_update.h"
#include "update/tests/release_fixture.h"

namespace quillark {
namespace {

using testing::messages::kCannotOpen;

using hardening::Release;
using hardening::Scene;
using hardening::Snapshot;

constexpr const char* kWholeRelease =
    "fdgoal.dat FDSeries.DAT FDSpell.dat fdcreature.dat FDCARD.DAT fd.gif";

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Another program's connection to the database, with no busy wait of its
// own unless asked.
class OtherProgram {
 public:
  explicit OtherProgram(const std::string& path) {
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
      throw std::runtime_error("cannot open " + path);
    }
  }
  ~OtherProgram() { sqlite3_close(db_); }
  OtherProgram(const OtherProgram&) = delete;
  OtherProgram& operator=(const OtherProgram&) = delete;

  // The result code of `sql`.
  int Exec(const std::string& sql) {
    return sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr);
  }
  // Starts reading and keeps its read transaction (and SQLite's shared lock)
  // until `StopReading`.
  void StartReading() {
    if (Exec("BEGIN; SELECT count(*) FROM Card;") != SQLITE_OK) {
      throw std::runtime_error(std::string("cannot start reading: ") + sqlite3_errmsg(db_));
    }
  }
  void StopReading() { Exec("COMMIT"); }
  // Whether it could take the write lock at once (it gives it back).
  bool CanWrite() {
    const int code = Exec("BEGIN IMMEDIATE");
    if (code == SQLITE_OK) Exec("ROLLBACK");
    return code == SQLITE_OK;
  }

 private:
  sqlite3* db_ = nullptr;
};

using TransactionTest = hardening::ReleaseSuite;

// A desktop that holds its run when the run sets the busy pointer (the
// database open, its lock taken) until the test lets it go on.
class HeldWhenBusy : public testing::ScriptedDesktop {
 public:
  void SetPointer(PointerShape shape) override {
    ScriptedDesktop::SetPointer(shape);
    if (shape != PointerShape::kBusy) return;
    std::unique_lock<std::mutex> lock(mutex_);
    held_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return released_; });
  }
  void WaitUntilHeld() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return held_; });
  }
  void Release() {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool held_ = false;
  bool released_ = false;
};

// Two updaters started at once in one folder (a double-click twice): while
// the first runs, the second shows no box, gives the reason and changes
// nothing; the first then loads the
// release, so the Card renumbering and the corrective statements happen
// exactly once.
TEST_F(TransactionTest, TwoUpdatersStartedAtOnce) {
  Scene scene(*release_);
  HeldWhenBusy first_desktop;
  testing::FolderFileSystem first_files(scene.folder().path());
  std::optional<RunOutcome> first;
  std::thread first_run([&] {
    Shell shell{first_desktop, first_files};
    first = RunUpdate(shell);
  });
  first_desktop.WaitUntilHeld();

  EXPECT_EQ(scene.Run(), RunOutcome::kStopped) << scene.error();
  // No box: the first updater's question is the one on the screen.
  EXPECT_TRUE(scene.desktop().shown().empty());
  EXPECT_EQ(
      scene.desktop().explained(),
      std::vector<std::string>{"another Quillark Update is running in " + scene.folder().path()});

  first_desktop.Release();
  first_run.join();
  EXPECT_EQ(first, RunOutcome::kLoaded);
  EXPECT_EQ(DifferenceFromAfter(scene), "");
}

// Calls `at_table` with the table's name when the run looks for the table's
// data file, just before the loader opens the table.
class AtEachTable : public testing::FolderFileSystem {
 public:
  AtEachTable(const std::string& folder, std::function<void(const std::string&)> at_table)
      : FolderFileSystem(folder), at_table_(std::move(at_table)) {}
  bool IsOrdinaryFile(const std::string& path) override {
    for (const char* table : {"Goal", "Series", "Spell", "Creature", "Card"}) {
      if (EndsWith(Lower(path), Lower(std::string("/FD") + table + ".dat"))) {
        at_table_(table);
      }
    }
    return FolderFileSystem::IsOrdinaryFile(path);
  }

 private:
  std::function<void(const std::string&)> at_table_;
};

// Puts the scene's database in WAL mode or leaves its rollback journal.
void UseJournal(const Scene& scene, bool wal) {
  if (wal) testing::ExecSql(scene.Database(), "PRAGMA journal_mode = WAL");
}

class JournalTest : public TransactionTest, public ::testing::WithParamInterface<bool> {};

// Another program reading or writing when the run opens the database: the
// cannot-open message within the busy wait, nothing changed, every file
// kept. In WAL mode a reader is no obstacle: the run loads beside it.
TEST_P(JournalTest, AnotherProgramAtTheOpening) {
  const bool wal = GetParam();
  for (const bool writer : {false, true}) {
    SCOPED_TRACE(writer ? "a writer" : "a reader");
    Scene scene(*release_);
    UseJournal(scene, wal);
    std::optional<RunOutcome> outcome;
    {
      OtherProgram other(scene.Database());
      if (writer) {
        ASSERT_EQ(other.Exec("BEGIN IMMEDIATE"), SQLITE_OK);
      } else {
        other.StartReading();
      }
      outcome = scene.Run();
      other.Exec(writer ? "ROLLBACK" : "COMMIT");
    }
    if (wal && !writer) {
      EXPECT_EQ(outcome, RunOutcome::kLoaded) << scene.error();
      EXPECT_EQ(DifferenceFromAfter(scene), "");
      continue;
    }
    EXPECT_EQ(outcome, RunOutcome::kStopped) << scene.error();
    EXPECT_EQ(scene.LastBox(), kCannotOpen);
    EXPECT_EQ(hardening::FilesLeft(scene.folder()), kWholeRelease);
    EXPECT_EQ(DifferenceFromBefore(scene), "");
  }
}

// Another program tries to start reading, and to write, as each table is
// opened, and keeps trying throughout the run: the run holds the database
// from its opening, so no other program writes, and with a rollback
// journal none reads either until the run has committed; in WAL mode
// every read succeeds. The run loads the release untroubled, its commit
// waiting for no one.
TEST_P(JournalTest, NoOtherProgramStandsInTheRunsWay) {
  const bool wal = GetParam();
  Scene scene(*release_);
  UseJournal(scene, wal);
  OtherProgram other(scene.Database());
  std::vector<std::string> written, read;
  AtEachTable files(scene.folder().path(), [&](const std::string& table) {
    if (other.CanWrite()) written.push_back(table);
    if (other.Exec("BEGIN; SELECT count(*) FROM Card; COMMIT;") == SQLITE_OK) {
      read.push_back(table);
    } else {
      other.Exec("ROLLBACK");
    }
  });
  // A reader trying all the time, the final commit included.
  std::atomic<bool> done = false;
  std::thread reader([&] {
    OtherProgram eager(scene.Database());
    while (!done) {
      if (eager.Exec("BEGIN; SELECT count(*) FROM Goal; COMMIT;") != SQLITE_OK) {
        eager.Exec("ROLLBACK");
      }
    }
  });
  testing::ScriptedDesktop desktop;
  const auto start = std::chrono::steady_clock::now();
  const std::optional<RunOutcome> outcome = scene.Run(desktop, files);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  done = true;
  reader.join();
  EXPECT_EQ(outcome, RunOutcome::kLoaded) << scene.error();
  EXPECT_TRUE(written.empty());
  const std::vector<std::string> every_table = {"Goal", "Series", "Spell", "Creature", "Card"};
  EXPECT_EQ(read, wal ? every_table : std::vector<std::string>());
  EXPECT_LT(seconds, 2.5) << "the run waited for a reader";
  EXPECT_EQ(DifferenceFromAfter(scene), "");
}

INSTANTIATE_TEST_SUITE_P(Journal, JournalTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param) {
                           return std::string(param.param ? "wal" : "rollback");
                         });

// The Series data file cannot be deleted (held open by a scanner, say):
// the run ends with an unexpected error naming it and the files left,
// after the commit, the graphic move and the deletion of the files after it
// in the load order; Goal's file stays with it. A second run stops at the
// first file gone and changes nothing: the release is stored once.
TEST_F(TransactionTest, AnUndeletableDataFileStrandsNothing) {
  class Undeletable : public testing::FolderFileSystem {
   public:
    using FolderFileSystem::FolderFileSystem;
    void DeleteFile(const std::string& path) override {
      if (EndsWith(path, "FDSeries.DAT")) {
        errno = EPERM;
        throw Error::FromErrno("Cannot delete", path);
      }
      FolderFileSystem::DeleteFile(path);
    }
  };
  Scene scene(*release_);
  Undeletable files(scene.folder().path());
  testing::ScriptedDesktop desktop;
  EXPECT_EQ(scene.Run(desktop, files), std::nullopt);
  EXPECT_NE(scene.error().find("The release is stored in the database, but these release files "
                               "are left: fdgoal.dat, FDSeries.DAT. Cannot delete"),
            std::string::npos)
      << scene.error();
  EXPECT_TRUE(desktop.shown().size() == 1);  // the question only: no success
  EXPECT_EQ(hardening::FilesLeft(scene.folder()), "fdgoal.dat FDSeries.DAT");
  EXPECT_TRUE(scene.folder().Exists(hardening::kGraphicDestination));
  EXPECT_EQ(DifferenceFromAfter(scene), "");
  const hardening::Verdict verdict = scene.ExpectNothingLost(*before_, *after_);

  EXPECT_EQ(scene.Run(), RunOutcome::kStopped) << scene.error();
  EXPECT_EQ(scene.LastBox(), testing::messages::MissingFile("FDSpell.dat"));
  EXPECT_EQ(hardening::FilesLeft(scene.folder()), "fdgoal.dat FDSeries.DAT");
  EXPECT_EQ(DifferenceFromAfter(scene), "");
  EXPECT_EQ(hardening::FirstDifference(hardening::ExpectedAfterRerun(*after_, verdict),
                                       hardening::TakeSnapshot(scene.Database())),
            "");
}

// The release folder cannot be synced after the first deletion (Card's), or
// after the last: the run ends with an unexpected error, never the success
// box, saying what is stored and which files are left; no file is deleted
// after a sync that failed. A second run changes nothing.
TEST_F(TransactionTest, AFolderThatCannotBeSyncedEndsTheRunAfterTheCommit) {
  class Unsyncable : public testing::FolderFileSystem {
   public:
    Unsyncable(const std::string& folder, int failing)
        : FolderFileSystem(folder), failing_(failing) {}
    void SyncFolder(const std::string& folder) override {
      if (++syncs_ >= failing_) {
        errno = EIO;
        throw Error::FromErrno("Cannot sync the folder", folder);
      }
      FolderFileSystem::SyncFolder(folder);
    }

   private:
    int failing_;
    int syncs_ = 0;
  };
  struct Case {
    int failing_sync;
    const char* says;
    const char* left;
  };
  for (const Case& c : {
           Case{1,
                "The release is stored in the database, but these release files are left: "
                "fdgoal.dat, FDSeries.DAT, FDSpell.dat, fdcreature.dat. Cannot sync the folder",
                "fdgoal.dat FDSeries.DAT FDSpell.dat fdcreature.dat"},
           Case{2,
                "The release is stored in the database and its files are deleted, but a power "
                "cut may bring some of them back. Cannot sync the folder",
                "(none)"},
       }) {
    SCOPED_TRACE(c.failing_sync);
    Scene scene(*release_);
    Unsyncable files(scene.folder().path(), c.failing_sync);
    testing::ScriptedDesktop desktop;
    EXPECT_EQ(scene.Run(desktop, files), std::nullopt);
    EXPECT_NE(scene.error().find(c.says), std::string::npos) << scene.error();
    EXPECT_TRUE(desktop.shown().size() == 1);  // the question only: no success
    EXPECT_EQ(hardening::FilesLeft(scene.folder()), c.left);
    EXPECT_EQ(DifferenceFromAfter(scene), "");
    EXPECT_EQ(scene.Run(), RunOutcome::kStopped) << scene.error();
    EXPECT_EQ(DifferenceFromAfter(scene), "");
  }
}

// The Card data file changes once the loader has read it to its end: it
// was still being copied (it grows), it was replaced by another file, it
// was rewritten in place with its size kept (as `cp -p` of another copy
// does). It is kept with every file
// before it, the run ends with an unexpected error naming it, and a second
// run takes the file as it is now: one that ends inside a value is refused
// as incomplete, and kept again.
struct Change {
  const char* label;
  std::function<void(const std::string& path)> apply;
  bool now_incomplete = false;
};

const Change kChanges[] = {
    {"StillBeingCopied",
     [](const std::string& path) {
       // The start of a text whose bytes have not arrived yet.
       std::FILE* file = std::fopen(path.c_str(), "ab");
       std::fwrite(
           "\x08\x00\x10\x00"
           "ab",
           1, 6, file);
       std::fclose(file);
     },
     true},
    {"RewrittenInPlace",
     [](const std::string& path) {
       const std::string bytes = testing::ReadFileBytes(path);
       std::FILE* file = std::fopen(path.c_str(), "r+b");
       std::fwrite(bytes.data(), 1, bytes.size(), file);
       std::fclose(file);
       // The copy's own time, as `cp -p` and `rsync -t` give it.
       const struct timespec times[2] = {{978307200, 0}, {978307200, 0}};
       ::utimensat(AT_FDCWD, path.c_str(), times, 0);
     }},
    {"Replaced",
     [](const std::string& path) {
       const std::string bytes = testing::ReadFileBytes(path);
       const std::string other = path + ".new";
       std::FILE* file = std::fopen(other.c_str(), "wb");
       std::fwrite(bytes.data(), 1, bytes.size(), file);
       std::fclose(file);
       std::rename(other.c_str(), path.c_str());
     }},
};

class ChangedFileTest : public TransactionTest, public ::testing::WithParamInterface<Change> {};

TEST_P(ChangedFileTest, IsKeptAndLoadedAgain) {
  // Applies the change when the loader's read of the Card file meets its end.
  class ChangingCard : public testing::FolderFileSystem {
   public:
    ChangingCard(const std::string& folder, const Change& change)
        : FolderFileSystem(folder), change_(change) {}
    std::unique_ptr<SequentialFile> OpenSequential(const std::string& path) override {
      std::unique_ptr<SequentialFile> file = FolderFileSystem::OpenSequential(path);
      if (!EndsWith(path, "FDCARD.DAT")) return file;
      return std::make_unique<ChangedAtEnd>(std::move(file), path, change_);
    }

   private:
    class ChangedAtEnd : public SequentialFile {
     public:
      ChangedAtEnd(std::unique_ptr<SequentialFile> file, std::string path, const Change& change)
          : file_(std::move(file)), path_(std::move(path)), change_(change) {}
      FileIdentity Identity() override { return file_->Identity(); }
      uint64_t Size() const override { return file_->Size(); }
      size_t Read(char* buffer, size_t n) override {
        const size_t got = file_->Read(buffer, n);
        if (got == 0 && !changed_) {
          changed_ = true;
          change_.apply(path_);
        }
        return got;
      }

     private:
      std::unique_ptr<SequentialFile> file_;
      std::string path_;
      const Change& change_;
      bool changed_ = false;
    };
    const Change& change_;
  };

  Scene scene(*release_);
  ChangingCard files(scene.folder().path(), GetParam());
  testing::ScriptedDesktop desktop;
  EXPECT_EQ(scene.Run(desktop, files), std::nullopt);
  ASSERT_TRUE(scene.thrown().has_value());
  EXPECT_EQ(scene.thrown()->number(), error_number::kFileChanged) << scene.error();
  EXPECT_NE(scene.error().find("FDCARD.DAT"), std::string::npos) << scene.error();
  EXPECT_EQ(hardening::FilesLeft(scene.folder()),
            "fdgoal.dat FDSeries.DAT FDSpell.dat fdcreature.dat FDCARD.DAT fd.gif");
  const hardening::Verdict verdict = scene.ExpectNothingLost(*before_, *after_);

  if (GetParam().now_incomplete) {
    EXPECT_EQ(scene.Run(), std::nullopt);
    ASSERT_TRUE(scene.thrown().has_value());
    EXPECT_EQ(scene.thrown()->number(), error_number::kIncompleteFile) << scene.error();
    EXPECT_EQ(hardening::FilesLeft(scene.folder()),
              "fdgoal.dat FDSeries.DAT FDSpell.dat fdcreature.dat FDCARD.DAT fd.gif");
    return;
  }
  EXPECT_EQ(scene.Run(), RunOutcome::kLoaded) << scene.error();
  EXPECT_EQ(hardening::FilesLeft(scene.folder()), "(none)");
  EXPECT_EQ(hardening::FirstDifference(hardening::ExpectedAfterRerun(*after_, verdict),
                                       hardening::TakeSnapshot(scene.Database())),
            "");
}

INSTANTIATE_TEST_SUITE_P(Card, ChangedFileTest, ::testing::ValuesIn(kChanges),
                         [](const ::testing::TestParamInfo<Change>& param) {
                           return std::string(param.param.label);
                         });

// Whenever a box appears, the run holds no transaction (after a success it
// has committed, after a stop rolled back): another program could take the
// write lock at that moment, and no box waits with the database locked.
TEST_F(TransactionTest, EveryBoxComesWithNoTransactionHeld) {
  class CheckingDesktop : public testing::ScriptedDesktop {
   public:
    explicit CheckingDesktop(std::string database) : database_(std::move(database)) {}
    bool ShowMessage(const std::string& text, const std::string& title, Buttons buttons) override {
      OtherProgram other(database_);
      if (!other.CanWrite()) uncommitted_.push_back(text);
      return ScriptedDesktop::ShowMessage(text, title, buttons);
    }
    std::vector<std::string> uncommitted_;

   private:
    std::string database_;
  };
  struct Case {
    const char* label;
    std::function<void(Scene&)> spoil;
    std::string last_box;
  } cases[] = {
      {"a whole release", [](Scene&) {}, "Series Successfully Loaded!"},
      {"the Spell file missing", [](Scene& s) { s.Remove("FDSpell.dat"); },
       testing::messages::MissingFile("FDSpell.dat")},
      {"the Creature table missing",
       [](Scene& s) { testing::ExecSql(s.Database(), "DROP TABLE Creature"); },
       testing::messages::kConfigurationProblem},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Scene scene(*release_);
    c.spoil(scene);
    CheckingDesktop desktop(scene.Database());
    testing::FolderFileSystem files(scene.folder().path());
    scene.Run(desktop, files);
    ASSERT_FALSE(desktop.shown().empty());
    EXPECT_EQ(desktop.shown().back().text, c.last_box) << scene.error();
    // The question comes before the database opens.
    EXPECT_TRUE(desktop.uncommitted_.empty()) << desktop.uncommitted_.front();
  }
}

}  // namespace
}  // namespace quillark
