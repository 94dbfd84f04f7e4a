// Every way a run can stop before its commit, in process on the real file
// system and a real SQLite file, in both journal modes: each leaves the
// database as it was (byte for byte with a rollback journal; the same
// records in WAL mode) and every release file in place, and tells it with
// its own box, reason line and exit status.
#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/letter_case.h"
#include "datafiles/table_loader.h"
#include "testing/data_file_builder.h"
#include "testing/faulty_vfs.h"
#include "testing/messages.h"
#include "testing/test_support.h"
#include "update/interruption.h"
#include "update/outcome.h"
#include "update/tests/release_fixture.h"

namespace quillark {
namespace {

using hardening::Release;
using testing::messages::kConfigurationProblem;
using testing::messages::kNothingChanged;
using testing::messages::MissingFile;

constexpr const char* kWholeRelease =
    "fdgoal.dat FDSeries.DAT FDSpell.dat fdcreature.dat FDCARD.DAT fd.gif";

// The release's data files as the folder spells them, by table.
const char* FileOf(const std::string& table) {
  for (size_t i = 0; i < std::size(hardening::kDataFiles); ++i) {
    if (TableKinds()[i].name == table) return hardening::kDataFiles[i];
  }
  return nullptr;
}

// The schema and every record of the database at `path`, as text.
std::string Contents(const std::string& path) {
  std::string contents;
  for (const auto& row : testing::QueryRows(
           path, "SELECT name, sql FROM sqlite_schema WHERE type = 'table' ORDER BY name")) {
    contents += row.at(1) + "\n" + testing::RecordsOf(path, row.at(0)) + "\n";
  }
  return contents;
}

// What a stop looks like from outside.
struct Told {
  Told(int status_, std::optional<std::string> box_, std::string title_,
       std::vector<std::string> reason_, bool reason_ends_so_ = true)
      : status(status_),
        box(std::move(box_)),
        title(std::move(title_)),
        reason(std::move(reason_)),
        reason_ends_so(reason_ends_so_) {}
  int status;
  std::optional<std::string> box;   // the start of the last box's text; nothing: the question only
  std::string title;                // of that box
  std::vector<std::string> reason;  // pieces of the last reason line
  bool reason_ends_so;              // the reason line ends with kNothingChanged
};

using Spoil = std::function<void(const testing::TempFolder&)>;
using Files = std::function<std::unique_ptr<FileSystem>(FileSystem& real)>;

struct Stop {
  Stop(std::string label_, Spoil spoil_, Told told_, Files files_ = nullptr,
       std::function<void()> arm_ = nullptr, std::function<void()> after_ = nullptr)
      : label(std::move(label_)),
        spoil(std::move(spoil_)),
        told(std::move(told_)),
        files(std::move(files_)),
        arm(std::move(arm_)),
        after(std::move(after_)) {}
  std::string label;
  Spoil spoil;  // before the run
  Told told;
  Files files;                // the run's own file system over the real one (nothing: the real one)
  std::function<void()> arm;  // just before the run (the faulty VFS)
  std::function<void()> after;
};

// A file system whose look-up of `file` (letter case aside) fails with
// `error`, as a failing disk or network folder does.
class FailingLookUp : public FileSystemWrapper {
 public:
  FailingLookUp(FileSystem& target, std::string file, int error)
      : FileSystemWrapper(target), file_(std::move(file)), error_(error) {}
  std::vector<std::string> MatchingEntries(const std::string& folder,
                                           const std::string& name) override {
    if (EqualsIgnoringCase(name, file_)) {
      errno = error_;
      throw Error::FromErrno("Cannot look for", folder + "/" + name);
    }
    return FileSystemWrapper::MatchingEntries(folder, name);
  }

 private:
  std::string file_;
  int error_;
};

// A file system that raises `signal_number` when the run looks for
// `file`: a Ctrl-C or a kill in the middle of the load.
class SignalAtLookUp : public FileSystemWrapper {
 public:
  SignalAtLookUp(FileSystem& target, std::string file, int signal_number)
      : FileSystemWrapper(target), file_(std::move(file)), signal_(signal_number) {}
  std::vector<std::string> MatchingEntries(const std::string& folder,
                                           const std::string& name) override {
    if (EqualsIgnoringCase(name, file_)) std::raise(signal_);
    return FileSystemWrapper::MatchingEntries(folder, name);
  }

 private:
  std::string file_;
  int signal_;
};

std::vector<Stop> Stops(bool wal) {
  std::vector<Stop> stops;
  const auto sql = [](std::string statements) {
    return [statements](const testing::TempFolder& folder) {
      testing::ExecSql(folder.Join(hardening::kDatabaseName), statements);
    };
  };
  // The configuration problem of each table but Goal's, whose table the
  // run does without.
  stops.push_back({"no Card table",
                   sql("DROP TABLE Card"),
                   {4, kConfigurationProblem, TitleForTable("Card"), {"no table 'Card'"}}});
  stops.push_back({"Card without its primary key",
                   sql("DROP TABLE Card; CREATE TABLE Card (Series TEXT, Title TEXT);"),
                   {4,
                    kConfigurationProblem,
                    TitleForTable("Card"),
                    {"'PrimaryKey' is not an index in table Card"}}});
  for (const char* table : {"Series", "Spell", "Creature"}) {
    stops.push_back({std::string("no ") + table + " table",
                     sql(std::string("DROP TABLE ") + table),
                     {4, kConfigurationProblem, TitleForTable(table), {table}}});
  }
  // Each missing and each empty data file.
  for (const TableKind& kind : TableKinds()) {
    const std::string file = FileOf(kind.name);
    const std::string name = DataFileName("FD", kind);
    stops.push_back(
        {name + " missing",
         [file](const testing::TempFolder& folder) { std::filesystem::remove(folder.Join(file)); },
         {4,
          MissingFile(name),
          kWindowTitle,
          {"no data file at ", "/" + name,
           " (no ordinary file of that name): the release files must lie in the "
           "Quillark folder, beside Quillark.mdb."}}});
    stops.push_back(
        {name + " empty",
         [file, kind](const testing::TempFolder& folder) {
           folder.WriteFile(file, testing::DataFile().Columns({kind.key_fields[0]}).bytes());
         },
         {4, std::nullopt, kWindowTitle, {name + " holds no record, so the update stops there."}}});
  }
  // A damaged record, and a record the database refuses, in the middle of
  // the Card file: unexpected errors.
  stops.push_back(
      {"a damaged Card record",
       [](const testing::TempFolder& folder) {
         folder.WriteFile("FDCARD.DAT",
                          testing::DataFile()
                              .Columns({"Series", "Title"})
                              .Row({testing::Text("FD"), testing::Text("Fist of Suns")})
                              .Raw(std::string("\x63\x00", 2))
                              .bytes());
       },
       {1, "Unexpected error 321 (updater):\r\n", kWindowTitle, {"unknown type code 99"}}});
  stops.push_back({"a Card record the database refuses",
                   sql("CREATE TRIGGER Refuse BEFORE INSERT ON Card WHEN NEW.Series = 'FD' "
                       "BEGIN SELECT RAISE(ABORT, 'no such card'); END"),
                   {1, "Unexpected error 1811 (SQLite):\r\n", kWindowTitle, {"no such card"}}});
  // The look-up of the Card file fails in the file system.
  for (const int error : {EIO, EACCES, ESTALE, ELOOP}) {
    stops.push_back({std::string("the look-up of FDCard.dat fails with ") + strerrorname_np(error),
                     nullptr,
                     {1,
                      "Unexpected error " + std::to_string(error) + " (file system):\r\n",
                      kWindowTitle,
                      {"FDCard.dat"}},
                     [error](FileSystem& real) {
                       return std::make_unique<FailingLookUp>(real, "FDCard.dat", error);
                     }});
  }
  // The commit itself fails: in rollback-journal mode at the journal's
  // sync or at its deletion, which is the commit; in WAL mode at the first
  // write or sync of the log.
  const std::pair<const char*, unsigned> commits[] = {
      {wal ? "the commit's first write fails" : "the journal's sync fails",
       wal ? testing::kVfsWrite : testing::kVfsSync},
      {wal ? "the commit's sync fails" : "the journal's deletion fails",
       wal ? testing::kVfsSync : testing::kVfsDelete},
  };
  for (const auto& [label, call] : commits) {
    stops.push_back(
        {label,
         nullptr,
         {1, "Unexpected error ", kWindowTitle, {"Cannot commit the records stored in"}},
         nullptr,
         [call = call] { testing::FaultyVfs::Install().FailCall(1, call); },
         [] { testing::FaultyVfs::Install().Disarm(); }});
  }
  // Each signal, at the Card file.
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    stops.push_back({std::string("SIG") + sigabbrev_np(signal_number) + " in the load",
                     nullptr,
                     {128 + signal_number,
                      std::nullopt,
                      kWindowTitle,
                      {"interrupted: nothing was changed; every release file is still here"},
                      false},
                     [signal_number](FileSystem& real) {
                       return std::make_unique<SignalAtLookUp>(real, "FDCard.dat", signal_number);
                     }});
  }
  return stops;
}

class StopTest : public ::testing::TestWithParam<bool> {};

TEST_P(StopTest, ChangesNothingAndSaysSo) {
  const bool wal = GetParam();
  const Release release(3);
  testing::FaultyVfs::Install();
  for (const Stop& stop : Stops(wal)) {
    SCOPED_TRACE(stop.label);
    testing::TempFolder folder;
    release.LayOut(folder);
    const std::string database = folder.Join(hardening::kDatabaseName);
    if (wal) testing::ExecSql(database, "PRAGMA journal_mode = WAL");
    if (stop.spoil) stop.spoil(folder);
    const std::string bytes = folder.ReadFile(hardening::kDatabaseName);
    const std::string records = Contents(database);
    const std::string files_before = hardening::FilesLeft(folder);

    testing::FolderFileSystem real(folder.path());
    std::unique_ptr<FileSystem> changed = stop.files ? stop.files(real) : nullptr;
    testing::ScriptedDesktop desktop;
    Shell shell{desktop, changed ? *changed : static_cast<FileSystem&>(real)};
    int status = 0;
    {
      const SignalWatch signals;
      if (stop.arm) stop.arm();
      status = RunToExitStatus(shell);
      if (stop.after) stop.after();
    }

    EXPECT_EQ(status, stop.told.status);
    if (wal) {
      EXPECT_TRUE(Contents(database) == records) << "the records changed";
    } else {
      EXPECT_TRUE(folder.ReadFile(hardening::kDatabaseName) == bytes) << "the database changed";
      // Restored by the run itself, not left for the next opener.
      EXPECT_FALSE(folder.Exists(std::string(hardening::kDatabaseName) + "-journal"));
    }
    EXPECT_EQ(hardening::FilesLeft(folder), files_before);
    EXPECT_FALSE(folder.Exists(hardening::kGraphicDestination));

    ASSERT_FALSE(desktop.shown().empty());
    if (stop.told.box) {
      ASSERT_EQ(desktop.shown().size(), 2u) << desktop.shown().back().text;
      const testing::ShownMessage& box = desktop.shown().back();
      EXPECT_EQ(box.text.rfind(*stop.told.box, 0), 0u) << box.text;
      EXPECT_EQ(box.title, stop.told.title);
      EXPECT_EQ(box.buttons, Buttons::kOk);
      if (status == 1) {
        EXPECT_NE(box.text.find(kNothingChanged), std::string::npos) << box.text;
      }
    } else {
      EXPECT_EQ(desktop.shown().size(), 1u) << desktop.shown().back().text;
    }
    ASSERT_FALSE(desktop.explained().empty());
    const std::string& line = desktop.explained().back();
    for (const std::string& piece : stop.told.reason) {
      EXPECT_NE(line.find(piece), std::string::npos) << line << "\nlacks: " << piece;
    }
    if (stop.told.reason_ends_so) {
      const std::string tail = std::string(" ") + kNothingChanged;
      EXPECT_EQ(line.size() >= tail.size() ? line.substr(line.size() - tail.size()) : line, tail)
          << line;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Journal, StopTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& param) {
                           return param.param ? std::string("wal") : std::string("rollback");
                         });

// A second updater in a folder where one runs: no box at all (the first
// one's is on the screen), one reason line, exit status 4, nothing touched.
TEST(SecondUpdaterTest, ShowsNoBox) {
  const Release release(3);
  testing::TempFolder folder;
  release.LayOut(folder);
  const std::string bytes = folder.ReadFile(hardening::kDatabaseName);
  testing::FolderFileSystem first(folder.path());
  const std::unique_ptr<FolderLock> running = first.LockFolder(folder.path());
  ASSERT_NE(running, nullptr);

  testing::FolderFileSystem files(folder.path());
  testing::ScriptedDesktop desktop;
  Shell shell{desktop, files};
  EXPECT_EQ(RunToExitStatus(shell), 4);
  EXPECT_TRUE(desktop.shown().empty());
  EXPECT_EQ(desktop.explained(),
            std::vector<std::string>{"another Quillark Update is running in " + folder.path()});
  EXPECT_TRUE(folder.ReadFile(hardening::kDatabaseName) == bytes);
  EXPECT_EQ(hardening::FilesLeft(folder), kWholeRelease);
}

// The deletions go from the last file loaded to the first: Card's first,
// Goal's last, so that while any data file of the release is left, Goal's
// is too and a second run stops at none before it.
TEST(DeletionOrderTest, CardsFirstGoalsLast) {
  class NotingDeletions : public testing::FolderFileSystem {
   public:
    using FolderFileSystem::FolderFileSystem;
    void DeleteFile(const std::string& path) override {
      FolderFileSystem::DeleteFile(path);
      deleted.push_back(path.substr(path.rfind('/') + 1));
    }
    std::vector<std::string> deleted;
  };
  const Release release(3);
  testing::TempFolder folder;
  release.LayOut(folder);
  NotingDeletions files(folder.path());
  testing::ScriptedDesktop desktop;
  Shell shell{desktop, files};
  EXPECT_EQ(RunToExitStatus(shell), 0);
  EXPECT_EQ(files.deleted, (std::vector<std::string>{"FDCARD.DAT", "fdcreature.dat", "FDSpell.dat",
                                                     "FDSeries.DAT", "fdgoal.dat"}));
}

}  // namespace
}  // namespace quillark
