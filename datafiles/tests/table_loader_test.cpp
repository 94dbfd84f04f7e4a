// The table loader on a real SQLite file with the sample schema: rows found
// by key or added, columns written or dropped, the file deleted after a
// complete read, and the two messages with the Goal table's silent result.
#include "datafiles/table_loader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "base/error.h"
#include "database/database.h"
#include "testing/data_file_builder.h"
#include "testing/messages.h"
#include "testing/test_support.h"

namespace quillark {
namespace {

using testing::messages::kConfigurationProblem;

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using namespace quillark::testing;

using Rows = std::vector<std::vector<std::string>>;

// A Quillark folder holding the sample collection, open as the run holds it.
class LoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CreateSampleDatabase(DatabasePath());
    Open();
  }

  std::string DatabasePath() const { return sandbox_.folder.Join("Quillark.mdb"); }
  void Open() { database_.emplace(DBEngine::Get().OpenDatabase(DatabasePath())); }

  // Changes the schema behind the run's back, as a damaged installation
  // would have it.
  void Alter(const std::string& sql) {
    database_->Close();
    ExecSql(DatabasePath(), sql);
    Open();
  }

  void Put(const std::string& name, const DataFile& file) {
    sandbox_.folder.WriteFile(name, file.bytes());
  }

  // The count the load sequence goes by.
  int32_t Load(const std::string& table) {
    return LoadTableFile(*database_, table, "FD", *shell_).count();
  }

  // What another program reading the file sees once the caller has
  // committed what the load left in the open transaction, as the run does
  // once every load of the release has succeeded.
  Rows Query(const std::string& sql) {
    database_->Commit();
    return QueryRows(DatabasePath(), sql);
  }

  const std::vector<ShownMessage>& Shown() const { return sandbox_.desktop.shown(); }

  Sandbox sandbox_;
  Shell* shell_ = &sandbox_.shell;
  std::optional<Database> database_;
};

TEST_F(LoaderTest, AddsNewKeysAndEditsExistingOnes) {
  Put("FDSeries.dat", DataFile()
                          .Columns({"SeriesCD", "SeriesName", "ReleaseDate", "CardCount"})
                          .Row({Text("FD"), Text("Fifth Dawn"), Date(38142), Int16(165)})
                          .Row({Text("MI"), Text("Mirrodin (revised)"), Null(), Int32(306)}));

  EXPECT_EQ(Load("Series"), 2);

  EXPECT_THAT(Shown(), IsEmpty());
  EXPECT_FALSE(sandbox_.folder.Exists("FDSeries.dat"));
  // The new record has the table's defaults where the file is silent.
  EXPECT_THAT(
      Query("SELECT SeriesCD, SeriesName, ReleaseDate, CardCount, LegalE, LegalS, "
            "SortOrder FROM Series WHERE SeriesCD = 'FD'"),
      ElementsAre(ElementsAre("FD", "Fifth Dawn", "2004-06-04 00:00:00", "165", "1", "1", "NULL")));
  // The edited record keeps the fields the file does not name.
  EXPECT_THAT(Query("SELECT SeriesName, ReleaseDate, CardCount, SortOrder FROM Series "
                    "WHERE SeriesCD = 'MI'"),
              ElementsAre(ElementsAre("Mirrodin (revised)", "NULL", "306", "140")));
  EXPECT_EQ(QueryValue(DatabasePath(), "SELECT COUNT(*) FROM Series"), "9");
}

TEST_F(LoaderTest, KeyFieldsOfANewRecordComeFromTheKeyValues) {
  Put("FDCard.dat",
      DataFile()
          .Columns({"Series", "Title", "EncNbr", "Artist"})
          .Row({Text("FD"), Text("Auriok Champion"), Int32(40001), Text("Greg Hildebrandt")})
          .Row({Text("ON"), Text("Ironfist Crusher"), Int32(38043), Text("I. McCaig")}));

  EXPECT_EQ(Load("Card"), 2);

  EXPECT_THAT(
      Query("SELECT Series, Title, EncNbr, Artist, Color, Quantity, Foil FROM Card "
            "WHERE EncNbr IN (40001, 38043) ORDER BY EncNbr"),
      ElementsAre(
          ElementsAre("ON", "Ironfist Crusher", "38043", "I. McCaig", "White", "3", "0"),
          ElementsAre("FD", "Auriok Champion", "40001", "Greg Hildebrandt", "NULL", "0", "0")));
}

TEST_F(LoaderTest, ColumnsAreMatchedWithoutRegardToCaseOrByPosition) {
  Put("FDSeries.dat", DataFile()
                          .ColumnIds({Text("SeriesCD"), Text("seriesNAME"), Int16(3), Int32(6)})
                          .Row({Text("FD"), Text("Fifth Dawn"), Int16(165), Int32(160)}));

  EXPECT_EQ(Load("Series"), 1);

  EXPECT_THAT(Query("SELECT SeriesName, CardCount, SortOrder FROM Series WHERE SeriesCD = 'FD'"),
              ElementsAre(ElementsAre("Fifth Dawn", "165", "160")));
}

// An identifier that names no field is read and dropped in every row; the
// columns after it stay in step.
TEST_F(LoaderTest, UnknownColumnIsReadAndDropped) {
  Put("FDSeries.dat",
      DataFile()
          .ColumnIds({Text("SeriesCD"), Text("Flavour"), Text("SeriesName"), Int16(99), Null(),
                      Text("CardCount")})
          .Row({Text("FD"), Text("x"), Text("Fifth Dawn"), Int16(1), Int16(2), Int16(165)})
          .Row({Text("MI"), Double(2.5), Text("Mirrodin"), Null(), Text("y"), Int16(306)}));

  EXPECT_EQ(Load("Series"), 2);

  EXPECT_THAT(
      Query("SELECT SeriesCD, SeriesName, CardCount FROM Series "
            "WHERE SeriesCD IN ('FD', 'MI') ORDER BY SeriesCD"),
      ElementsAre(ElementsAre("FD", "Fifth Dawn", "165"), ElementsAre("MI", "Mirrodin", "306")));
}

// A value the field refuses leaves that field as it was; the row is stored.
TEST_F(LoaderTest, RefusedValueLeavesTheFieldAsItWas) {
  Put("FDCard.dat",
      DataFile()
          .Columns({"Series", "Title", "Quantity", "Rarity", "Color"})
          .Row({Text("ON"), Text("Ironfist Crusher"), Text("many"), Text("Rare"), Text("Red")})
          .Row({Text("FD"), Text("Auriok Champion"), Int32(100000), Text("R"), Text("White")}));

  EXPECT_EQ(Load("Card"), 2);

  EXPECT_THAT(Query("SELECT Title, Quantity, Rarity, Color FROM Card "
                    "WHERE Title IN ('Ironfist Crusher', 'Auriok Champion') ORDER BY Title"),
              ElementsAre(ElementsAre("Auriok Champion", "0", "R", "White"),
                          ElementsAre("Ironfist Crusher", "3", "U", "Red")));
}

TEST_F(LoaderTest, LaterRowOfTheSameKeyWinsAndBothCount) {
  Put("FDSpell.dat", DataFile()
                         .Columns({"Title", "SpellType", "CastingCost"})
                         .Row({Text("Fold into Aether"), Text("Instant"), Text("2UU")})
                         .Row({Text("fold into aether"), Text("Instant"), Text("3UU")})
                         .Row({Text("Skullclamp"), Text("Artifact"), Text("1")})
                         .Row({Text("Skullclamp"), Text("Equipment"), Text("1")}));

  EXPECT_EQ(Load("Spell"), 4);

  EXPECT_THAT(Query("SELECT Title, SpellType, CastingCost FROM Spell ORDER BY Title"),
              ElementsAre(ElementsAre("Fold into Aether", "Instant", "3UU"),
                          ElementsAre("Skullclamp", "Equipment", "1")));
}

struct ShortFileCase {
  const char* label;
  DataFile file;
  int32_t rows;        // a file that loads: the rows it stores
  std::string ending;  // of an incomplete file's error; empty: the file loads
};
void PrintTo(const ShortFileCase& c, std::ostream* os) { *os << c.label; }

// Files that end early. One that ends at the end of a row (or of its
// header) cannot be told from a complete one and loads; one that ends
// anywhere else is incomplete: refused with an error naming the file and
// where it ends, before any of its rows is stored, and kept.
class ShortCardFileTest : public LoaderTest, public ::testing::WithParamInterface<ShortFileCase> {};

DataFile TwoCards() {
  return DataFile()
      .Columns({"Series", "Title", "Color"})
      .Row({Text("FD"), Text("Auriok Champion"), Text("White")})
      .Row({Text("FD"), Text("Beacon of Creation"), Text("Green")});
}

const ShortFileCase kShortFileCases[] = {
    {"empty file", DataFile(), 0, ""},
    {"header only", DataFile().Columns({"Series", "Title", "Color"}), 0, ""},
    {"header of no identifiers", DataFile().Count(0), 0, ""},
    {"two whole rows", TwoCards(), 2, ""},
    {"ends inside the column count", DataFile().Raw("\x03"), 0,
     "it ends at byte 1, inside its column count."},
    {"ends between the identifiers", DataFile().Count(3).Value(Text("Series")), 0,
     "it ends at byte 12, inside its column identifiers, after 1 of its 3."},
    {"ends inside an identifier", DataFile().Columns({"Series", "Title", "Color"}).CutBy(3), 0,
     "inside the value that starts at byte 21."},
    {"ends after the series of a row", TwoCards().Value(Text("FD")), 0,
     "inside row 3, after 1 of its 3 values."},
    {"ends inside the title of a row", TwoCards().Value(Text("FD")).Value(Text("Bringer")).CutBy(2),
     0, "inside the value that starts at byte"},
    {"ends after a type code of a key", TwoCards().Value(Text("FD")).Raw(Code(8)), 0,
     "inside the value that starts at byte"},
    {"ends before the last column of a row", TwoCards().Value(Text("FD")).Value(Text("Bringer")), 0,
     "inside row 3, after 2 of its 3 values."},
    {"ends inside the last value of a row", TwoCards().CutBy(1), 0,
     "inside the value that starts at byte"},
};

TEST_P(ShortCardFileTest, LoadsOnlyAFileThatEndsAtARowsEnd) {
  const ShortFileCase& c = GetParam();
  Put("FDCard.dat", c.file);

  if (c.ending.empty()) {
    EXPECT_EQ(Load("Card"), c.rows);
    EXPECT_FALSE(sandbox_.folder.Exists("FDCard.dat"));
  } else {
    try {
      Load("Card");
      ADD_FAILURE() << "an incomplete file was loaded";
    } catch (const Error& e) {
      EXPECT_TRUE(e.Is(ErrorSource::kUpdater, error_number::kIncompleteFile)) << e.what();
      EXPECT_THAT(e.description(), HasSubstr("\"" + sandbox_.folder.Join("FDCard.dat") +
                                             "\" is incomplete: it ends at byte "));
      EXPECT_THAT(e.description(), HasSubstr(c.ending));
    }
    EXPECT_TRUE(sandbox_.folder.Exists("FDCard.dat"));
  }
  EXPECT_THAT(Shown(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Card, ShortCardFileTest, ::testing::ValuesIn(kShortFileCases),
                         [](const auto& c) { return testing::CaseName(c.param.label); });

// A Card file of one or two columns still carries both key values in every
// row: the records are found or added, and nothing else is written.
TEST_F(LoaderTest, CardFileOfKeysOnly) {
  for (const int count : {2, 1}) {
    SCOPED_TRACE("N = " + std::to_string(count));
    DataFile file =
        count == 2 ? DataFile().Columns({"Series", "Title"}) : DataFile().Columns({"Series"});
    Put("FDCard.dat", file.Row({Text("FD"), Text("Card " + std::to_string(count))})
                          .Row({Text("ON"), Text("Ironfist Crusher")}));

    EXPECT_EQ(Load("Card"), 2);

    EXPECT_FALSE(sandbox_.folder.Exists("FDCard.dat"));
    EXPECT_THAT(Query("SELECT Series, EncNbr, Quantity FROM Card WHERE Title = 'Card " +
                      std::to_string(count) + "'"),
                ElementsAre(ElementsAre("FD", "NULL", "0")));
    EXPECT_THAT(Query("SELECT EncNbr, Quantity, Artist FROM Card WHERE Title = 'Ironfist Crusher'"),
                ElementsAre(ElementsAre("38043", "3", "Iain McCaig")));
  }
}

// Identifiers come from outside: whatever they hold, they only ever name a
// field of the table or none.
TEST_F(LoaderTest, ColumnIdentifierCannotInjectSql) {
  Put("FDSeries.dat",
      DataFile()
          .Columns({"SeriesCD", "SeriesName\"; DROP TABLE Card; --", "SeriesName = 'x', SortOrder",
                    "SortOrder) VALUES (1); --", "[SeriesName]", "CardCount"})
          .Row({Text("FD"), Text("a"), Text("b"), Int32(1), Text("c"), Int16(165)})
          .Row({Text("MI"), Text("a"), Text("b"), Int32(1), Text("c"), Int16(306)}));

  EXPECT_EQ(Load("Series"), 2);

  EXPECT_THAT(Query("SELECT COUNT(*) FROM Card"), ElementsAre(ElementsAre("46")));
  EXPECT_THAT(Query("SELECT SeriesCD, SeriesName, CardCount, SortOrder FROM Series "
                    "WHERE SeriesCD IN ('FD', 'MI') ORDER BY SeriesCD"),
              ElementsAre(ElementsAre("FD", "NULL", "165", "NULL"),
                          ElementsAre("MI", "Mirrodin", "306", "140")));
  EXPECT_EQ(QueryValue(DatabasePath(), "SELECT COUNT(*) FROM Series"), "9");
}

// More rows than a 16-bit count holds load whole.
TEST_F(LoaderTest, FortyThousandRowsLoadWhole) {
  DataFile file = DataFile().Columns({"Series", "Title", "EncNbr", "Quantity"});
  for (int32_t i = 0; i < 40000; ++i) {
    file.Row({Text("FD"), Text("Card " + std::to_string(i)), Int32(100000 + i),
              Int16(static_cast<int16_t>(i % 5))});
  }
  Put("FDCard.dat", file);

  EXPECT_EQ(Load("Card"), 40000);

  EXPECT_FALSE(sandbox_.folder.Exists("FDCard.dat"));
  EXPECT_THAT(Query("SELECT COUNT(*), MIN(EncNbr), MAX(EncNbr), SUM(Quantity) FROM Card "
                    "WHERE Series = 'FD'"),
              ElementsAre(ElementsAre("40000", "100000", "139999", "80000")));
}

// Not finding the data file is a message, and nothing else happens.
struct MissingFileCase {
  const char* label;
  void (*lay_out)(const TempFolder& folder);
};
void PrintTo(const MissingFileCase& c, std::ostream* os) { *os << c.label; }

const MissingFileCase kMissingFileCases[] = {
    {"no file", [](const TempFolder&) {}},
    {"a folder of that name", [](const TempFolder& folder) { folder.MakeFolder("FDSeries.dat"); }},
#ifndef _WIN32
    {"a FIFO of that name",
     [](const TempFolder& folder) {
       ASSERT_EQ(::mkfifo(folder.Join("FDSeries.dat").c_str(), 0600), 0);
     }},
    {"a dangling symbolic link",
     [](const TempFolder& folder) {
       ASSERT_EQ(::symlink("gone.dat", folder.Join("FDSeries.dat").c_str()), 0);
     }},
#endif
    {"a file of another table",
     [](const TempFolder& folder) { folder.WriteFile("FDSeries.dat.bak", "\x01"); }},
};

class MissingDataFileTest : public LoaderTest,
                            public ::testing::WithParamInterface<MissingFileCase> {};

TEST_P(MissingDataFileTest, ShowsTheMessageAndReturnsZero) {
  GetParam().lay_out(sandbox_.folder);
  const Rows before = Query("SELECT * FROM Series ORDER BY SeriesCD");

  EXPECT_EQ(Load("Series"), 0);

  ASSERT_EQ(Shown().size(), 1u);
  EXPECT_EQ(Shown()[0].title, "Quillark Update");
  EXPECT_EQ(Shown()[0].text, "Unable to find data file \"FDSeries.dat\"!");
  EXPECT_EQ(Shown()[0].buttons, Buttons::kOk);
  EXPECT_EQ(Query("SELECT * FROM Series ORDER BY SeriesCD"), before);
}

INSTANTIATE_TEST_SUITE_P(Series, MissingDataFileTest, ::testing::ValuesIn(kMissingFileCases),
                         [](const auto& c) { return testing::CaseName(c.param.label); });

TEST_F(LoaderTest, DataFileIsFoundWithoutRegardToLetterCase) {
  Put("fdseries.DAT", DataFile().Columns({"SeriesCD"}).Row({Text("FD")}));

  EXPECT_EQ(Load("Series"), 1);

  EXPECT_THAT(Shown(), IsEmpty());
  EXPECT_FALSE(sandbox_.folder.Exists("fdseries.DAT"));
}

struct BrokenTableCase {
  const char* label;
  const char* table;
  const char* sql;
};
void PrintTo(const BrokenTableCase& c, std::ostream* os) { *os << c.label; }

const BrokenTableCase kBrokenTableCases[] = {
    {"Goal missing", "Goal", "DROP TABLE Goal;"},
    {"Goal without a primary key", "Goal",
     "DROP TABLE Goal; CREATE TABLE Goal (GoalID LONG NOT NULL, Description TEXT(100));"},
    {"Series missing", "Series", "DROP TABLE Series;"},
    {"Card without a primary key", "Card",
     "DROP TABLE Card; CREATE TABLE Card (Series TEXT(4), Title TEXT(100));"},
};

// The table cannot be opened on its primary key: the Goal table fails
// silently with 1 so the run goes on; any other shows the configuration
// problem and returns 0. The data file is kept for a later run.
class BrokenTableTest : public LoaderTest, public ::testing::WithParamInterface<BrokenTableCase> {};

TEST_P(BrokenTableTest, ReportsTheConfigurationProblemAndKeepsTheFile) {
  const BrokenTableCase& c = GetParam();
  Alter(c.sql);
  const std::string name = std::string("FD") + c.table + ".dat";
  Put(name, DataFile().Columns({"Key", "Other"}).Row({Int32(7), Text("x")}));

  const bool goal = std::string(c.table) == "Goal";
  EXPECT_EQ(Load(c.table), goal ? 1 : 0);

  if (goal) {
    EXPECT_THAT(Shown(), IsEmpty());
  } else {
    ASSERT_EQ(Shown().size(), 1u);
    EXPECT_EQ(Shown()[0].title, std::string("Quillark Update: ") + c.table);
    EXPECT_EQ(Shown()[0].text, kConfigurationProblem);
    EXPECT_EQ(Shown()[0].buttons, Buttons::kOk);
  }
  // Whether or not a box says so, the reason names the database and the
  // table.
  ASSERT_EQ(sandbox_.desktop.explained().size(), 1u);
  const std::string& reason = sandbox_.desktop.explained()[0];
  EXPECT_EQ(reason.rfind(DatabasePath() + ": ", 0), 0u) << reason;
  EXPECT_NE(reason.find(c.table), std::string::npos) << reason;
  EXPECT_TRUE(sandbox_.folder.Exists(name));
}

INSTANTIATE_TEST_SUITE_P(Tables, BrokenTableTest, ::testing::ValuesIn(kBrokenTableCases),
                         [](const auto& c) { return testing::CaseName(c.param.label); });

// A Goal row whose new key the table refuses fails silently too; the rows
// before it are stored and durable, the failing one is dropped.
TEST_F(LoaderTest, GoalTableRefusingANewKeyReturnsOne) {
  Alter(
      "DROP TABLE Goal; CREATE TABLE Goal (GoalID TEXT(2) NOT NULL PRIMARY KEY, "
      "Description TEXT(100));");
  Put("FDGoal.dat", DataFile()
                        .Columns({"GoalID", "Description"})
                        .Row({Text("G1"), Text("Complete Fifth Dawn")})
                        .Row({Text("G23"), Text("A key longer than the field")})
                        .Row({Text("G3"), Text("Never reached")}));

  EXPECT_EQ(Load("Goal"), 1);

  EXPECT_THAT(Shown(), IsEmpty());
  EXPECT_TRUE(sandbox_.folder.Exists("FDGoal.dat"));
  EXPECT_THAT(Query("SELECT GoalID, Description FROM Goal"),
              ElementsAre(ElementsAre("G1", "Complete Fifth Dawn")));
}

// A row whose key is Null or Empty is refused like any record the table
// refuses: the load ends with the error, the rows before it stay for the
// caller to commit, the file stays, and no keyless record is stored.
TEST_F(LoaderTest, ARowWithoutItsKeyIsRefused) {
  struct {
    const char* table;
    DataFile file;
    const char* stored;  // what the row before it stored
  } cases[] = {
      {"Goal",
       DataFile()
           .Columns({"GoalID", "Description"})
           .Row({Int32(3), Text("Complete Fifth Dawn")})
           .Row({Null(), Text("No key")}),
       "SELECT count(*) FROM Goal WHERE GoalID = 3"},
      {"Card",
       DataFile()
           .Columns({"Series", "Title", "Artist"})
           .Row({Text("FD"), Text("Auriok Champion"), Text("G. Hildebrandt")})
           .Row({Text("FD"), Empty(), Text("No title")}),
       "SELECT count(*) FROM Card WHERE Title = 'Auriok Champion'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.table);
    Put(std::string("FD") + c.table + ".dat", c.file);
    try {
      Load(c.table);
      ADD_FAILURE() << "the keyless row was taken";
    } catch (const Error& error) {
      EXPECT_EQ(error.number(), error_number::kNullKey) << error.description();
    }
    EXPECT_TRUE(sandbox_.folder.Exists(std::string("FD") + c.table + ".dat"));
    EXPECT_THAT(Query(c.stored), ElementsAre(ElementsAre("1")));
    EXPECT_THAT(Query("SELECT count(*) FROM Goal WHERE GoalID IS NULL"),
                ElementsAre(ElementsAre("0")));
    EXPECT_THAT(Query("SELECT count(*) FROM Card WHERE Title IS NULL OR Title = ''"),
                ElementsAre(ElementsAre("0")));
  }
}

// Each way a load ends is told apart, where the count the sequence goes by
// gives 0 for three of them.
TEST_F(LoaderTest, EachEndingSaysWhatHappened) {
  auto result = [&](const std::string& table) {
    return LoadTableFile(*database_, table, "FD", *shell_);
  };
  EXPECT_EQ(result("Spell"), (LoadResult{LoadOutcome::kFileMissing, 0}));
  Put("FDCreature.dat", DataFile().Columns({"Title", "Power"}));
  EXPECT_EQ(result("Creature"), (LoadResult{LoadOutcome::kLoaded, 0}));
  Alter("DROP TABLE Series; DROP TABLE Goal;");
  Put("FDSeries.dat", DataFile().Columns({"SeriesCD"}).Row({Text("FD")}));
  EXPECT_EQ(result("Series"), (LoadResult{LoadOutcome::kTableUnusable, 0}));
  Put("FDGoal.dat", DataFile().Columns({"GoalID"}).Row({Int32(3)}));
  EXPECT_EQ(result("Goal"), (LoadResult{LoadOutcome::kTableSkipped, 0}));
  EXPECT_EQ(result("Goal").count(), 1);
}

TEST_F(LoaderTest, GoalKeyTheSeekRefusesIsUnhandled) {
  Put("FDGoal.dat", DataFile()
                        .Columns({"GoalID", "Description"})
                        .Row({Int32(3), Text("Complete Fifth Dawn")})
                        .Row({Text("three"), Text("Refused")}));

  EXPECT_THROW(Load("Goal"), Error);

  EXPECT_TRUE(sandbox_.folder.Exists("FDGoal.dat"));
  database_->Commit();  // as the run does before its report
  EXPECT_THAT(Query("SELECT GoalID, Description FROM Goal WHERE GoalID = 3"),
              ElementsAre(ElementsAre("3", "Complete Fifth Dawn")));
}

// Damage inside the rows ends the run: the file stays, rows before the
// damage stay stored, the damaged row is not.
TEST_F(LoaderTest, BadTypeCodeInARowIsUnhandledAndKeepsTheFile) {
  Put("FDCreature.dat", DataFile()
                            .Columns({"Title", "Power"})
                            .Row({Text("Auriok Glaivemaster"), Byte(1)})
                            .Row({Text("Bringer of the Red Dawn")})
                            .Raw(Code(9) + Le16(5)));

  try {
    Load("Creature");
    ADD_FAILURE() << "the load did not fail";
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), error_number::kBadFileFormat);
  }

  EXPECT_TRUE(sandbox_.folder.Exists("FDCreature.dat"));
  EXPECT_THAT(Shown(), IsEmpty());
  database_->Commit();
  EXPECT_THAT(Query("SELECT Title FROM Creature ORDER BY Title"),
              ElementsAre(ElementsAre("Auriok Glaivemaster"), ElementsAre("Solemn Simulacrum")));
}

// A file system whose deletions fail, as a read-only folder would.
class UndeletableFiles : public FileSystemWrapper {
 public:
  using FileSystemWrapper::FileSystemWrapper;
  void DeleteFile(const std::string& path) override {
    throw Error::FileSystem(EACCES, "Cannot delete \"" + path + "\": Permission denied",
                            Cause::kEnvironment);
  }
};

// The loader leaves committing to its caller: its rows are in the open
// transaction when it asks for the deletion, and a failed deletion (which
// ends the run, whose report commits first) loses none of them.
TEST_F(LoaderTest, RowsStayInTheOpenTransactionForTheCallerToCommit) {
  UndeletableFiles files(sandbox_.files);
  Shell shell{sandbox_.desktop, files};
  shell_ = &shell;
  Put("FDSeries.dat",
      DataFile().Columns({"SeriesCD", "SeriesName"}).Row({Text("FD"), Text("Fifth Dawn")}));

  EXPECT_THROW(Load("Series"), Error);

  EXPECT_TRUE(sandbox_.folder.Exists("FDSeries.dat"));
  // No other program can read the database before the commit.
  EXPECT_THROW(QueryValue(DatabasePath(), "SELECT count(*) FROM Series"), std::runtime_error);
  EXPECT_THAT(Query("SELECT SeriesName FROM Series WHERE SeriesCD = 'FD'"),
              ElementsAre(ElementsAre("Fifth Dawn")));
}

}  // namespace
}  // namespace quillark
