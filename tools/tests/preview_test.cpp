// `quillark-dat preview`, run as the built program: it runs the whole
// update on a private copy, agrees with a real run of the updater on every
// schema the updater accepts, tells the values the fields refuse, the
// identifiers that name no field and changes to the collector's own
// fields, and changes neither the collection nor the files.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "testing/card_release.h"
#include "testing/data_file_builder.h"
#include "testing/terminal.h"
#include "testing/test_support.h"
#include "tools/tests/tool_process.h"

namespace quillark {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;
using namespace quillark::testing;

constexpr const char* kTables[] = {"Goal", "Series", "Spell", "Creature", "Card"};

// Cards enough that a preview holding them all at once would show in its
// memory; the sanitizers' builds, some eightfold slower, take a fifth.
constexpr int kManyCards = testing::kUnderAddressSanitizer ? 120000 : 600000;

// `text` with each "\r\n" (a box's line break, or a terminal's line end)
// taken as "\n". Built by appending, which GCC 12 does not wrongly warn of
// in a Release build, as it does of std::string::replace.
std::string TerminalLines(std::string_view text) {
  std::string lines;
  for (size_t at = 0; at < text.size(); ++at) {
    if (text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n') continue;
    lines += text[at];
  }
  return lines;
}

class Preview : public ::testing::Test {
 protected:
  Preview() {
    CreateSampleDatabase(db_);
    for (const std::string table : kTables) {
      const ProcessResult pack =
          RunProcess({Dat(), "pack", SampleDir() + "/release/FD" + table + ".json",
                      folder_.Join("FD" + table + ".dat")},
                     "");
      EXPECT_EQ(pack.exit_status, 0) << pack.err;
    }
    std::ifstream gif(SampleDir() + "/release/FD.gif", std::ios::binary);
    folder_.WriteFile("FD.gif", std::string(std::istreambuf_iterator<char>(gif), {}));
    folder_.MakeFolder("Graphics/Series");
  }

  json Previewed(const std::vector<std::string>& sources, int status) {
    std::vector<std::string> args = {Dat(), "preview", "--db", db_, "--format", "json"};
    args.insert(args.end(), sources.begin(), sources.end());
    const ProcessResult run = RunProcess(args, "");
    EXPECT_EQ(run.exit_status, status) << run.err;
    return json::parse(run.out);
  }

  static const json& TableOf(const json& report, const std::string& table) {
    for (const json& t : report["tables"]) {
      if (t["table"] == table) return t;
    }
    static const json none;
    ADD_FAILURE() << "no report of " << table << " in " << report;
    return none;
  }

  // A Card file of `kManyCards` new cards. Written in pieces: a child's
  // peak memory counts what this process holds when it forks.
  void WriteLongCardFile() {
    std::ofstream file(folder_.Join("FDCard.dat"), std::ios::binary);
    file
        << DataFile().Columns({"Series", "Title", "EncNbr", "Artist", "Price", "CardText"}).bytes();
    for (int first = 0; first < kManyCards; first += 10000) {
      DataFile rows;
      for (int i = first; i < first + 10000 && i < kManyCards; ++i) {
        rows.Row({Text("FD"), Text("Card number " + std::to_string(i)), Int32(40000 + i),
                  Text("Kit Ashworth"), Currency(12000 + i),
                  Text("Vigilance. Sunburst: it gets a +1/+1 counter for each color of mana.")});
      }
      file << rows.bytes();
    }
  }

  TempFolder folder_;
  const std::string db_ = folder_.Join("Quillark.mdb");
};

// Each record of a table as text, by rowid (which `_rowid_` names even
// where a field is called rowid).
std::map<std::string, std::vector<std::string>> Records(const std::string& db,
                                                        const std::string& table) {
  std::map<std::string, std::vector<std::string>> records;
  for (auto& row : QueryRows(db, "SELECT _rowid_, * FROM " + table)) {
    const std::string rowid = row.front();
    row.erase(row.begin());
    records[rowid] = row;
  }
  return records;
}

// Previewed, then loaded by the real updater on the same collection: the
// same exit status, and for every table the records added and changed are
// those the real run adds and changes.
TEST_F(Preview, AgreesWithARealRunOnEverySchemaTheUpdaterAccepts) {
  const struct {
    const char* label;
    std::string sql;
    std::string bytes_of_creature;  // in place of the sample's, when given
  } kCases[] = {
      {"the sample schema", "", ""},
      {"a field named rowid: Series", "ALTER TABLE Series ADD COLUMN rowid INTEGER", ""},
      {"a generated field: Series",
       "ALTER TABLE Series ADD COLUMN Label TEXT GENERATED ALWAYS AS (SeriesCD || SeriesName)", ""},
      {"fields in another order than the file's: Spell",
       "CREATE TABLE S2 (RulesText LONGTEXT, CastingCost TEXT(20), SpellType TEXT(30), "
       "Title TEXT(100) COLLATE NOCASE NOT NULL PRIMARY KEY);"
       "INSERT INTO S2 (Title, SpellType, CastingCost, RulesText) SELECT * FROM Spell;"
       "DROP TABLE Spell; ALTER TABLE S2 RENAME TO Spell",
       ""},
      {"a NOCASE key in another case: Creature",
       "INSERT INTO Creature (Title, Power) VALUES ('Myr Servitor', 1)",
       DataFile()
           .Columns({"Title", "Power"})
           .Row({Text("MYR SERVITOR"), Byte(2)})
           .Row({Text("Auriok Glassblade"), Byte(3)})
           .bytes()},
      {"STRICT tables: Goal and Cycle",
       "CREATE TABLE G2 (GoalID INTEGER NOT NULL PRIMARY KEY, Description TEXT, "
       "SortOrder INTEGER NOT NULL DEFAULT 0, Achieved INTEGER NOT NULL DEFAULT 0) STRICT;"
       "INSERT INTO G2 SELECT * FROM Goal; DROP TABLE Goal; ALTER TABLE G2 RENAME TO Goal;"
       "CREATE TABLE C2 (CycleID INTEGER NOT NULL PRIMARY KEY, CycleName TEXT NOT NULL) STRICT;"
       "INSERT INTO C2 SELECT * FROM Cycle; DROP TABLE Cycle; ALTER TABLE C2 RENAME TO Cycle",
       ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    TempFolder folder;
    CreateSampleDatabase(folder.Join("Quillark.mdb"));
    if (!c.sql.empty()) ExecSql(folder.Join("Quillark.mdb"), c.sql);
    for (const std::string table : kTables) {
      const std::string name = "FD" + table + ".dat";
      folder.WriteFile(name, folder_.ReadFile(name));
    }
    if (!c.bytes_of_creature.empty()) folder.WriteFile("FDCreature.dat", c.bytes_of_creature);
    folder.MakeFolder("Graphics/Series");
    folder.WriteFile("before.mdb", folder.ReadFile("Quillark.mdb"));

    const ProcessResult preview = RunProcess(
        {Dat(), "preview", "--db", folder.Join("Quillark.mdb"), "--format", "json", folder.path()},
        "");
    const json report = json::parse(preview.out);
    const std::string updater = InstallProgram("quillark-update", folder.path());
    const ProcessResult run = RunProcess({updater}, "\n");
    EXPECT_EQ(preview.exit_status, run.exit_status) << run.out << run.err;
    EXPECT_EQ(report["exit_status"], run.exit_status);
    for (const json& box : report["boxes"]) {
      // The box's last line, without its title.
      std::string text = box;
      text = text.substr(text.rfind('\n') == std::string::npos ? text.find(": ") + 2
                                                               : text.rfind('\n') + 1);
      EXPECT_THAT(run.out, HasSubstr(text));
    }

    for (const std::string table : {"Goal", "Series", "Spell", "Creature", "Card", "Cycle"}) {
      SCOPED_TRACE(table);
      const auto before = Records(folder.Join("before.mdb"), table);
      const auto after = Records(folder.Join("Quillark.mdb"), table);
      size_t added = 0;
      size_t changed = 0;
      for (const auto& [rowid, record] : after) {
        const auto old = before.find(rowid);
        if (old == before.end()) {
          ++added;
        } else if (old->second != record) {
          ++changed;
        }
      }
      const json& reported = TableOf(report, table);
      EXPECT_EQ(reported["added"], added);
      EXPECT_EQ(reported["changed"], changed);
    }
  }
}

TEST_F(Preview, TellsRefusalsUnknownIdentifiersAndTheCollectorsFieldsAndChangesNothing) {
  // Skullclamp (DS) is in the collection; its owned count would be replaced.
  folder_.WriteFile(
      "FDCard.dat",
      DataFile()
          .Columns({"Series", "Title", "Prise", "Price", "Quantity"})
          .Row({Text("DS"), Text("Skullclamp"), Int32(1), Currency(35000), Int16(9)})
          .Row({Text("FD"), Text("Auriok Glassblade"), Int32(2), Text("abc"), Int16(1)})
          .Row({Text("FD"), Text("Auriok Champion"), Int32(3), Text("xyz"), Int16(1)})
          .bytes());
  const std::string db_before = folder_.ReadFile("Quillark.mdb");
  const std::string file_before = folder_.ReadFile("FDCard.dat");

  const json report = Previewed({folder_.path()}, 0);
  EXPECT_EQ(folder_.ReadFile("Quillark.mdb"), db_before);
  EXPECT_EQ(folder_.ReadFile("FDCard.dat"), file_before);
  EXPECT_TRUE(folder_.Exists("FD.gif"));
  EXPECT_FALSE(folder_.Exists("Graphics/Series/FD.gif"));

  ASSERT_EQ(report["files"].size(), 5u);
  const json& card = report["files"][4];
  EXPECT_EQ(card["table"], "Card");
  EXPECT_EQ(card["rows"], 3);
  EXPECT_EQ(card["unknown_identifiers"], json::parse(R"(["Prise"])"));
  ASSERT_EQ(card["refused"].size(), 1u) << card;
  EXPECT_EQ(card["refused"][0]["column"], "Price");
  EXPECT_EQ(card["refused"][0]["count"], 2);
  EXPECT_EQ(card["refused"][0]["first_row"], 2);
  EXPECT_THAT(card["refused"][0]["first"].get<std::string>(), HasSubstr("\"abc\""));

  const json& changes = TableOf(report, "Card");
  EXPECT_EQ(changes["added"], 2);
  EXPECT_EQ(changes["unchanged"], 0);
  // The release sets the collector's own field in every record it names,
  // the added ones too, whether or not the value differs.
  EXPECT_EQ(changes["collectors_field"],
            json::parse(R"({"field": "Quantity", "records": 3, "added": 2})"));
  EXPECT_EQ(report["boxes"].back(), "Quillark Update: Series Successfully Loaded!");

  const ProcessResult text = RunProcess({Dat(), "preview", "--db", db_, folder_.path()}, "");
  EXPECT_THAT(text.out, HasSubstr("warning: the release sets the collector's own Quantity in 3 "
                                  "records (2 added), overwriting what each collector keeps "
                                  "there\n"));
  EXPECT_THAT(text.out, HasSubstr("naming no field: Prise"));
}

TEST_F(Preview, ExitsAsTheUpdaterWouldAndReadsTheFileNamed) {
  // A Creature file with no row stops the update before Card.
  folder_.WriteFile("FDCreature.dat", DataFile().Columns({"Title"}).bytes());
  json report = Previewed({folder_.path()}, 4);
  EXPECT_THAT(report["files"][3]["problem"].get<std::string>(), HasSubstr("holds no row"));
  EXPECT_EQ(TableOf(report, "Card")["added"], 0);

  // Named alone, FDCARD.DAT is what is read, though FDCard.dat lies beside
  // it; the other files are missing, so the run stops at Goal's.
  folder_.WriteFile(
      "FDCARD.DAT",
      DataFile().Columns({"Series", "Title"}).Row({Text("ZZ"), Text("Stray")}).bytes());
  report = Previewed({folder_.Join("FDCARD.DAT")}, 4);
  EXPECT_EQ(report["files"][0]["file"], folder_.Join("FDCARD.DAT"));
  EXPECT_EQ(report["files"][0]["rows"], 1);
  EXPECT_THAT(report["boxes"].back().get<std::string>(),
              HasSubstr("Unable to find data file \"FDGoal.dat\"!"));
  // FDGoal.dat is there; it was not named.
  EXPECT_THAT(report["reasons"].back().get<std::string>(),
              ::testing::StartsWith("FDGoal.dat was not named"));

  // A row that a rule refuses is an unexpected error: exit 1, its box.
  folder_.WriteFile("FDCreature.dat", folder_.ReadFile("FDSpell.dat"));
  folder_.WriteFile(
      "FDCard.dat",
      DataFile().Columns({"Series", "Title", "Foil"}).Row({Text("FD"), Text("A"), Null()}).bytes());
  ExecSql(db_, "DELETE FROM Creature");
  report = Previewed({folder_.path()}, 1);
  // The box and the reason line are the updater's own, word for word.
  const std::string box = report["boxes"].back();
  EXPECT_THAT(box, HasSubstr("Unexpected error"));
  const ProcessResult real = RunProcess({InstallProgram("quillark-update", folder_.path())}, "\n");
  EXPECT_EQ(real.exit_status, 1);
  std::string shown = TerminalLines(box.substr(box.find("Unexpected error")));
  EXPECT_THAT(real.out, HasSubstr(shown));
  ASSERT_FALSE(report["reasons"].empty());
  EXPECT_THAT(real.err, HasSubstr(report["reasons"].back().get<std::string>()));

  const ProcessResult usage =
      RunProcess({Dat(), "preview", "--db", db_, folder_.Join("FD.gif")}, "");
  EXPECT_EQ(usage.exit_status, 2);
  EXPECT_THAT(usage.err, HasSubstr("try 'quillark-dat preview --help'"));
}

// Another program commits 1,000 edits of the collection's cards while the
// update runs on the copy: the preview's counts are those of the snapshot it
// took, neither the copy nor the comparison sees them.
TEST_F(Preview, CountsTheSnapshotWhileAnotherProgramCommits) {
  WriteLongCardFile();
  // WAL lets the other program commit while the snapshot's read
  // transaction stays open.
  ExecSql(db_, "PRAGMA journal_mode = WAL");
  ExecSql(db_,
          "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000) "
          "INSERT INTO Card (Series, Title, Quantity) SELECT 'ZZ', 'Owned ' || i, 1 FROM n");

  // The Card load's progress: the snapshot is taken, the comparison not yet
  // begun. The preview is held there while the edits are committed.
  TempFolder gate;
  TerminalProcess preview({Dat(), "preview", "--db", db_, "--format", "json", folder_.path()}, "",
                          {"QUILLARK_TEST_PROGRESS_HOLD=" + gate.Join("go-on"),
                           "QUILLARK_TEST_PROGRESS_HOLD_TABLE=Card"});
  ASSERT_TRUE(preview.WaitFor("Loading Card: ", std::chrono::seconds(60))) << preview.output();
  ExecSql(db_, "UPDATE Card SET Quantity = Quantity + 1 WHERE Series = 'ZZ'");
  gate.WriteFile("go-on", "");
  ASSERT_EQ(preview.Finish(), 0) << preview.output();
  ASSERT_EQ(QueryValue(db_, "SELECT SUM(Quantity) FROM Card WHERE Series = 'ZZ'"), "2000");

  // The report follows the progress line's last erasure; the terminal ends
  // its lines in CR LF.
  const std::string out =
      TerminalLines(preview.output().substr(preview.output().rfind("\033[K") + 3));
  const json report = json::parse(out);
  const json& changes = TableOf(report, "Card");
  EXPECT_EQ(changes["added"], kManyCards);
  EXPECT_TRUE(changes["collectors_field"].is_null()) << changes;
  EXPECT_LT(changes["changed"].get<int>(), 1000) << changes;
}

// On a terminal the reading of a long file beside the run shows its
// progress as the updater shows a load's (the run's own load shows too: see
// above), and takes it away before the report. Named alone, the Card file
// is read whole and the run then stops at Goal's, so only the reading
// takes time.
TEST_F(Preview, ShowsTheProgressOfReadingALongFileOnATerminal) {
  // The progress at once, not after a second: the test's pace, whatever
  // the machine's speed.
  WriteCardFile(folder_.Join("FDCard.dat"), kProgressCards, 1);
  TerminalProcess preview({Dat(), "preview", "--db", db_, folder_.Join("FDCard.dat")}, "",
                          {"QUILLARK_TEST_PROGRESS_AT_ONCE=1"});
  ASSERT_EQ(preview.Finish(), 4) << preview.output();
  const std::string& shown = preview.output();
  EXPECT_THAT(shown, HasSubstr("\rLoading Card (read for the preview): ")) << shown.substr(0, 2000);
  const std::string report = shown.substr(shown.rfind("\r\033[K") + 4);
  EXPECT_TRUE(report.starts_with("the updater shows: ")) << report;
  EXPECT_THAT(report, HasSubstr(std::to_string(kProgressCards) + " rows for Card"));
}

// A long release, half of it edits: the whole run and the comparison stay
// within the updater's own memory bound.
TEST_F(Preview, MemoryStaysFlatOnALongRelease) {
  WriteLongCardFile();
  ExecSql(db_, "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 2 FROM n WHERE i + 2 < " +
                   std::to_string(kManyCards) +
                   ") INSERT INTO Card (Series, Title) SELECT 'FD', 'Card number ' || i FROM n");

  const ProcessResult run =
      RunProcess({Dat(), "preview", "--db", db_, "--format", "json", folder_.path()}, "");
  ASSERT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(run.err, "") << "progress shown where there is no terminal";
  const json report = json::parse(run.out);
  const json& changes = TableOf(report, "Card");
  EXPECT_EQ(changes["added"], kManyCards / 2);
  EXPECT_EQ(changes["unchanged"], 0);
#ifndef QUILLARK_SANITIZED
  EXPECT_LT(run.max_rss_kb, 32 * 1024);
#endif
}

}  // namespace
}  // namespace quillark
