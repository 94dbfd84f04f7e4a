// Whole runs of the built program on a Quillark folder with release files:
// the load sequence, its stop rule, the graphic move and the success message.
#include <gtest/gtest.h>
#include <unistd.h>

#include "testing/data_file_builder.h"
#include "testing/test_support.h"

namespace quillark {
namespace {

using testing::ProcessResult;
using testing::QueryRows;
using testing::QueryValue;
using testing::TempFolder;
using V = TypedValue;

using Rows = std::vector<std::vector<std::string>>;

// The closing box as it appears on standard output. Tests that compare the output's tail with it
// also require that nothing is printed after it.
constexpr const char* kSuccessBox = "=== Quillark Update ===\nSeries Successfully Loaded!\n[OK]\n";

// One release data file: the column identifiers, then the rows.
std::string DataFile(const std::vector<std::string>& columns,
                     const std::vector<std::vector<V>>& rows) {
  testing::DataFile file;
  file.Columns(columns);
  for (const auto& row : rows) file.Row(row);
  return file.bytes();
}

V Text(const char* s) { return V::Text(s); }

// Set-up gives each test of this class a folder in which a run succeeds; a test that expects
// something else first changes one thing, so the result can be traced to that change.
class ReleaseRunTest : public ::testing::Test {
 protected:
  TempFolder folder_;
  // Must be declared after folder_: members are initialised in declaration order, and the program
  // is installed into that folder, which is how it finds the database without an option.
  std::string program_ = testing::InstallProgram("quillark-update", folder_.path());

  void SetUp() override {
    testing::CreateSampleDatabase(Db());
    folder_.MakeFolder("Graphics/Series");
    WriteRelease();
  }

  std::string Db() const { return folder_.Join("Quillark.mdb"); }
  std::string Value(const std::string& sql) const { return QueryValue(Db(), sql); }
  Rows Query(const std::string& sql) const { return QueryRows(Db(), sql); }

  // Writes all six files with the same bytes on each call and leaves the database alone, so a test
  // can call it again to put back a file it removed.
  void WriteRelease() const {
    // Goal 2 is in the sample already and goal 3 is new, so one file covers both replacing and
    // adding a row.
    folder_.WriteFile("FDGoal.dat",
                      DataFile({"GoalID", "Description", "SortOrder"},
                               {{V::Int32(2), Text("Four of every common"), V::Int32(25)},
                                {V::Int32(3), Text("Complete Fifth Dawn"), V::Int32(30)}}));
    // Dates are day numbers, so 38142 must come back as 2004-06-04 and 35346, 2796 days earlier,
    // as 1996-10-08.
    folder_.WriteFile("FDSeries.dat", DataFile({"SeriesCD", "SeriesName", "ReleaseDate",
                                                "CardCount", "LegalE", "SortOrder"},
                                               {{Text("FD"), Text("Fifth Dawn"), V::FromDate(38142),
                                                 V::Int16(165), V::Boolean(true), V::Int32(160)},
                                                {Text("MR"), Text("Mirage"), V::FromDate(35346),
                                                 V::Int16(350), V::Boolean(true), V::Int32(60)}}));
    folder_.WriteFile("FDSpell.dat",
                      DataFile({"Title", "SpellType", "CastingCost"},
                               {{Text("Fist of Suns"), Text("Artifact"), Text("3")}}));
    folder_.WriteFile(
        "FDCreature.dat",
        DataFile({"Title", "CreatureType", "Power", "Toughness"},
                 {{Text("Bringer of the Red Dawn"), Text("Bringer"), V::Byte(5), V::Byte(5)}}));
    // Prices count ten-thousandths: 37500 is stored as 3.75 and 30000 as 3. The second row spells
    // its key "ds" and "SKULLCLAMP" so that it finds the sample's card only if letter case is
    // ignored.
    folder_.WriteFile("FDCard.dat", DataFile({"Series", "Title", "EncNbr", "Rarity", "Price"},
                                             {{Text("FD"), Text("Bringer of the Red Dawn"),
                                               V::Int32(40001), Text("R"), V::FromCurrency(37500)},
                                              {Text("ds"), Text("SKULLCLAMP"), V::Int32(39502),
                                               Text("U"), V::FromCurrency(30000)}}));
    folder_.WriteFile("FD.gif", "GIF89a-sample");
  }

  // The default input, one Enter, answers the question the program opens with. The result carries
  // the exit status and both output streams, which the tests check separately.
  ProcessResult Run(const std::string& input = "\n") const {
    return testing::RunProcess({program_}, input);
  }

  bool Exists(const std::string& name) const { return folder_.Exists(name); }
  void ExpectReleaseFiles(const std::vector<std::string>& names, bool exist) const {
    for (const auto& name : names) EXPECT_EQ(Exists(name), exist) << name;
  }
};

TEST_F(ReleaseRunTest, LoadsTheWholeRelease) {
  const ProcessResult result = Run();
  EXPECT_EQ(result.exit_status, 0) << result.out << result.err;
  EXPECT_EQ(result.out.substr(result.out.size() - std::string(kSuccessBox).size()), kSuccessBox);

  // Goal 1 shows the correction, a shift of its SortOrder to 110. Goal 2 has the file's 25, which
  // shows that file rows are stored after the corrections: the other way round, the shift would
  // have changed the 25 as well.
  EXPECT_EQ(Query("SELECT GoalID, Description, SortOrder FROM Goal ORDER BY GoalID"),
            (Rows{{"1", "Complete Onslaught", "110"},
                  {"2", "Four of every common", "25"},
                  {"3", "Complete Fifth Dawn", "30"}}));
  EXPECT_EQ(
      Query("SELECT SeriesName, ReleaseDate, CardCount, LegalE, LegalS, SortOrder FROM Series "
            "WHERE SeriesCD IN ('FD', 'MR') ORDER BY SeriesCD"),
      (Rows{{"Fifth Dawn", "2004-06-04 00:00:00", "165", "1", "1", "160"},
            {"Mirage", "1996-10-08 00:00:00", "350", "1", "1", "60"}}));
  EXPECT_EQ(Value("SELECT SpellType FROM Spell WHERE Title = 'Fist of Suns'"), "Artifact");
  EXPECT_EQ(Value("SELECT Power || '/' || Toughness FROM Creature WHERE Title LIKE 'Bringer%'"),
            "5/5");
  // A new card gets the schema's defaults; an existing one, found regardless
  // of letter case, keeps what the release does not carry.
  EXPECT_EQ(Query("SELECT Series, Title, EncNbr, Rarity, Price, Quantity FROM Card "
                  "WHERE Series IN ('FD', 'DS') ORDER BY Series"),
            (Rows{{"DS", "Skullclamp", "39502", "U", "3", "4"},
                  {"FD", "Bringer of the Red Dawn", "40001", "R", "3.75", "0"}}));

  // A run that loads everything deletes its five data files; the graphic leaves the folder by
  // being moved, as the next check shows.
  ExpectReleaseFiles(
      {"FDGoal.dat", "FDSeries.dat", "FDSpell.dat", "FDCreature.dat", "FDCard.dat", "FD.gif"},
      false);
  EXPECT_EQ(folder_.ReadFile("Graphics/Series/FD.gif"), "GIF89a-sample");
}

// A stop before the end of the load sequence changes nothing: the
// database is as it was, byte for byte, and every release file is still
// there for the run that follows the fix.
TEST_F(ReleaseRunTest, StopsAtAMissingDataFile) {
  ::unlink(folder_.Join("FDSpell.dat").c_str());
  const std::string before = folder_.ReadFile("Quillark.mdb");
  const ProcessResult result = Run();
  // Status 4 marks a stop at a data file; a full load ends with 0 and a damaged file with 1.
  EXPECT_EQ(result.exit_status, 4);
  EXPECT_NE(result.out.find("=== Quillark Update ===\nUnable to find data file \"FDSpell.dat\"!\n"
                            "[OK]\n"),
            std::string::npos)
      << result.out;
  // The reason, with the path looked for and what to do, on standard error.
  EXPECT_NE(result.err.find("quillark-update: no data file at " + folder_.Join("FDSpell.dat") +
                            " (no ordinary file of that name): the release files must lie in the "
                            "Quillark folder, beside Quillark.mdb. Nothing was changed; every "
                            "release file is still here.\n"),
            std::string::npos)
      << result.err;
  EXPECT_EQ(result.out.find("Successfully"), std::string::npos);
  // FDSpell.dat comes after the goal and series files, so equal bytes show that nothing of those
  // two files or of the corrections was kept.
  EXPECT_EQ(folder_.ReadFile("Quillark.mdb"), before);
  ExpectReleaseFiles({"FDGoal.dat", "FDSeries.dat", "FDCreature.dat", "FDCard.dat", "FD.gif"},
                     true);
  EXPECT_FALSE(Exists("Graphics/Series/FD.gif"));

  // The missing file put back, the next run loads the whole release, its
  // corrections once.
  WriteRelease();
  EXPECT_EQ(Run().exit_status, 0);
  // One shift gives goal 1 its 110. Had the stopped run kept its correction, this second run would
  // have made it 210.
  EXPECT_EQ(Query("SELECT SortOrder FROM Goal ORDER BY GoalID"), (Rows{{"110"}, {"25"}, {"30"}}));
  EXPECT_EQ(Value("SELECT count(*) FROM Card WHERE Series = 'FD'"), "1");
}

// The file has its columns but no row, and ends the run with the same status 4 as a missing one,
// yet without a box. The search for a newline followed by "=== " passes over the question, whose
// box opens the output, and would find a second one.
TEST_F(ReleaseRunTest, StopsSilentlyAtADataFileWithNoRow) {
  folder_.WriteFile("FDCreature.dat", DataFile({"Title", "CreatureType"}, {}));
  const std::string before = folder_.ReadFile("Quillark.mdb");
  const ProcessResult result = Run();
  EXPECT_EQ(result.exit_status, 4);
  // The question is the only box.
  EXPECT_EQ(result.out.find("\n=== "), std::string::npos) << result.out;
  EXPECT_NE(result.err.find("quillark-update: FDCreature.dat holds no record, so the update stops "
                            "there. Nothing was changed; every release file is still here.\n"),
            std::string::npos)
      << result.err;
  EXPECT_EQ(folder_.ReadFile("Quillark.mdb"), before);
  ExpectReleaseFiles(
      {"FDGoal.dat", "FDSeries.dat", "FDSpell.dat", "FDCreature.dat", "FDCard.dat", "FD.gif"},
      true);
}

// The graphic does not decide the outcome: each case expects exit 0 and the success box. The
// fixture's own folder serves here as the source of the data files, and each case runs in a folder
// of its own.
TEST_F(ReleaseRunTest, SucceedsWhateverBecomesOfTheGraphic) {
  struct Case {
    const char* label;
    bool graphic_present;
    const char* already_there;  // name of a file already at the destination
    const char* graphics_folder;
  } cases[] = {
      {"graphic absent", false, nullptr, "Graphics/Series"},
      {"destination exists", true, "FD.gif", "Graphics/Series"},
      {"destination exists in other letter case", true, "fd.GIF", "Graphics/Series"},
      {"folders in other letter case", true, nullptr, "graphics/SERIES"},
      {"no destination folder", true, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    TempFolder folder;
    const std::string program = testing::InstallProgram("quillark-update", folder.path());
    testing::CreateSampleDatabase(folder.Join("Quillark.mdb"));
    for (const char* name :
         {"FDGoal.dat", "FDSeries.dat", "FDSpell.dat", "FDCreature.dat", "FDCard.dat"}) {
      folder.WriteFile(name, folder_.ReadFile(name));
    }
    if (c.graphic_present) folder.WriteFile("FD.gif", "new graphic");
    if (c.graphics_folder) folder.MakeFolder(c.graphics_folder);
    // Falls back to the default names when the case gives none: "graphics/SERIES" with no file
    // already there yields "graphics/SERIES/FD.gif". In the case without a folder the path is
    // built but not used.
    const std::string destination =
        std::string(c.graphics_folder ? c.graphics_folder : "Graphics/Series") + "/" +
        (c.already_there ? c.already_there : "FD.gif");
    // Needs the folder made above; the different text tells afterwards which graphic is at the
    // destination.
    if (c.already_there) folder.WriteFile(destination, "old graphic");

    const ProcessResult result = testing::RunProcess({program}, "\n");
    EXPECT_EQ(result.exit_status, 0) << c.label;
    EXPECT_NE(result.out.find(kSuccessBox), std::string::npos) << c.label;
    // A move needs the graphic, the folder and a free destination; of the five cases just "folders
    // in other letter case" meets all three.
    const bool moved = c.graphic_present && c.graphics_folder && !c.already_there;
    EXPECT_EQ(folder.Exists("FD.gif"), c.graphic_present && !moved) << c.label;
    if (moved) {
      EXPECT_EQ(folder.ReadFile(destination), "new graphic") << c.label;
    }
    if (c.already_there) {
      EXPECT_EQ(folder.ReadFile(destination), "old graphic") << c.label;
    }
  }
}

// With no Goal table the release's goals cannot be stored, and the run is still expected to load
// the other four files and report success.
TEST_F(ReleaseRunTest, GoesOnWhenTheGoalTableFails) {
  testing::ExecSql(Db(), "DROP TABLE Goal");
  const ProcessResult result = Run();
  EXPECT_EQ(result.exit_status, 0) << result.out;
  EXPECT_NE(result.out.find(kSuccessBox), std::string::npos);
  EXPECT_EQ(result.out.find("configuration"), std::string::npos);
  // Kept because its rows were stored nowhere; deleting it would lose them.
  EXPECT_TRUE(Exists("FDGoal.dat"));
  ExpectReleaseFiles({"FDSeries.dat", "FDSpell.dat", "FDCreature.dat", "FDCard.dat"}, false);
  EXPECT_EQ(Value("SELECT count(*) FROM Card WHERE Series = 'FD'"), "1");
  EXPECT_TRUE(Exists("Graphics/Series/FD.gif"));
}

// A second run after a success stops at the missing Goal file and changes
// nothing: the corrective statements run once.
TEST_F(ReleaseRunTest, ASecondRunStopsAtTheGoneGoalFile) {
  ASSERT_EQ(Run().exit_status, 0);
  const std::string loaded = folder_.ReadFile("Quillark.mdb");
  const ProcessResult second = Run();
  // The goal file is the first one looked for, so the run stops there, and goal 1 stays at 110
  // instead of moving to 210.
  EXPECT_EQ(second.exit_status, 4);
  EXPECT_NE(second.out.find("Unable to find data file \"FDGoal.dat\"!"), std::string::npos);
  EXPECT_EQ(folder_.ReadFile("Quillark.mdb"), loaded);
  EXPECT_EQ(Query("SELECT SortOrder FROM Goal ORDER BY GoalID"), (Rows{{"110"}, {"25"}, {"30"}}));
}

TEST_F(ReleaseRunTest, ABadDataFileEndsTheRunAndIsKept) {
  std::string card = DataFile({"Series", "Title", "EncNbr"},
                              {{Text("FD"), Text("Fist of Suns"), V::Int32(40002)}});
  // The length 2 is needed because the second byte is zero: a string built from the literal alone
  // would end before it and append one byte. The sound row ahead of it puts the damage midway
  // through the file.
  card += std::string("\x09\x00", 2);  // no such kind
  folder_.WriteFile("FDCard.dat", card);
  const std::string before = folder_.ReadFile("Quillark.mdb");
  const ProcessResult result = Run();
  // A damaged file is reported as an error, with status 1, unlike the stops at a missing or empty
  // file, which give 4.
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_NE(result.out.find("Unexpected error 321 (updater):"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("FDCard.dat"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("Nothing was changed; every release file is still here."),
            std::string::npos)
      << result.out;
  // Not even the row before the damage is stored.
  EXPECT_EQ(folder_.ReadFile("Quillark.mdb"), before);
  ExpectReleaseFiles(
      {"FDGoal.dat", "FDSeries.dat", "FDSpell.dat", "FDCreature.dat", "FDCard.dat", "FD.gif"},
      true);
}

// Installed away from the Quillark folder, the updater is told where it is.
TEST_F(ReleaseRunTest, LoadsTheReleaseOfTheFolderNamedWithC) {
  TempFolder elsewhere;
  const std::string program = testing::InstallProgram("quillark-update", elsewhere.path());
  // The program's own folder holds nothing to load, so success depends on -C. The path goes into
  // Graphics and back out, which checks that it need not be in its simplest form.
  const ProcessResult result =
      testing::RunProcess({program, "-C", folder_.path() + "/Graphics/.."}, "\n");
  EXPECT_EQ(result.exit_status, 0) << result.out << result.err;
  EXPECT_EQ(result.out.substr(result.out.size() - std::string(kSuccessBox).size()), kSuccessBox);
  EXPECT_EQ(Value("SELECT count(*) FROM Card WHERE Series = 'FD'"), "1");
  ExpectReleaseFiles(
      {"FDGoal.dat", "FDSeries.dat", "FDSpell.dat", "FDCreature.dat", "FDCard.dat", "FD.gif"},
      false);
  EXPECT_EQ(folder_.ReadFile("Graphics/Series/FD.gif"), "GIF89a-sample");
}

// A Quillark folder whose name holds letters of several scripts, reached as
// the program's own folder and when -C names it.
TEST_F(ReleaseRunTest, LoadsTheReleaseOfAFolderWithANonAsciiName) {
  for (const bool named : {false, true}) {
    SCOPED_TRACE(named ? "-C" : "its own folder");
    TempFolder root;
    const std::string name = "Sammlung \u00c6r\u00f8 \u2013 \u30ab\u30fc\u30c9";
    root.MakeFolder(name + "/Graphics/Series");
    const std::string quillark = root.Join(name);
    for (const char* file : {"Quillark.mdb", "FDGoal.dat", "FDSeries.dat", "FDSpell.dat",
                             "FDCreature.dat", "FDCard.dat", "FD.gif"}) {
      root.WriteFile(name + "/" + file, folder_.ReadFile(file));
    }
    // When -C names the folder, the program used is the one installed in the fixture's folder,
    // beside a complete release of its own.
    const std::vector<std::string> argv =
        named ? std::vector<std::string>{program_, "-C", quillark}
              : std::vector<std::string>{testing::InstallProgram("quillark-update", quillark)};
    const ProcessResult result = testing::RunProcess(argv, "\n");
    EXPECT_EQ(result.exit_status, 0) << result.out << result.err;
    EXPECT_EQ(
        QueryValue(quillark + "/Quillark.mdb", "SELECT count(*) FROM Card WHERE Series = 'FD'"),
        "1");
    EXPECT_EQ(root.ReadFile(name + "/Graphics/Series/FD.gif"), "GIF89a-sample");
    EXPECT_FALSE(root.Exists(name + "/FDCard.dat"));
    // The fixture's folder must be unchanged: a run that ignored -C would have loaded the release
    // there and given 1.
    EXPECT_EQ(Value("SELECT count(*) FROM Card WHERE Series = 'FD'"), "0");
  }
}

// Every spelling of the option names the folder: its database opens, and
// the run stops at its missing first data file rather than at the
// cannot-open message of the program's own empty folder.
TEST(FolderOptionTest, EverySpellingNamesTheFolder) {
  TempFolder home;
  const std::string program = testing::InstallProgram("quillark-update", home.path());
  const struct {
    const char* label;
    std::vector<std::string> args;  // the folder's path follows the last
  } cases[] = {
      {"-C DIR", {"-C"}},
      {"-CDIR", {"-C"}},
      {"--folder DIR", {"--folder"}},
      {"--folder=DIR", {"--folder="}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Holds a database and no release file, so the goal file's message is reached just when this
    // folder's database was opened.
    TempFolder quillark;
    testing::CreateSampleDatabase(quillark.Join("Quillark.mdb"));
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    // A label with no space stands for the joined spellings: the path is glued to the last
    // argument, directly after "-C" or "--folder=". With a space in the label, the path becomes an
    // argument of its own.
    if (std::string(c.label).find(' ') == std::string::npos) {
      argv.back() += quillark.path();
    } else {
      argv.push_back(quillark.path());
    }
    const ProcessResult result = testing::RunProcess(argv, "\n");
    EXPECT_EQ(result.exit_status, 4) << result.out << result.err;
    EXPECT_NE(result.out.find("Unable to find data file \"FDGoal.dat\"!"), std::string::npos)
        << result.out;
  }
}

}  // namespace
}  // namespace quillark
