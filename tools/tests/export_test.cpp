// `quillark-dat export`, run as the built program on SQLite files in a
// temporary folder: the kinds of the declared types, the key fields first,
// values a data file cannot hold, a condition that tries to be more than one,
// and the sample collection exported, checked, dumped, packed and loaded back
// without a change.
#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>

#include "base/error.h"
#include "datafiles/table_loader.h"
#include "testing/data_file_builder.h"
#include "tools/quillark_dat/export.h"
#include "tools/tests/tool_process.h"

namespace quillark {
namespace {

using ::testing::HasSubstr;
using namespace quillark::testing;

// The spelling matters: the tests paste each name into `FD<name>.dat` paths and `--table`
// arguments, and compare it with the name that cut prints for each file it writes.
constexpr const char* kTables[] = {"Goal", "Series", "Spell", "Creature", "Card"};

// An earlier data file at an output's path, which a command may replace.
std::string EarlierFile() { return DataFile().Columns({"Earlier"}).bytes(); }

// GoogleTest builds a new fixture for each test, so each one starts with its own folder and a
// newly made sample database. What one test inserts, updates or leaves on disk never reaches
// another.
class Export : public ::testing::Test {
 protected:
  Export() { CreateSampleDatabase(master_); }

  // `args` is taken by value because the program, the subcommand and `--db` are inserted in front
  // of it. A test that needs another database, or none, has to call RunProcess itself, as the
  // cases of a missing database do.
  ProcessResult Run(std::vector<std::string> args) const {
    args.insert(args.begin(), {Dat(), "export", "--db", master_});
    return RunProcess(args, "");
  }

  // The export of `table` as dump's JSON document.
  nlohmann::json Exported(const std::string& table, std::vector<std::string> args) const {
    // The table goes in front and the output last, where `-` sends the data file to standard
    // output. The bytes are then saved as `FD<table>.dat` in the fixture's folder, so a call
    // replaces a file a test has put there under that name.
    args.insert(args.begin(), {"--table", table});
    args.push_back("-");
    const ProcessResult run = Run(args);
    // A function that returns a value cannot use the ASSERT_ macros, so a failed run is recorded
    // here and the function goes on. If dump then prints no JSON, the parse throws and GoogleTest
    // reports that as a second failure.
    EXPECT_EQ(run.exit_status, 0) << run.err;
    const std::string name = "FD" + table + ".dat";
    folder_.WriteFile(name, run.out);
    const ProcessResult dump =
        RunProcess({Dat(), "dump", "--format", "json", folder_.Join(name)}, "");
    EXPECT_EQ(dump.exit_status, 0) << dump.err;
    return nlohmann::json::parse(dump.out);
  }

  // `folder_` must stay declared before `master_`: members are initialized in the order of
  // declaration, and `master_` is built from `folder_`. Both exist by the time the constructor's
  // body creates the database.
  TempFolder folder_;
  const std::string master_ = folder_.Join("Master.mdb");
};

TEST_F(Export, EachValueTakesTheKindOfItsDeclaredType) {
  // The values are plain SQLite numbers and texts, so the kinds expected below can only come from
  // the declared types: the 1 in Foil becomes true, the 3 in Quantity an int16, the 0.25 in Price
  // a currency of "0.2500". A bare integer in dump's JSON is an int32, which is why EncNbr has no
  // kind beside it.
  ExecSql(master_,
          "INSERT INTO Card (Series, Title, EncNbr, Price, Foil, Quantity, Artist, Strength) "
          "VALUES ('FD', 'Auriok Glassblade', 40001, 0.25, 1, 3, 'Renée Calloway', NULL);"
          "INSERT INTO Series (SeriesCD, SeriesName, ReleaseDate, CardCount, SortOrder) "
          "VALUES ('FD', 'Fifth Dawn', '2004-06-04 10:30:00', 165, 160);"
          "INSERT INTO Creature (Title, Power, Toughness) VALUES ('Auriok Glassblade', 2, 1);");
  // The keys come first whatever --columns says, and once.
  EXPECT_EQ(Exported("Card", {"--where", "Series = 'FD'", "--with-collectors-fields", "--columns",
                              "Price,Title,Foil,Quantity,Artist,Strength,EncNbr"}),
            nlohmann::json::parse(R"({"keys": 2,
              "columns": ["Series", "Title", "Price", "Foil", "Quantity", "Artist", "Strength",
                          "EncNbr"],
              "rows": [["FD", "Auriok Glassblade", {"currency": "0.2500"}, true, {"int16": 3},
                        "Renée Calloway", null, 40001]]})"));
  // LegalE is not named in the INSERT, so its true is what the table itself gives such a row.
  // CardCount and SortOrder are both whole numbers, yet only the first is an int16: the declared
  // type decides, not the size of the value.
  EXPECT_EQ(Exported("Series", {"--where", "SeriesCD = 'FD'", "--columns",
                                "ReleaseDate,CardCount,SortOrder,LegalE"})["rows"],
            nlohmann::json::parse(
                R"([["FD", {"date": "2004-06-04T10:30:00"}, {"int16": 165}, 160, true]])"));
  // Without `--columns` the fields come in the table's own order. Those the INSERT left out are
  // null and still take their place in the row.
  EXPECT_EQ(Exported("Creature", {"--where", "Title = 'Auriok Glassblade'"}),
            nlohmann::json::parse(R"({"keys": 1,
              "columns": ["Title", "CreatureType", "Power", "Toughness", "RulesText"],
              "rows": [["Auriok Glassblade", null, {"byte": 2}, {"byte": 1}, null]]})"));
}

TEST_F(Export, AValueADataFileCannotHoldNamesRowAndColumnAndWritesNothing) {
  // Each case spoils one field of the same card, and the message must lead the author to it: the
  // row's number, its key values in brackets, then the column. 5000000000 is above 2147483647, the
  // largest 32-bit signed integer, though SQLite stores it without complaint.
  const struct {
    const char* label;
    std::string sql;
    std::string says;
  } kCases[] = {
      {"a character Windows-1252 lacks",
       "UPDATE Card SET Artist = '王 Wei' WHERE Title = 'Skullclamp'",
       "row 1 (DS, Skullclamp), column Artist: the text holds U+738B"},
      {"an integer beyond 32 bits",
       "UPDATE Card SET EncNbr = 5000000000 WHERE Title = 'Skullclamp'",
       "row 1 (DS, Skullclamp), column EncNbr: the integer 5000000000 is beyond the 32 bits"},
      {"a blob", "UPDATE Card SET CardText = x'00ff' WHERE Title = 'Skullclamp'",
       "column CardText: a blob"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    // The database is made anew for each case. Otherwise the Artist text of the first case would
    // still be in the row, and could be reported in place of the value under test.
    std::filesystem::remove(master_);
    CreateSampleDatabase(master_);
    ExecSql(master_, c.sql);
    // A file already at the output path makes the last check stronger: a run that emptied, removed
    // or half replaced it before meeting the bad value would be caught, not only one that created
    // a file.
    folder_.WriteFile("FDCard.dat", EarlierFile());
    const ProcessResult run = Run({"--table", "Card", folder_.Join("FDCard.dat")});
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_THAT(run.err, HasSubstr(c.says));
    EXPECT_THAT(run.err, HasSubstr("FDCard.dat is not written"));
    EXPECT_EQ(folder_.ReadFile("FDCard.dat"), EarlierFile());
  }
}

// The condition is the author's own filter on their own database; all it can
// do is choose rows.
TEST_F(Export, TheConditionCannotChangeTheDatabase) {
  // The whole file is compared byte for byte at the end, after the refused conditions and the
  // accepted one, so a change in any table or in the file's header would show.
  const std::string before = folder_.ReadFile("Master.mdb");
  // The first condition has brackets that would balance if it were set between a pair of them, and
  // the second ends in a comment mark that would hide whatever followed. Both must be refused for
  // the `;`, before any part of them runs. The last two are single conditions that fail with
  // SQLite's own messages.
  const struct {
    const char* label;
    std::string where;
    std::string says;
  } kCases[] = {
      {"a second statement", "1); DELETE FROM Card; SELECT (1",
       "a `;` and a second statement are refused"},
      {"a second statement after a closed query", "1) ORDER BY 1; DELETE FROM Card --",
       "a `;` and a second statement are refused"},
      {"a comment", "Series = 'DS' -- the Darksteel ones", "comments are refused"},
      {"not SQL", "Series =", "syntax error"},
      {"an unknown field", "Nonesuch = 1", "no such column: Nonesuch"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    const ProcessResult run = Run({"--table", "Card", "--where", c.where, folder_.Join("x.dat")});
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_THAT(run.err, HasSubstr(c.says));
    EXPECT_FALSE(folder_.Exists("x.dat"));
  }
  // A `;` or comment marks inside a text are the text's.
  const ProcessResult quoted =
      Run({"--table", "Card", "--where", "Series = 'DS' OR Title = 'a; --b'", "-"});
  // The quoted text holds both a `;` and `--`, so a plain search for those characters would refuse
  // this condition. Only marks outside a quoted text count.
  EXPECT_EQ(quoted.exit_status, 0) << quoted.err;
  EXPECT_EQ(folder_.ReadFile("Master.mdb"), before);
}

TEST_F(Export, RefusesWhatTheDatabaseOrTheLoaderDoesNotHave) {
  // Both requests are well formed but cannot be met, so they end with status 1. A command line
  // that lacks `--db` altogether ends with 2, as the last check of this test shows.
  const struct {
    const char* label;
    std::vector<std::string> args;
    std::string says;
  } kCases[] = {
      {"a table the loader does not know", {"--table", "Cycle", "-"}, "no release table"},
      {"a field the table lacks",
       {"--table", "Card", "--columns", "Price,Nonesuch", "-"},
       "the Card table has no field \"Nonesuch\""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    const ProcessResult run = Run(c.args);
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_THAT(run.err, HasSubstr(c.says));
  }
  // SQLite's plain open call creates a file that is missing, so a mistyped path could leave an
  // empty database behind. The check that `none.mdb` does not exist guards against that.
  const ProcessResult missing =
      RunProcess({Dat(), "export", "--db", folder_.Join("none.mdb"), "--table", "Card", "-"}, "");
  EXPECT_EQ(missing.exit_status, 1);
  EXPECT_THAT(missing.err, HasSubstr("Cannot open database"));
  EXPECT_FALSE(folder_.Exists("none.mdb"));

  // The file must not be empty, since SQLite takes an empty file for a new database. It also reads
  // a file's header only when first asked for data, so this error comes after an open that
  // succeeded.
  folder_.WriteFile("text.mdb", "not a database at all, just some text that is long enough");
  const ProcessResult not_sqlite =
      RunProcess({Dat(), "export", "--db", folder_.Join("text.mdb"), "--table", "Card", "-"}, "");
  EXPECT_EQ(not_sqlite.exit_status, 1);
  EXPECT_THAT(not_sqlite.err, HasSubstr("not a database"));

  const ProcessResult no_table = RunProcess({Dat(), "export", "--table", "Card", "-"}, "");
  EXPECT_EQ(no_table.exit_status, 2);
}

TEST_F(Export, TheCollectorsOwnFieldsStayOutUnlessNamed) {
  EXPECT_EQ(Exported("Card", {"--where", "Title = 'Skullclamp'"})["columns"],
            nlohmann::json::parse(R"(["Series", "Title", "EncNbr", "Color", "Rarity", "CardType",
              "CastingCost", "Strength", "Artist", "Price", "Foil", "CardText"])"));
  // The lower-case `goal` is deliberate: the table's name is matched in any letter case. Exported
  // uses the name as given, so the file it saves here is `FDgoal.dat`.
  const nlohmann::json goal = Exported("goal", {});
  EXPECT_EQ(std::find(goal["columns"].begin(), goal["columns"].end(), "Achieved"),
            goal["columns"].end());
  // Named, it is refused unless the option says so, in any letter case;
  // the blanks around names are not part of them.
  for (const char* table : {"Card", "Goal"}) {
    SCOPED_TRACE(table);
    // The field is written in another letter case than the table's, while the refusal must name it
    // as the table does: ` quantity ` is reported as Card.Quantity, and `ACHIEVED` as
    // Goal.Achieved.
    const std::string field = std::string(table) == "Card" ? " quantity , Price" : "ACHIEVED";
    const ProcessResult refused =
        Run({"--table", table, "--columns", field, folder_.Join("x.dat")});
    EXPECT_EQ(refused.exit_status, 1);
    EXPECT_THAT(
        refused.err,
        HasSubstr(std::string(table) + (std::string(table) == "Card" ? ".Quantity" : ".Achieved") +
                  " is the collector's own field: a release that carries it overwrites "
                  "every collector's own value (--with-collectors-fields carries it "
                  "anyway); "));
    EXPECT_FALSE(folder_.Exists("x.dat"));
  }
  // With the option the same list is accepted. The keys are put in front, the blanks are dropped,
  // and `quantity` comes out as `Quantity`, the spelling of the table and not of the command line.
  EXPECT_EQ(Exported("Card", {"--where", "Title = 'Skullclamp'", "--with-collectors-fields",
                              "--columns", " quantity , Price"})["columns"],
            nlohmann::json::parse(R"(["Series", "Title", "Quantity", "Price"])"));
}

TEST_F(Export, AConditionThatMatchesNoRowWritesNothingAndFails) {
  // An export without rows counts as a failure, not as an empty release, so the file from an
  // earlier run must survive it.
  folder_.WriteFile("ZZCard.dat", EarlierFile());
  const ProcessResult run =
      Run({"--table", "Card", "--where", "Series = 'ZZ'", folder_.Join("ZZCard.dat")});
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_THAT(run.err, HasSubstr("no row of Card matches the condition"));
  EXPECT_EQ(folder_.ReadFile("ZZCard.dat"), EarlierFile());
}

TEST_F(Export, NeverWritesOntoTheDatabaseItReads) {
  // Neither link has the database's name, so comparing paths as text would miss both. Resolving
  // the path finds the symbolic link but not the hard one, which is a second name for the same
  // file and has no target to follow.
  std::filesystem::create_symlink(master_, folder_.Join("link.dat"));
  std::filesystem::create_hard_link(master_, folder_.Join("hard.dat"));
  const std::string before = folder_.ReadFile("Master.mdb");
  // The last three are the names SQLite gives its own files beside a database. A data file written
  // there could be taken by SQLite for the journal or log of `Master.mdb`.
  for (const std::string out : {"Master.mdb", "link.dat", "hard.dat", "Master.mdb-journal",
                                "Master.mdb-wal", "Master.mdb-shm"}) {
    SCOPED_TRACE(out);
    const ProcessResult run = Run({"--table", "Card", folder_.Join(out)});
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_THAT(run.err, HasSubstr("that it reads; "));
  }
  EXPECT_EQ(folder_.ReadFile("Master.mdb"), before);
  EXPECT_FALSE(folder_.Exists("Master.mdb-journal"));
  EXPECT_FALSE(folder_.Exists("Master.mdb-wal"));
}

// The engine's own mapping reaches the tool: a file that is not a database
// is SQLite's error 26, a failure of the environment, not of the request.
TEST_F(Export, ANonDatabaseGivesTheEnginesError) {
  // This test calls ExportTable in its own process, because the program's exit status and text do
  // not show an Error's source, number and cause as separate values.
  folder_.WriteFile("text.mdb", std::string(4096, 'x'));
  try {
    dat::ExportTable({folder_.Join("text.mdb"), "Card", std::nullopt, std::nullopt});
    // ADD_FAILURE records the failure without throwing, so the catch below sees only an Error that
    // ExportTable threw.
    ADD_FAILURE() << "exported from a text file";
  } catch (const Error& e) {
    EXPECT_EQ(e.source(), ErrorSource::kEngine);
    EXPECT_EQ(e.number(), 26);  // SQLITE_NOTADB
    EXPECT_EQ(e.cause(), Cause::kEnvironment);
  }
}

TEST_F(Export, CutWritesTheWholeReleaseOrNothing) {
  // Only the condition for Card varies. The other four tables have rows to write either way, so an
  // output folder still empty after Card fails shows that none of them was moved in ahead of it.
  const auto recipe = [](const std::string& card_condition) {
    return R"({"tables": {"Goal": {"where": "1"}, "Series": {"where": "SeriesCD = 'DS'"},
      "Spell": {"where": "1"}, "Creature": {"where": "1"},
      "Card": {"where": ")" +
           card_condition + R"(", "columns": ["Price", "Foil"]}}})";
  };
  folder_.MakeFolder("out");
  folder_.WriteFile("recipe.json", recipe("Series = 'ZZ'"));
  // The same command serves all three runs, and `recipe.json` is rewritten between them. A run
  // must therefore finish before the next recipe is written.
  const std::vector<std::string> cut = {Dat(),      "cut",
                                        "--db",     master_,
                                        "--recipe", folder_.Join("recipe.json"),
                                        "--out",    folder_.Join("out")};
  ProcessResult run = RunProcess(cut, "");
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_THAT(run.err, HasSubstr("Card: no row of Card matches the condition"));
  EXPECT_THAT(run.err, HasSubstr("nothing is written"));
  EXPECT_TRUE(std::filesystem::is_empty(folder_.Join("out")));

  // A recipe has to name all the release's tables. One with Goal alone is refused over Series and
  // does not count as a smaller release.
  folder_.WriteFile("recipe.json", R"({"tables": {"Goal": {"where": "1"}}})");
  run = RunProcess(cut, "");
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_THAT(run.err, HasSubstr("has no entry for Series"));

  folder_.WriteFile("recipe.json", recipe("Series = 'DS'"));
  run = RunProcess(cut, "");
  ASSERT_EQ(run.exit_status, 0) << run.err;
  for (const std::string table : kTables) {
    SCOPED_TRACE(table);
    const std::string path = folder_.Join("out/FD" + table + ".dat");
    EXPECT_EQ(RunProcess({Dat(), "check", path}, "").exit_status, 0);
    EXPECT_THAT(run.err, HasSubstr(path + ": " + table));
  }
  // A table cut by a recipe must equal a single export with the same condition and columns.
  // Neither request lists Series or Title, so this also shows that cut adds the keys itself.
  // Exported saves its file in `folder_`, not in `out`, so it does not disturb the file it is
  // compared with.
  EXPECT_EQ(
      Exported("Card", {"--where", "Series = 'DS'", "--columns", "Price,Foil"}),
      nlohmann::json::parse(
          RunProcess({Dat(), "dump", "--format", "json", folder_.Join("out/FDCard.dat")}, "").out));
}

// The files move into DIR together: one that cannot (its name there is a
// folder) leaves every entry of DIR as it was, and nothing is left beside.
TEST_F(Export, CutMovesInEveryFileOrNone) {
  folder_.WriteFile("recipe.json",
                    R"({"tables": {"Goal": {"where": "1"}, "Series": {"where": "1"},
      "Spell": {"where": "1"}, "Creature": {"where": "1"}, "Card": {"where": "1"}}})");
  const auto cut = [&](const std::string& out) {
    return RunProcess({Dat(), "cut", "--db", master_, "--recipe", folder_.Join("recipe.json"),
                       "--out", folder_.Join(out)},
                      "");
  };
  // This lists the folder that holds `out`, not `out` itself, to find a temporary folder left
  // beside it. The names are sorted because directory_iterator promises no order.
  const auto entries = [&] {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder_.path())) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  };
  // A folder stands where the Card file should go, so the rename onto it fails with "Is a
  // directory". Exporting the tables works, and the failure comes only in the moves, when other
  // files may already be in place and have to be taken back.
  folder_.MakeFolder("out/FDCard.dat");
  folder_.WriteFile("out/FDGoal.dat", EarlierFile());
  ::chmod(folder_.Join("out/FDGoal.dat").c_str(), 0640);
  const std::vector<std::string> before = entries();

  ProcessResult run = cut("out");
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_THAT(run.err, HasSubstr(folder_.Join("out/FDCard.dat") + "\": Is a directory"));
  EXPECT_EQ(folder_.ReadFile("out/FDGoal.dat"), EarlierFile());
  // These three had no earlier file, so leaving `out` as it was means that they are absent, while
  // Goal must have its old bytes again.
  for (const std::string table : {"Series", "Spell", "Creature"}) {
    EXPECT_FALSE(folder_.Exists("out/FD" + table + ".dat")) << table;
  }
  EXPECT_TRUE(std::filesystem::is_directory(folder_.Join("out/FDCard.dat")));
  EXPECT_EQ(entries(), before);

  // Once the folder is gone, the same command succeeds, so it was the only obstacle and the failed
  // run left nothing that blocks the next.
  std::filesystem::remove(folder_.Join("out/FDCard.dat"));
  run = cut("out");
  ASSERT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(RunProcess({Dat(), "check", folder_.Join("out/FDGoal.dat")}, "").exit_status, 0);
  struct stat st;
  ASSERT_EQ(::stat(folder_.Join("out/FDGoal.dat").c_str(), &st), 0);
  // The new Goal file takes over the permissions of the one it replaces, here 0640 and not the
  // default for a new file. The mask 07777 drops the file type from st_mode and keeps only the
  // permission bits.
  EXPECT_EQ(st.st_mode & 07777, 0640u);

  // A missing DIR appears with every file in it at once.
  run = cut("new");
  ASSERT_EQ(run.exit_status, 0) << run.err;
  for (const std::string table : kTables) EXPECT_TRUE(folder_.Exists("new/FD" + table + ".dat"));
  // The only new entry is `new` itself; a temporary folder that was copied from and not renamed
  // would make it two.
  EXPECT_EQ(entries().size(), before.size() + 1);
}

// An author's master holds the release once it is loaded; the sample
// recipe cuts from it the sample release's very rows, cell for cell.
TEST_F(Export, TheSampleRecipeCutsTheSampleRelease) {
  // This folder plays the author's installation, with the collection, the packed release and the
  // updater. The cut goes into the fixture's `folder_`, so its files cannot be confused with the
  // packed ones of the same names.
  TempFolder quillark;
  CreateSampleDatabase(quillark.Join("Quillark.mdb"));
  for (const std::string table : kTables) {
    ASSERT_EQ(RunProcess({Dat(), "pack", SampleDir() + "/release/FD" + table + ".json",
                          quillark.Join("FD" + table + ".dat")},
                         "")
                  .exit_status,
              0);
  }
  // The order matters: the updater has to load the packed files before cut runs, because cut reads
  // only the database and finds there just what was loaded.
  ASSERT_EQ(RunProcess({InstallProgram("quillark-update", quillark.path())}, "\n").exit_status, 0);
  const ProcessResult cut =
      RunProcess({Dat(), "cut", "--db", quillark.Join("Quillark.mdb"), "--recipe",
                  SampleDir() + "/recipe.json", "--out", folder_.path()},
                 "");
  ASSERT_EQ(cut.exit_status, 0) << cut.err;
  for (const std::string table : kTables) {
    SCOPED_TRACE(table);
    // Rows are compared as a multiset of their JSON texts: their order may differ between the
    // release's source and the database, but a missing, added or repeated row still counts. The
    // columns are compared in order, since a row's cells follow them.
    const auto cells = [](nlohmann::json document) {
      std::multiset<std::string> rows;
      for (const auto& row : document["rows"]) rows.insert(row.dump());
      return std::make_pair(document["columns"], rows);
    };
    std::ifstream source(SampleDir() + "/release/FD" + table + ".json");
    const ProcessResult dump =
        RunProcess({Dat(), "dump", "--format", "json", folder_.Join("FD" + table + ".dat")}, "");
    EXPECT_EQ(cells(nlohmann::json::parse(dump.out)), cells(nlohmann::json::parse(source)));
  }
}

// The CSV that dump writes packs back into the same file, each cell of
// the kind its field's declared type in the master gives.
TEST_F(Export, PackReadsTheCsvDumpWritesWithKindsFromTheMaster) {
  for (const std::string table : kTables) {
    SCOPED_TRACE(table);
    const std::string name = "FD" + table + ".dat";
    ASSERT_EQ(RunProcess({Dat(), "pack", SampleDir() + "/release/" + "FD" + table + ".json",
                          folder_.Join(name)},
                         "")
                  .exit_status,
              0);
    const ProcessResult csv =
        RunProcess({Dat(), "dump", "--format", "csv", folder_.Join(name)}, "");
    folder_.WriteFile(table + ".csv", csv.out);
    // The second file goes into another folder so that it can keep the name `FD<table>.dat`. The
    // CSV holds no kinds and the command names no table apart from its file names.
    folder_.MakeFolder("again");
    const ProcessResult pack =
        RunProcess({Dat(), "pack", "--db", master_, folder_.Join(table + ".csv"),
                    folder_.Join("again/" + name)},
                   "");
    ASSERT_EQ(pack.exit_status, 0) << pack.err;
    // The files are compared inside EXPECT_TRUE so that a failure does not print two whole binary
    // files.
    EXPECT_TRUE(folder_.ReadFile("again/" + name) == folder_.ReadFile(name));
  }
  const std::string card = folder_.ReadFile("FDCard.dat");
  // The comma inside the quotes must not split the Title cell: Price has to be reported as column
  // 3, not 4. Row 1 is the first line after the header. The output is the good `FDCard.dat` from
  // the loop, which the refused CSV must leave alone.
  folder_.WriteFile("bad.csv", "Series,Title,Price\nFD,\"A, the card\",abc\n");
  const ProcessResult bad = RunProcess(
      {Dat(), "pack", "--db", master_, folder_.Join("bad.csv"), folder_.Join("FDCard.dat")}, "");
  EXPECT_EQ(bad.exit_status, 1);
  EXPECT_THAT(bad.err, HasSubstr("row 1, column 3 (Price): Cannot put text \"abc\""));
  EXPECT_TRUE(folder_.ReadFile("FDCard.dat") == card) << "a refused CSV was written";
}

// Without a master, the CSV's second line states each column's kind: the
// CSV that dump writes, with that line added, packs back into the same file.
TEST_F(Export, PackReadsACsvWithAKindsLine) {
  // The kind of each column's first cell that has one.
  const auto kinds_line = [](const nlohmann::json& document) {
    // Nulls are passed over because they say nothing of a column's kind; a column with nothing
    // else is given as `null`. A column that starts null, null, {"currency": "0.2500"} thus yields
    // `currency`.
    std::string line;
    for (size_t i = 0; i < document["columns"].size(); ++i) {
      std::string kind = "null";
      for (const auto& row : document["rows"]) {
        const auto& cell = row[i];
        if (cell.is_null()) continue;
        // Integers are tested before numbers because is_number is true for them as well. What is
        // left is an object with a single member, whose name is the kind.
        kind = cell.is_string()           ? "text"
               : cell.is_number_integer() ? "int32"
               : cell.is_number()         ? "double"
               : cell.is_boolean()        ? "boolean"
                                          : cell.begin().key();
        break;
      }
      line += (i ? "," : "") + kind;
    }
    return line + "\n";
  };
  folder_.MakeFolder("again");
  for (const std::string table : kTables) {
    SCOPED_TRACE(table);
    const std::string name = "FD" + table + ".dat";
    ASSERT_EQ(
        RunProcess(
            {Dat(), "pack", SampleDir() + "/release/FD" + table + ".json", folder_.Join(name)}, "")
            .exit_status,
        0);
    std::string csv = RunProcess({Dat(), "dump", "--format", "csv", folder_.Join(name)}, "").out;
    const auto document = nlohmann::json::parse(
        RunProcess({Dat(), "dump", "--format", "json", folder_.Join(name)}, "").out);
    // The kinds line goes in directly after the first line break, between the header and the first
    // row. That works because none of the column names contains a line break itself.
    csv.insert(csv.find('\n') + 1, kinds_line(document));
    folder_.WriteFile(table + ".csv", csv);
    const ProcessResult pack = RunProcess(
        {Dat(), "pack", folder_.Join(table + ".csv"), folder_.Join("again/" + name)}, "");
    ASSERT_EQ(pack.exit_status, 0) << pack.err << csv;
    EXPECT_TRUE(folder_.ReadFile("again/" + name) == folder_.ReadFile(name));
  }

  // Every kind from its CSV text, Empty from an empty cell of an empty column.
  folder_.WriteFile("kinds.csv",
                    "Title,A,B,C,D,E,F,G,H\n"
                    "text,int16,byte,single,double,currency,date,boolean,empty\n"
                    "\"x, y\",-5,200,1.5,-inf,0.2500,2004-06-04 10:30:00,false,\n"
                    ",,,,,,38142.25,,\n");
  // Neither file name here follows the `FD<table>.dat` pattern, so the number of keys is stated,
  // both for pack and for the dump that reads the result.
  ProcessResult run = RunProcess(
      {Dat(), "pack", "--keys", "1", folder_.Join("kinds.csv"), folder_.Join("k.dat")}, "");
  ASSERT_EQ(run.exit_status, 0) << run.err;
  // A date may be given as text or as a day number: 38142 is 2004-06-04 and the .25 a quarter of a
  // day, so 38142.25 becomes 06:00 on that day. JSON has no infinity, hence the text "-inf". An
  // empty cell is null, except under the kind `empty`, where it is the Empty value.
  EXPECT_EQ(
      nlohmann::json::parse(
          RunProcess({Dat(), "dump", "--format", "json", "--keys", "1", folder_.Join("k.dat")}, "")
              .out)["rows"],
      nlohmann::json::parse(R"([
              ["x, y", {"int16": -5}, {"byte": 200}, {"single": 1.5}, {"double": "-inf"},
               {"currency": "0.2500"}, {"date": "2004-06-04T10:30:00"}, false, {"empty": true}],
              [null, null, null, null, null, null, {"date": "2004-06-04T06:00:00"}, null,
               {"empty": true}]])"));

  // In the first case the row `x,5` stands where the kinds are expected, and neither cell is a
  // kind. In the second, 70000 is above 32767, the largest int16, and is refused instead of being
  // wrapped.
  const struct {
    const char* label;
    std::string csv;
    const char* error;
  } kRefused[] = {
      {"no kinds line", "Title,A\nx,5\n", "second line must give each column's kind"},
      {"a value beyond its kind", "Title,A\ntext,int16\nx,70000\n",
       "row 1, column 2 (A): 70000 does not fit an int16"},
  };
  // A folder of its own lets one check cover both the output and any temporary file beside it.
  folder_.MakeFolder("refused");
  for (const auto& c : kRefused) {
    SCOPED_TRACE(c.label);
    folder_.WriteFile("bad.csv", c.csv);
    run = RunProcess({Dat(), "pack", folder_.Join("bad.csv"), folder_.Join("refused/FDSpell.dat")},
                     "");
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_THAT(run.err, HasSubstr(c.error));
    EXPECT_TRUE(std::filesystem::is_empty(folder_.Join("refused")));
  }
}

// Every table of the sample collection: exported twice to the same bytes,
// complete for check, dumped and packed back to the same bytes, and loaded
// by the updater's own loader into a copy of the collection without
// changing a record.
TEST_F(Export, TheSampleCollectionRoundTrips) {
  // Two sample databases are in play: the exports read the fixture's `master_`, while the loader
  // writes into the sandbox's copy. A change made by loading one table therefore cannot alter the
  // export of the next.
  Sandbox sandbox;
  const std::string copy = sandbox.folder.Join("Quillark.mdb");
  CreateSampleDatabase(copy);
  for (const std::string table : kTables) {
    SCOPED_TRACE(table);
    const std::string name = "FD" + table + ".dat";
    const std::string path = sandbox.folder.Join(name);
    ASSERT_EQ(Run({"--table", table, path}).exit_status, 0);
    const std::string bytes = sandbox.folder.ReadFile(name);
    ASSERT_EQ(Run({"--table", table, folder_.Join(name)}).exit_status, 0);
    EXPECT_TRUE(folder_.ReadFile(name) == bytes) << "a second export differs";

    EXPECT_EQ(RunProcess({Dat(), "check", path}, "").exit_status, 0);
    const ProcessResult dump = RunProcess({Dat(), "dump", "--format", "json", path}, "");
    // Here pack reads the JSON from standard input and writes to `again.dat`, a name that says
    // nothing of the table. The keys, columns and kinds all come from the document.
    const ProcessResult pack =
        RunProcess({Dat(), "pack", "-", folder_.Join("again.dat")}, dump.out);
    ASSERT_EQ(pack.exit_status, 0) << pack.err;
    EXPECT_TRUE(folder_.ReadFile("again.dat") == bytes) << "dump and pack change the file";

    // `SELECT *` leaves out rowid, so it is named. A loader that deleted and inserted the same
    // record would keep its values but could change its rowid, and the comparison would show it.
    // Ordering by rowid makes the two lists comparable.
    const std::string all = "SELECT rowid, * FROM " + table + " ORDER BY rowid";
    const auto before = QueryRows(copy, all);
    Database database = DBEngine::Get().OpenDatabase(copy);
    // The count must equal the rows the copy already had, so each exported record was taken up by
    // the loader and none was skipped as unchanged.
    EXPECT_EQ(LoadTableFile(database, table, "FD", sandbox.shell),
              (LoadResult{LoadOutcome::kLoaded, static_cast<int32_t>(before.size())}));
    // The database is closed before the rows are read again, so the comparison sees what the
    // loader left in the file.
    database.Close();
    EXPECT_EQ(QueryRows(copy, all), before);
  }
  // A table that loads as it should gives the user no message, so after all five the desktop must
  // have shown nothing.
  EXPECT_TRUE(sandbox.desktop.shown().empty());
}

}  // namespace
}  // namespace quillark
