// The built program on schemas where storing a record by its key once
// stored otherwise than the seek, then edit or add: each case runs the
// program twice on the same Quillark folder, once as it is and once with a
// trigger that never fires on Spell (which keeps the engine to the seek),
// and both runs must end alike and leave the same records. Spell's file is
// long enough that the run turns from seeks to storing by key.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "testing/data_file_builder.h"
#include "testing/test_support.h"

namespace quillark {
namespace {

using namespace quillark::testing;

constexpr int kSpells = 120;  // besides Skullclamp

struct ExactCase {
  const char* label;
  std::string spell_schema;  // replaces Spell, whose one record is Skullclamp
  std::vector<std::string> columns;
  std::vector<std::vector<TypedValue>> rows;
  std::string expected_skullclamp;  // its record after the run
};

// New spells, then Skullclamp in other letter case: the spells turn the run
// to storing by key, and each row after an add is stored so.
std::vector<std::vector<TypedValue>> AddsThen(std::vector<TypedValue> last) {
  std::vector<std::vector<TypedValue>> rows;
  for (int i = 1; i <= kSpells; ++i) {
    rows.push_back({Text(std::string("Spell ") + std::to_string(i)), Text("Sorcery"), Text("2")});
  }
  rows.push_back(std::move(last));
  return rows;
}

std::vector<ExactCase> Cases() {
  return {
      // The last row's SpellType is too long for its field, which refuses
      // it, so the row leaves it as it was.
      {"ANotNullFieldWhoseDefaultGivesNull",
       "CREATE TABLE Spell (Title TEXT(100) COLLATE NOCASE NOT NULL PRIMARY KEY, "
       "SpellType TEXT(30) NOT NULL DEFAULT (nullif(1, 1)), CastingCost TEXT(20), "
       "RulesText LONGTEXT);",
       {"Title", "SpellType", "CastingCost"},
       AddsThen({Text("SKULLCLAMP"), Text(std::string(40, 'x')), Text("1")}),
       "'Skullclamp'|'Artifact'|'1'|NULL"},
      {"AKeyComparedOtherwiseThanItsField",
       "CREATE TABLE Spell (Title TEXT(100) NOT NULL, SpellType TEXT(30), "
       "CastingCost TEXT(20), RulesText LONGTEXT, PRIMARY KEY (Title COLLATE NOCASE));",
       {"Title", "SpellType", "CastingCost"},
       AddsThen({Text("SKULLCLAMP"), Text("Artifact"), Text("3")}),
       "'Skullclamp'|'Artifact'|'3'|NULL"},
  };
}

struct RunEnding {
  int exit_status;
  std::string out;
  std::string spells;
  bool operator==(const RunEnding&) const = default;
  friend void PrintTo(const RunEnding& ending, std::ostream* stream) {
    *stream << "exit " << ending.exit_status << "\n" << ending.out << ending.spells;
  }
};

class ExactPathsTest : public ::testing::TestWithParam<ExactCase> {
 protected:
  static RunEnding RunOnce(bool seek_only) {
    const ExactCase& c = GetParam();
    TempFolder folder;
    const std::string database = folder.Join("Quillark.mdb");
    CreateSampleDatabase(database);
    ExecSql(database, "DROP TABLE Spell;" + c.spell_schema +
                          "INSERT INTO Spell (Title, SpellType, CastingCost) "
                          "VALUES ('Skullclamp', 'Artifact', '1');");
    if (seek_only) {
      ExecSql(database, "CREATE TRIGGER seek_only AFTER DELETE ON Spell BEGIN SELECT 1; END;");
    }
    folder.MakeFolder("Graphics/Series");
    auto write = [&](const char* name, const std::vector<std::string>& columns,
                     const std::vector<std::vector<TypedValue>>& rows) {
      DataFile file;
      file.Columns(columns);
      for (const auto& row : rows) file.Row(row);
      folder.WriteFile(name, file.bytes());
    };
    write("FDGoal.dat", {"GoalID", "Description", "SortOrder"},
          {{Int32(2), Text("Complete Fifth Dawn"), Int32(25)}});
    write("FDSeries.dat", {"SeriesCD", "SeriesName"}, {{Text("FD"), Text("Fifth Dawn")}});
    write("FDSpell.dat", c.columns, c.rows);
    write("FDCreature.dat", {"Title", "CreatureType"},
          {{Text("Bringer of the Red Dawn"), Text("Bringer")}});
    write("FDCard.dat", {"Series", "Title"}, {{Text("FD"), Text("Bringer of the Red Dawn")}});
    folder.WriteFile("FD.gif", "GIF89a-sample");
    const std::string program = InstallProgram("quillark-update", folder.path());
    const ProcessResult result = RunProcess({program}, "\n");
    return {result.exit_status, result.out, RecordsOf(database, "Spell")};
  }
};

TEST_P(ExactPathsTest, TheRunStoresWhatTheSeekStores) {
  const RunEnding plain = RunOnce(false);
  const RunEnding seek = RunOnce(true);
  EXPECT_EQ(plain, seek) << plain.out << "\n--- with seeks only:\n" << seek.out;
  EXPECT_EQ(plain.exit_status, 0) << plain.out;
  EXPECT_NE(plain.spells.find("|" + GetParam().expected_skullclamp + "\n"), std::string::npos)
      << plain.spells;
  EXPECT_EQ(std::count(plain.spells.begin(), plain.spells.end(), '\n'), kSpells + 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, ExactPathsTest, ::testing::ValuesIn(Cases()),
                         [](const auto& c) { return CaseName(c.param.label); });

}  // namespace
}  // namespace quillark
