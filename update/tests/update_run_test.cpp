// The update run in process, on a real SQLite file in a temporary Quillark
// folder: the question, the database choice, the cannot-open and
// configuration-problem messages, the Card renumbering and the corrective
// statements.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "datafiles/table_loader.h"
#include "testing/data_file_builder.h"
#include "testing/messages.h"
#include "testing/test_support.h"
#include "update/run_update.h"

namespace quillark {
namespace {

using testing::messages::kCannotOpen;
using testing::messages::kNothingChanged;
using testing::messages::kQuestion;

using testing::QueryRows;
using testing::QueryValue;

// The five data files of a small release, each of one row that touches
// nothing the renumbering or the corrective statements change (its goal
// is the third): the run commits only a release loaded whole.
void LayOutRelease(const testing::TempFolder& folder) {
  using V = TypedValue;
  // Pairs each value of the row with the column at the same position, so both lists must keep the
  // same order and length.
  const auto file = [](const std::vector<std::string>& columns, const std::vector<V>& row) {
    return testing::DataFile().Columns(columns).Row(row).bytes();
  };
  // SortOrder 30 lies between the sample's highest value before the statements (20) and after them
  // (120). A maximum of 20 therefore shows that this goal was not committed, and 120 that the
  // sample's goals were raised while this one was not, as it would then stand at 130.
  folder.WriteFile("FDGoal.dat", file({"GoalID", "Description", "SortOrder"},
                                      {V::Int32(3), V::Text("Complete Fifth Dawn"), V::Int32(30)}));
  folder.WriteFile("FDSeries.dat",
                   file({"SeriesCD", "SeriesName"}, {V::Text("FD"), V::Text("Fifth Dawn")}));
  folder.WriteFile("FDSpell.dat",
                   file({"Title", "SpellType"}, {V::Text("Fist of Suns"), V::Text("Artifact")}));
  folder.WriteFile(
      "FDCreature.dat",
      file({"Title", "CreatureType"}, {V::Text("Bringer of the Red Dawn"), V::Text("Bringer")}));
  // 40002 lies well outside the renumbered range, 38000 to 38043, and series FD lets kSampleCards
  // filter this row out when it compares the cards before and after a run.
  folder.WriteFile("FDCard.dat", file({"Series", "Title", "EncNbr"},
                                      {V::Text("FD"), V::Text("Fist of Suns"), V::Int32(40002)}));
}

// The sample's own cards, in rowid order.
constexpr const char* kSampleCards =
    "SELECT Title, EncNbr FROM Card WHERE Series <> 'FD' ORDER BY rowid";

// The SortOrder of the sample's own goals, in GoalID order.
constexpr const char* kGoalOrders =
    "SELECT group_concat(SortOrder) FROM (SELECT SortOrder FROM Goal WHERE GoalID < 3 "
    "ORDER BY GoalID)";

// Lays the sample collection, changed by `sql`, in the sandbox as
// Quillark.mdb, beside a small release, and returns its path.
std::string SampleDatabaseIn(const testing::Sandbox& sandbox, const std::string& sql) {
  // The sample must exist before `sql` can change it. An empty `sql` leaves the sample as created,
  // which the case without a Goal data file uses.
  const std::string db = sandbox.folder.Join("Quillark.mdb");
  testing::CreateSampleDatabase(db);
  testing::ExecSql(db, sql);
  LayOutRelease(sandbox.folder);
  return db;
}

// GoogleTest builds a new fixture for every test, so each starts with its own sandbox. Tests that
// loop over cases make a local Sandbox per case instead, because a run changes the database and
// uses up the release files, which would spoil the next case.
class UpdateRunTest : public ::testing::Test {
 protected:
  testing::Sandbox sandbox_;

  std::string Db(const std::string& name = "Quillark.mdb") { return sandbox_.folder.Join(name); }
  void MakeDatabase(const std::string& name = "Quillark.mdb") {
    testing::CreateSampleDatabase(Db(name));
    LayOutRelease(sandbox_.folder);
  }
  void Sql(const std::string& sql, const std::string& name = "Quillark.mdb") {
    testing::ExecSql(Db(name), sql);
  }
  std::string Value(const std::string& sql, const std::string& name = "Quillark.mdb") {
    return QueryValue(Db(name), sql);
  }
  // Looks only at series ON, so the card that the release adds under FD can't be picked up here.
  std::string EncNbrOf(const std::string& title) {
    return Value("SELECT EncNbr FROM Card WHERE Series = 'ON' AND Title = '" + title + "'");
  }
  std::string GoalOrders(const std::string& name = "Quillark.mdb") {
    return Value(kGoalOrders, name);
  }
  RunOutcome Run() { return RunUpdate(sandbox_.shell); }
  // Messages stand in the order shown: the question is at index 0 and whatever the run reports
  // afterwards follows it.
  const std::vector<testing::ShownMessage>& Shown() { return sandbox_.desktop.shown(); }
};

TEST_F(UpdateRunTest, AsksFirstAndDoesNothingOnCancel) {
  MakeDatabase();
  // The whole file is kept as bytes, so the later comparison catches a change to any table, not
  // just to the ones a query would look at.
  const std::string before = sandbox_.folder.ReadFile("Quillark.mdb");
  // The answer has to be queued before the run, since the question is put and answered inside that
  // one call.
  sandbox_.desktop.AnswerNext(false);
  EXPECT_EQ(Run(), RunOutcome::kCancelled);
  ASSERT_EQ(Shown().size(), 1u);
  EXPECT_EQ(Shown()[0].title, "Quillark Update");
  EXPECT_EQ(Shown()[0].text, kQuestion);
  EXPECT_EQ(Shown()[0].buttons, Buttons::kOkCancel);
  EXPECT_EQ(sandbox_.folder.ReadFile("Quillark.mdb"), before);
  // No pointer change at all shows that the run was left before the step that sets the busy
  // pointer.
  EXPECT_TRUE(sandbox_.desktop.pointer_changes().empty());
}

TEST_F(UpdateRunTest, ChoosesTheDatabaseFile) {
  struct Case {
    const char* label;
    std::vector<std::string> databases;  // created with the sample collection
    bool mdb_is_folder;
    std::string expected;  // the file the run changed
  } cases[] = {
      {"only the .mde", {"Quillark.mde"}, false, "Quillark.mde"},
      {"both: the .mdb", {"Quillark.mdb", "Quillark.mde"}, false, "Quillark.mdb"},
      {"other letter case", {"QUILLARK.MDB"}, false, "QUILLARK.MDB"},
      {"a folder named .mdb", {"Quillark.mde"}, true, "Quillark.mde"},
  };
  // No answer is queued in these cases, yet the run is expected to load: the sandbox desktop
  // accepts the question unless told otherwise.
  for (const Case& c : cases) {
    testing::Sandbox sandbox;
    for (const auto& name : c.databases) testing::CreateSampleDatabase(sandbox.folder.Join(name));
    // A folder holds the preferred name here, so a check for mere existence would choose it; the
    // run has to pass over it and take the .mde.
    if (c.mdb_is_folder) sandbox.folder.MakeFolder("Quillark.mdb");
    LayOutRelease(sandbox.folder);
    EXPECT_EQ(RunUpdate(sandbox.shell), RunOutcome::kLoaded) << c.label;
    for (const auto& name : c.databases) {
      // The corrective statements add 100 to each sample goal, turning 10,20 into 110,120. Every
      // database of the case is read, so the test also proves that the file not chosen kept its
      // old values.
      const std::string orders = QueryValue(sandbox.folder.Join(name), kGoalOrders);
      EXPECT_EQ(orders, name == c.expected ? "110,120" : "10,20") << c.label << ": " << name;
    }
  }
}

TEST_F(UpdateRunTest, ReportsADatabaseThatDoesNotOpen) {
  struct Case {
    const char* label;
    const char* mdb_bytes;  // nullptr: no Quillark.mdb
    bool with_mde;
  } cases[] = {
      {"neither file", nullptr, false},
      {"an .mdb that is not a database, .mde not tried", "not a database, just text", true},
  };
  for (const Case& c : cases) {
    testing::Sandbox sandbox;
    // A null mdb_bytes means the file is left out, and the test also keeps std::string from being
    // built from a null pointer. The padding brings the text to 625 bytes, well past the 100-byte
    // SQLite header, so the file is refused for its content and not for being short.
    if (c.mdb_bytes)
      sandbox.folder.WriteFile("Quillark.mdb", std::string(c.mdb_bytes) + std::string(600, 'x'));
    if (c.with_mde) testing::CreateSampleDatabase(sandbox.folder.Join("Quillark.mde"));
    EXPECT_EQ(RunUpdate(sandbox.shell), RunOutcome::kStopped) << c.label;
    const auto& shown = sandbox.desktop.shown();
    // The question and the error make two messages. ASSERT stops the test here if the second is
    // absent, since the lines below index it.
    ASSERT_EQ(shown.size(), 2u) << c.label;
    EXPECT_EQ(shown[1].title, "Quillark Update") << c.label;
    EXPECT_EQ(shown[1].text, kCannotOpen) << c.label;
    EXPECT_EQ(shown[1].buttons, Buttons::kOk) << c.label;
    // The pointer is still the default one because opening fails before the run turns it busy. A
    // Card table problem comes after opening and shows its message under the busy pointer.
    EXPECT_EQ(shown[1].pointer, PointerShape::kDefault) << c.label;
    // A maximum still at 20 proves that the .mde was left alone: had the run fallen back to it,
    // the value would be 120.
    if (c.with_mde) {
      EXPECT_EQ(QueryValue(sandbox.folder.Join("Quillark.mde"), "SELECT max(SortOrder) FROM Goal"),
                "20")
          << c.label;
    }
  }
}

TEST_F(UpdateRunTest, ReportsACardTableItCannotUse) {
  struct Case {
    const char* label;
    const char* sql;
  } cases[] = {
      {"no Card table", "DROP TABLE Card;"},
      {"Card without a primary key",
       "DROP TABLE Card; CREATE TABLE Card (Series TEXT, Title TEXT, EncNbr LONG);"},
  };
  for (const Case& c : cases) {
    testing::Sandbox sandbox;
    const std::string db = SampleDatabaseIn(sandbox, c.sql);
    EXPECT_EQ(RunUpdate(sandbox.shell), RunOutcome::kStopped) << c.label;
    const auto& shown = sandbox.desktop.shown();
    ASSERT_EQ(shown.size(), 2u) << c.label;
    EXPECT_EQ(shown[1].title, "Quillark Update: Card") << c.label;
    EXPECT_EQ(shown[1].text, testing::messages::kConfigurationProblem) << c.label;
    EXPECT_EQ(shown[1].buttons, Buttons::kOk) << c.label;
    EXPECT_EQ(shown[1].pointer, PointerShape::kBusy) << c.label;
    // The busy pointer is expected to stay after the run has returned, so this path does not set
    // it back.
    EXPECT_EQ(sandbox.desktop.pointer(), PointerShape::kBusy) << c.label;
    // No corrective statement ran.
    EXPECT_EQ(QueryValue(db, "SELECT max(SortOrder) FROM Goal"), "20") << c.label;
    // Row 10 is one that the corrective statements insert, so its absence, with the goal maximum
    // at 20, shows that neither of those two statements took effect.
    EXPECT_EQ(QueryValue(db, "SELECT count(*) FROM Cycle WHERE CycleID = 10"), "0") << c.label;
  }
}

// Every handled way out says why, naming the path and the cause, beside
// the unchanged box.
TEST_F(UpdateRunTest, EveryHandledFailureGivesItsReason) {
  // With neither database present the expected path is the .mde, the name the run falls back to
  // when there is no .mdb.
  struct Case {
    const char* label;
    std::function<void(testing::Sandbox&)> lay_out;
    std::vector<std::string> reason;  // pieces the one line holds; "@/name" a file in the folder
  } cases[] = {
      {"no database", [](testing::Sandbox&) {}, {"@/Quillark.mde", "No such file or directory"}},
      {"not a database",
       [](testing::Sandbox& s) { s.folder.WriteFile("Quillark.mdb", std::string(4096, 'x')); },
       {"@/Quillark.mdb", "not a database"}},
      {"no Card table",
       [](testing::Sandbox& s) { SampleDatabaseIn(s, "DROP TABLE Card;"); },
       {"@/Quillark.mdb", "no table 'Card'", kNothingChanged}},
      {"Card without a primary key",
       [](testing::Sandbox& s) {
         // This table lacks EncNbr as well, yet the reason must name the missing primary key, so
         // the key has to be found wanting first.
         SampleDatabaseIn(s, "DROP TABLE Card; CREATE TABLE Card (Series TEXT, Title TEXT);");
       },
       {"@/Quillark.mdb", "'PrimaryKey' is not an index in table Card", kNothingChanged}},
      {"no Goal data file",
       [](testing::Sandbox& s) {
         SampleDatabaseIn(s, "");
         // Removed only after the whole release is laid out, so the Goal file is the one thing
         // missing and the database itself is usable.
         std::filesystem::remove(s.folder.Join("FDGoal.dat"));
       },
       {"no data file at @/FDGoal.dat",
        "FDGoal.dat (no ordinary file of that name): the release files must lie in the Quillark "
        "folder, beside Quillark.mdb. " +
            std::string(kNothingChanged)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    testing::Sandbox sandbox;
    c.lay_out(sandbox);
    EXPECT_EQ(RunUpdate(sandbox.shell), RunOutcome::kStopped);
    // Exactly one reason per run; ASSERT also guards the call to front(), which is undefined on an
    // empty list.
    ASSERT_EQ(sandbox.desktop.explained().size(), 1u);
    const std::string& line = sandbox.desktop.explained().front();
    // Taken by value because the cases are const and the placeholder is replaced in place.
    for (std::string piece : c.reason) {
      const size_t at = piece.find('@');
      // "@/name" ends the piece: that file in the folder, as the platform
      // spells its path.
      if (at != std::string::npos) {
        // In "no data file at @/FDGoal.dat" the '@' is at 16, so the first 16 characters are kept
        // and the name is read from 18, past "@/". The folder's full path for FDGoal.dat is then
        // appended.
        piece = piece.substr(0, at) + sandbox.folder.Join(piece.substr(at + 2));
      }
      EXPECT_NE(line.find(piece), std::string::npos) << line << " lacks " << piece;
    }
  }
}

TEST_F(UpdateRunTest, RenumbersTheOnslaughtCards) {
  MakeDatabase();
  Run();
  // Every card from 38001 to 38043 moved one down; the card that held 38000
  // (filed first, so first among the two 38000s) now holds 38043.
  EXPECT_EQ(EncNbrOf("Onslaught Card 1"), "38043");
  // Onslaught Card 2 held 38001 and Onslaught Card 43 held 38042, each one more than expected
  // here; Ironfist Crusher came down from 38043.
  EXPECT_EQ(EncNbrOf("Onslaught Card 2"), "38000");
  EXPECT_EQ(EncNbrOf("Onslaught Card 43"), "38041");
  EXPECT_EQ(EncNbrOf("Ironfist Crusher"), "38042");
  // The range 38000 to 38043 holds 44 numbers, so 44 distinct values between those bounds leave no
  // gap.
  EXPECT_EQ(Value("SELECT count(DISTINCT EncNbr) FROM Card WHERE Series = 'ON'"), "44");
  EXPECT_EQ(Value("SELECT min(EncNbr) || '-' || max(EncNbr) FROM Card WHERE Series = 'ON'"),
            "38000-38043");
  // Other columns ride along untouched.
  EXPECT_EQ(Value("SELECT Quantity FROM Card WHERE Title = 'Ironfist Crusher'"), "3");
}

TEST_F(UpdateRunTest, RenumberingWithout38000GivesTheFormer38001Card38043) {
  MakeDatabase();
  // With nobody at 38000, Onslaught Card 2 moves from 38001 to 38000, is then the only card there,
  // and so is the one sent on to 38043.
  Sql("DELETE FROM Card WHERE EncNbr = 38000");
  Run();
  EXPECT_EQ(EncNbrOf("Onslaught Card 2"), "38043");
  EXPECT_EQ(EncNbrOf("Ironfist Crusher"), "38042");
}

TEST_F(UpdateRunTest, SkipsTheRenumberingWhenItIsNotDue) {
  // Each case breaks one condition of the renumbering: Ironfist Crusher in series ON at 38043, or
  // the unbroken numbers below it. A missing 38000 is no such break, as the test above shows.
  struct Case {
    const char* label;
    const char* sql;
  } cases[] = {
      {"Ironfist Crusher missing", "DELETE FROM Card WHERE Title = 'Ironfist Crusher'"},
      {"Ironfist Crusher elsewhere",
       "UPDATE Card SET EncNbr = 38044 WHERE Title = 'Ironfist Crusher'"},
      {"Ironfist Crusher unnumbered",
       "UPDATE Card SET EncNbr = NULL WHERE Title = 'Ironfist Crusher'"},
      {"Ironfist Crusher of another series",
       "UPDATE Card SET Series = 'MI' WHERE Title = 'Ironfist Crusher'"},
      {"a number in between missing", "DELETE FROM Card WHERE EncNbr = 38020"},
  };
  for (const Case& c : cases) {
    testing::Sandbox sandbox;
    const std::string db = SampleDatabaseIn(sandbox, c.sql);
    // Read before the run and in rowid order, so the comparison covers every sample card's title
    // and number, including an unnumbered one.
    const auto before = QueryRows(db, kSampleCards);
    RunUpdate(sandbox.shell);
    EXPECT_EQ(QueryRows(db, kSampleCards), before) << c.label;
    // The run went on with the corrective statements.
    EXPECT_EQ(QueryValue(db, "SELECT max(SortOrder) FROM Goal"), "120") << c.label;
  }
}

// A second run after a success finds no release file and changes nothing;
// with the release laid out again it skips the renumbering (no longer due)
// and runs the corrective statements again.
TEST_F(UpdateRunTest, ASecondRunChangesNothingUntilTheReleaseIsThereAgain) {
  MakeDatabase();
  ASSERT_EQ(Run(), RunOutcome::kLoaded);
  const auto after_first = QueryRows(Db(), kSampleCards);
  const std::string database = sandbox_.folder.ReadFile("Quillark.mdb");
  // The first run's success used up the release files, so this one stops at the Goal file, before
  // anything is written.
  EXPECT_EQ(Run(), RunOutcome::kStopped);
  EXPECT_EQ(sandbox_.folder.ReadFile("Quillark.mdb"), database);
  EXPECT_EQ(Shown().back().text, testing::messages::MissingFile("FDGoal.dat"));

  LayOutRelease(sandbox_.folder);
  EXPECT_EQ(Run(), RunOutcome::kLoaded);
  // Ironfist Crusher now stands at 38042 instead of 38043, which is why the renumbering is not due
  // a second time.
  EXPECT_EQ(QueryRows(Db(), kSampleCards), after_first);
  // The goal statement is not idempotent: every successful run adds another 100, so 110,120
  // becomes 210,220. The Cycle row, in contrast, stays single.
  EXPECT_EQ(GoalOrders(), "210,220");
  EXPECT_EQ(Value("SELECT count(*) FROM Cycle WHERE CycleID = 10"), "1");
}

TEST_F(UpdateRunTest, AppliesTheCorrectiveStatements) {
  MakeDatabase();
  Run();
  // Lists every series whose flag is 0, so one cleared by mistake fails the test just as one left
  // out does. The inner ORDER BY fixes the order of the joined codes.
  EXPECT_EQ(
      Value("SELECT group_concat(SeriesCD) FROM (SELECT SeriesCD FROM Series WHERE LegalE = 0 "
            "ORDER BY SeriesCD)"),
      "5E,IA,MR");
  EXPECT_EQ(
      Value("SELECT group_concat(SeriesCD) FROM (SELECT SeriesCD FROM Series WHERE LegalS = 0 "
            "ORDER BY SeriesCD)"),
      "IV,OD");
  EXPECT_EQ(Value("SELECT CycleName FROM Cycle WHERE CycleID = 10"), "Mirrodin Cycle");
  EXPECT_EQ(GoalOrders(), "110,120");
}

TEST_F(UpdateRunTest, AFailingStatementIsDroppedAndTheNextOneRuns) {
  // Each case makes a different statement fail: an insert meeting an existing row, an insert
  // without its table, and an update of a field that the rebuilt Series table no longer has.
  struct Case {
    const char* label;
    const char* sql;
  } cases[] = {
      {"the Cycle row exists", "INSERT INTO Cycle VALUES (10, 'Mirrodin Cycle')"},
      {"no Cycle table", "DROP TABLE Cycle"},
      {"no LegalE field",
       "CREATE TABLE S2 (SeriesCD TEXT(4) COLLATE NOCASE NOT NULL PRIMARY KEY, "
       "SeriesName TEXT(50), LegalS BIT NOT NULL DEFAULT 1); "
       "INSERT INTO S2 SELECT SeriesCD, SeriesName, LegalS FROM Series; DROP TABLE Series; "
       "ALTER TABLE S2 RENAME TO Series"},
  };
  for (const Case& c : cases) {
    testing::Sandbox sandbox;
    const std::string db = SampleDatabaseIn(sandbox, c.sql);
    EXPECT_EQ(RunUpdate(sandbox.shell), RunOutcome::kLoaded) << c.label;
    // Reaching 120 shows that the goal statement still took effect although another statement
    // failed.
    EXPECT_EQ(QueryValue(db, "SELECT max(SortOrder) FROM Goal"), "120") << c.label;
    // A failed corrective statement must stay silent, unlike an unusable Card table, which stops
    // the run with the configuration message.
    for (const auto& shown : sandbox.desktop.shown()) {
      EXPECT_EQ(shown.text.find("configuration"), std::string::npos) << c.label;
    }
  }
}

TEST_F(UpdateRunTest, SetsTheBusyPointerOnceTheDatabaseIsOpen) {
  MakeDatabase();
  Run();
  ASSERT_FALSE(sandbox_.desktop.pointer_changes().empty());
  EXPECT_EQ(sandbox_.desktop.pointer_changes()[0], PointerShape::kBusy);
  // The question itself appears under the default pointer; the busy one comes only after it has
  // been answered.
  EXPECT_EQ(Shown()[0].pointer, PointerShape::kDefault);
}

}  // namespace
}  // namespace quillark
