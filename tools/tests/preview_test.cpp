// `quillark-dat preview`, run as the built program: it counts what a file
// would add, change and leave, names the values the fields refuse and the
// identifiers that name no field, changes neither the database nor the
// files, and agrees with what a real run of the updater then stores.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "testing/data_file_builder.h"
#include "tools/tests/tool_process.h"

namespace quillark {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;
using namespace quillark::testing;

constexpr const char* kTables[] = {"Goal", "Series", "Spell", "Creature", "Card"};

class Preview : public ::testing::Test {
 protected:
  Preview() { CreateSampleDatabase(db_); }

  // The report of each file, by file name.
  std::map<std::string, json> Previewed(const std::vector<std::string>& names, int status = 0) {
    std::vector<std::string> args = {Dat(), "preview", "--db", db_, "--format", "json"};
    for (const std::string& name : names) args.push_back(folder_.Join(name));
    const ProcessResult run = RunProcess(args, "");
    EXPECT_EQ(run.exit_status, status) << run.err;
    std::map<std::string, json> reports;
    const json document = json::parse(run.out);
    for (const json& file : document["files"]) {
      const std::string path = file["file"];
      reports[path.substr(path.rfind('/') + 1)] = file;
    }
    return reports;
  }

  TempFolder folder_;
  const std::string db_ = folder_.Join("Quillark.mdb");
};

TEST_F(Preview, CountsRecordsRefusalsAndUnknownIdentifiersAndChangesNothing) {
  // Skullclamp (DS) and Solemn Simulacrum (MI) are in the collection; the
  // second Skullclamp row, in another letter case, is the same record.
  folder_.WriteFile(
      "FDCard.dat",
      DataFile()
          .Columns({"Series", "Title", "Price", "Nonesuch", "Foil", "Artist"})
          .Row({Text("DS"), Text("Skullclamp"), Currency(35000), Int32(1), Boolean(false), Null()})
          .Row({Text("ds"), Text("SKULLCLAMP"), Text("abc"), Int32(2), Boolean(false), Null()})
          .Row({Text("MI"), Text("Solemn Simulacrum"), Currency(45000), Int32(3), Boolean(false),
                Null()})
          .Row({Text("FD"), Text("Auriok Glassblade"), Text("xyz"), Int32(4), Text("maybe"),
                Text("Renée Calloway")})
          .bytes());
  const std::string db_before = folder_.ReadFile("Quillark.mdb");
  const std::string file_before = folder_.ReadFile("FDCard.dat");

  const json report = Previewed({"FDCard.dat"})["FDCard.dat"];
  EXPECT_EQ(report["table"], "Card");
  EXPECT_EQ(report["stored"], 4);
  EXPECT_EQ(report["added"], 1);
  EXPECT_EQ(report["changed"], 1);
  EXPECT_EQ(report["unchanged"], 1);
  EXPECT_EQ(report["changed_fields"], json::parse(R"({"Price": 1})"));
  ASSERT_EQ(report["refused"].size(), 2u) << report;
  EXPECT_EQ(report["refused"][0]["column"], "Price");
  EXPECT_EQ(report["refused"][0]["count"], 2);
  EXPECT_EQ(report["refused"][0]["first_row"], 2);
  EXPECT_THAT(report["refused"][0]["first"].get<std::string>(), HasSubstr("\"abc\""));
  EXPECT_EQ(report["refused"][1]["column"], "Foil");
  EXPECT_EQ(report["refused"][1]["count"], 1);
  EXPECT_EQ(report["unknown_identifiers"], json::parse(R"(["Nonesuch"])"));
  EXPECT_EQ(report["messages"], json::array());

  EXPECT_TRUE(folder_.ReadFile("Quillark.mdb") == db_before) << "the database changed";
  EXPECT_EQ(folder_.ReadFile("FDCard.dat"), file_before);

  const ProcessResult text =
      RunProcess({Dat(), "preview", "--db", db_, folder_.Join("FDCard.dat")}, "");
  EXPECT_EQ(text.exit_status, 0);
  EXPECT_THAT(text.out, HasSubstr("changed: 1 record (Price 1)"));
  EXPECT_THAT(text.out, HasSubstr("refused: Price: 2 values; first in row 2: "));
  EXPECT_THAT(text.out, HasSubstr("naming no field: Nonesuch"));
}

TEST_F(Preview, TellsWhatEndsOrStopsTheLoad) {
  const struct {
    const char* label;
    std::string name;
    std::string bytes;
    std::string key;
    std::string says;
  } kCases[] = {
      {"a file that ends inside a row's keys", "FDSpell.dat",
       DataFile().Columns({"Title"}).Row({Text("Sunspark Lance")}).Raw(Code(8)).bytes(), "problem",
       "ends inside the key values of row 2"},
      {"a record a rule refuses", "FDCard.dat",
       DataFile().Columns({"Series", "Title", "Foil"}).Row({Text("FD"), Text("A"), Null()}).bytes(),
       "error", "NOT NULL"},
      {"a file with no row", "FDGoal.dat", DataFile().Columns({"GoalID"}).bytes(), "problem",
       "holds no row"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    folder_.WriteFile(c.name, c.bytes);
    const json report = Previewed({c.name}, 1)[c.name];
    EXPECT_THAT(report[c.key].get<std::string>(), HasSubstr(c.says)) << report;
    EXPECT_EQ(folder_.ReadFile(c.name), c.bytes);
  }
}

// The collection exported table by table loads back onto itself without a
// change.
TEST_F(Preview, AnExportedCollectionIsAllUnchanged) {
  std::vector<std::string> names;
  for (const std::string table : kTables) {
    names.push_back("FD" + table + ".dat");
    ASSERT_EQ(
        RunProcess({Dat(), "export", "--db", db_, "--table", table, folder_.Join(names.back())}, "")
            .exit_status,
        0);
  }
  for (const auto& [name, report] : Previewed(names)) {
    SCOPED_TRACE(name);
    const std::string table = report["table"];
    EXPECT_EQ(report["added"], 0);
    EXPECT_EQ(report["changed"], 0);
    EXPECT_EQ(report["unchanged"].get<int>(),
              std::stoi(QueryValue(db_, "SELECT count(*) FROM " + table)));
    EXPECT_EQ(report["refused"], json::array());
  }
}

// Each record of a table as text, by rowid.
std::map<std::string, std::vector<std::string>> Records(const std::string& db,
                                                        const std::string& table) {
  std::map<std::string, std::vector<std::string>> records;
  for (auto& row : QueryRows(db, "SELECT rowid, * FROM " + table)) {
    const std::string rowid = row.front();
    row.erase(row.begin());
    records[rowid] = row;
  }
  return records;
}

// The sample release previewed, then loaded by a real run of the updater:
// the records the run adds are those preview counts as added, and of the
// records the release's keys name, those the run changes are those preview
// counts as changed. The run's own corrections before the load touch other
// records (and fields the release sets again), which the comparison leaves
// out by looking only at the release's keys.
TEST_F(Preview, TheSampleReleaseAgreesWithARealRun) {
  std::vector<std::string> names;
  std::map<std::string, json> rows_of;  // the rows of each file, as dump shows them
  for (const std::string table : kTables) {
    const std::string name = "FD" + table + ".dat";
    names.push_back(name);
    ASSERT_EQ(
        RunProcess(
            {Dat(), "pack", SampleDir() + "/release/FD" + table + ".json", folder_.Join(name)}, "")
            .exit_status,
        0);
    rows_of[table] = json::parse(
        RunProcess({Dat(), "dump", "--format", "json", folder_.Join(name)}, "").out)["rows"];
  }
  const std::map<std::string, json> reports = Previewed(names);
  const std::string before = folder_.Join("before.mdb");
  folder_.WriteFile("before.mdb", folder_.ReadFile("Quillark.mdb"));

  std::ifstream gif(SampleDir() + "/release/FD.gif", std::ios::binary);
  folder_.WriteFile("FD.gif", std::string(std::istreambuf_iterator<char>(gif), {}));
  folder_.MakeFolder("Graphics/Series");
  const std::string updater = InstallProgram("quillark-update", folder_.path());
  const ProcessResult run = RunProcess({updater}, "\n");
  ASSERT_EQ(run.exit_status, 0) << run.out << run.err;
  ASSERT_THAT(run.out, HasSubstr("Series Successfully Loaded!"));

  for (const std::string table : kTables) {
    SCOPED_TRACE(table);
    const json& report = reports.at("FD" + table + ".dat");
    const auto old_records = Records(before, table);
    const auto new_records = Records(db_, table);
    size_t added = 0;
    for (const auto& [rowid, record] : new_records) added += old_records.count(rowid) ? 0 : 1;
    EXPECT_EQ(report["added"], added);

    // The rowids of the records the release's keys name in the collection.
    const int keys = table == "Card" ? 2 : 1;
    const std::vector<std::string> key_fields =
        table == "Card"     ? std::vector<std::string>{"Series", "Title"}
        : table == "Goal"   ? std::vector<std::string>{"GoalID"}
        : table == "Series" ? std::vector<std::string>{"SeriesCD"}
                            : std::vector<std::string>{"Title"};
    std::set<std::string> named;
    for (const json& row : rows_of[table]) {
      std::string where;
      for (int k = 0; k < keys; ++k) {
        std::string value = row[k].is_string() ? row[k].get<std::string>() : row[k].dump();
        for (size_t at = 0; (at = value.find('\'', at)) != std::string::npos; at += 2) {
          value.insert(at, "'");
        }
        where += (k ? " AND " : "") + key_fields[k] + " = '" + value + "'";
      }
      for (const auto& found :
           QueryRows(before, "SELECT rowid FROM " + table + " WHERE " + where)) {
        named.insert(found[0]);
      }
    }
    size_t changed = 0;
    for (const std::string& rowid : named) {
      changed += old_records.at(rowid) != new_records.at(rowid) ? 1 : 0;
    }
    EXPECT_EQ(report["changed"], changed);
    EXPECT_EQ(report["unchanged"], named.size() - changed);
  }
}

}  // namespace
}  // namespace quillark
