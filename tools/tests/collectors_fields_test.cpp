// The collector's own fields (Card.Quantity, Goal.Achieved) through every
// command that writes or checks a release, run as the built program: each
// refuses a release that sets one unless told --with-collectors-fields (a
// recipe: "collectors_fields": true), and writes nothing when it refuses.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testing/data_file_builder.h"
#include "tools/tests/tool_process.h"

namespace quillark {
namespace {

using ::testing::HasSubstr;
using namespace quillark::testing;

// Each test has its own folder and sample database. Commands run through the fixture's Dat, which
// takes full paths and sends an empty standard input.
class CollectorsFields : public ::testing::Test {
 protected:
  CollectorsFields() { CreateSampleDatabase(master_); }

  ProcessResult Dat(std::vector<std::string> args) const {
    // Qualified because the member function of the same name hides the one that gives the
    // program's path.
    args.insert(args.begin(), testing::Dat());
    return RunProcess(args, "");
  }

  TempFolder folder_;
  // Declared after folder_, since members are initialized in that order and this one calls
  // folder_.Join. Both are ready when the constructor's body creates the database.
  const std::string master_ = folder_.Join("Master.mdb");
};

// check reads the identifiers as the loader does: a name in any letter
// case, or a number, which names a field by a position only the collection
// knows, past the key values. A file whose name tells no table may become
// the file of any table with its key count.
TEST_F(CollectorsFields, CheckRefusesAFileThatSetsOneUnlessTold) {
  // Each case is checked twice, without the option and with it. The accepted ones mark the rule's
  // limits: a key column's identifier is not looked at, a table without such a field may use the
  // name, and a key count that fits neither Card nor Goal rules both out.
  const struct {
    const char* label;
    // The name decides the table, in any letter case: "fdcard.dat" is a Card file, while
    // "release.dat" tells nothing and leaves only the key count to go by.
    const char* name;
    std::string bytes;
    // Column numbers count the keys too. With the columns Series, Title and Quantity and two keys,
    // the first column past the keys is column 3. The column's name is quoted as the file spells
    // it, the field's as the table does.
    const char* refusal;  // nullptr: accepted
    // With "2" a file may become a Card file and with "1" a Goal file, so each is held to that
    // table's field; "3" matches neither.
    const char* keys;     // for a name that tells no table
  } kCases[] = {
      {"Card's Quantity", "FDCard.dat",
       DataFile()
           .Columns({"Series", "Title", "Price", "Quantity"})
           .Row({Text("FD"), Text("A"), Int32(1), Int16(2)})
           .bytes(),
       "column 4 (Quantity) sets Card.Quantity, the collector's own field", nullptr},
      {"another letter case", "fdcard.dat",
       DataFile()
           .Columns({"Series", "Title", "QUANTITY"})
           .Row({Text("FD"), Text("A"), Int16(2)})
           .bytes(),
       "column 3 (QUANTITY) sets Card.Quantity", nullptr},
      {"Goal's Achieved", "FDGoal.dat",
       DataFile().Columns({"GoalID", "achieved"}).Row({Int32(1), Boolean(true)}).bytes(),
       "column 2 (achieved) sets Goal.Achieved", nullptr},
      {"a field by its position", "FDCard.dat",
       DataFile()
           .ColumnIds({Text("Series"), Text("Title"), Int16(12)})
           .Row({Text("FD"), Text("A"), Int16(2)})
           .bytes(),
       "column 3 (int16 12, a field by its position) sets Card.Quantity", nullptr},
      {"the key columns' identifiers", "FDGoal.dat",
       DataFile()
           .ColumnIds({Text("Achieved"), Text("Description")})
           .Row({Int32(1), Text("x")})
           .bytes(),
       nullptr, nullptr},
      {"a table with no field of the collector's", "FDSeries.dat",
       DataFile()
           .ColumnIds({Text("SeriesCD"), Int16(3), Text("Quantity")})
           .Row({Text("FD"), Int16(1), Int16(2)})
           .bytes(),
       nullptr, nullptr},
      {"a name that tells no table, two keys", "release.dat",
       DataFile()
           .Columns({"Series", "Title", "Quantity"})
           .Row({Text("FD"), Text("A"), Int16(2)})
           .bytes(),
       "column 3 (Quantity) would set Card.Quantity, the collector's own field, in a Card file",
       "2"},
      {"a name that tells no table, one key", "goals.dat",
       DataFile().Columns({"GoalID", "Achieved"}).Row({Int32(1), Boolean(true)}).bytes(),
       "column 2 (Achieved) would set Goal.Achieved", "1"},
      {"a name that tells no table, a key count no such table has", "three.dat",
       DataFile()
           .Columns({"Series", "Title", "EncNbr", "Quantity"})
           .Row({Text("FD"), Text("A"), Int32(1), Int16(2)})
           .bytes(),
       nullptr, "3"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    folder_.WriteFile(c.name, c.bytes);
    std::vector<std::string> keys;
    if (c.keys) keys = {"--keys", c.keys};
    std::vector<std::string> check = {"check"};
    check.insert(check.end(), keys.begin(), keys.end());
    check.push_back(folder_.Join(c.name));
    const ProcessResult refused = Dat(check);
    // Goes in right after "check", so the two runs differ in this option alone.
    check.insert(check.begin() + 1, "--with-collectors-fields");
    const ProcessResult told = Dat(check);
    // Told, the command must accept every case, which also shows that each file is otherwise well
    // formed and that a refusal comes from the field alone.
    EXPECT_EQ(told.exit_status, 0) << told.err;
    EXPECT_THAT(told.out, HasSubstr(": complete"));
    if (!c.refusal) {
      EXPECT_EQ(refused.exit_status, 0) << refused.err;
      continue;
    }
    EXPECT_EQ(refused.exit_status, 1);
    EXPECT_THAT(refused.err, HasSubstr(c.refusal));
    // The closing line break shows that the hint on how to go on ends its line.
    EXPECT_THAT(refused.err, HasSubstr("(--with-collectors-fields carries it anyway)\n"));
    std::filesystem::remove(folder_.Join(c.name));
  }
}

TEST_F(CollectorsFields, PackWritesNothingThatSetsOneUnlessTold) {
  // Two keys make Quantity, column 3, the first value column. {"int16": 2} states the number's
  // kind in place.
  folder_.WriteFile("card.json", R"({"keys": 2, "columns": ["Series", "Title", "Quantity"],
    "rows": [["FD", "Ferropede", {"int16": 2}]]})");
  const ProcessResult refused =
      Dat({"pack", folder_.Join("card.json"), folder_.Join("FDCard.dat")});
  EXPECT_EQ(refused.exit_status, 1);
  EXPECT_THAT(refused.err, HasSubstr("column 3 (Quantity) sets Card.Quantity"));
  EXPECT_THAT(refused.err, HasSubstr(folder_.Join("FDCard.dat") + " is not written\n"));
  // Looked for before the second run, which does create the file.
  EXPECT_FALSE(folder_.Exists("FDCard.dat"));

  const ProcessResult told = Dat(
      {"pack", "--with-collectors-fields", folder_.Join("card.json"), folder_.Join("FDCard.dat")});
  EXPECT_EQ(told.exit_status, 0) << told.err;
  EXPECT_TRUE(folder_.Exists("FDCard.dat"));

  // Standard output names no table: redirected, it may be FDCard.dat.
  const ProcessResult piped = Dat({"pack", folder_.Join("card.json"), "-"});
  EXPECT_EQ(piped.exit_status, 1);
  EXPECT_THAT(piped.err, HasSubstr("would set Card.Quantity, the collector's own field, in a Card "
                                   "file (this file's name tells no table)"));
  EXPECT_THAT(piped.err, HasSubstr("standard output is not written\n"));
  // With output redirected to a file, anything printed before the refusal would end up there, so
  // there must be none.
  EXPECT_EQ(piped.out, "");
  EXPECT_EQ(Dat({"pack", "--with-collectors-fields", folder_.Join("card.json"), "-"}).exit_status,
            0);
}

TEST_F(CollectorsFields, CutWritesNoReleaseThatSetsOneUnlessTheRecipeOrTheOptionSays) {
  // `extra` is pasted in after the "tables" object, so it starts with its own comma. The Card
  // columns name "quantity" in lower case, and the refusal must still report Card.Quantity.
  const auto recipe = [](const std::string& extra) {
    return R"({"tables": {"Goal": {"where": "1"}, "Series": {"where": "SeriesCD = 'DS'"},
      "Spell": {"where": "1"}, "Creature": {"where": "1"},
      "Card": {"where": "Series = 'DS'", "columns": ["Price", "quantity"]}})" +
           extra + "}";
  };
  const auto cut = [&](const std::string& text, std::vector<std::string> options) {
    folder_.WriteFile("recipe.json", text);
    // Clears what an earlier call left, so that finding or missing "out" afterwards speaks for the
    // latest run alone. A folder that is not there is no error to remove_all.
    std::filesystem::remove_all(folder_.Join("out"));
    options.insert(options.begin(), {"cut", "--db", master_, "--recipe",
                                     folder_.Join("recipe.json"), "--out", folder_.Join("out")});
    return Dat(options);
  };
  ProcessResult run = cut(recipe(""), {});
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_THAT(run.err, HasSubstr("Card: Card.Quantity is the collector's own field"));
  EXPECT_THAT(run.err, HasSubstr("; nothing is written\n"));
  // Not even an empty folder may remain after a refusal.
  EXPECT_FALSE(folder_.Exists("out"));

  // An explicit false is the same as leaving the member out.
  run = cut(recipe(R"(, "collectors_fields": false)"), {});
  EXPECT_EQ(run.exit_status, 1);
  // A text is not taken for true: the recipe itself is refused, with words on what the member
  // accepts.
  run = cut(recipe(R"(, "collectors_fields": "yes")"), {});
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_THAT(run.err, HasSubstr("\"collectors_fields\", true or false"));

  // The two ways to allow the field, each tried without the other: the recipe's member with no
  // option, then the option with a recipe that says nothing.
  for (const auto& [text, options] : {std::pair<std::string, std::vector<std::string>>{
                                          recipe(R"(, "collectors_fields": true)"), {}},
                                      {recipe(""), {"--with-collectors-fields"}}}) {
    run = cut(text, options);
    // ASSERT, because the checks below need the file this run writes.
    ASSERT_EQ(run.exit_status, 0) << run.err;
    // The permission given to cut is not carried over to check, which refuses the same file until
    // it is told as well.
    EXPECT_EQ(Dat({"check", folder_.Join("out/FDCard.dat")}).exit_status, 1);
    EXPECT_EQ(
        Dat({"check", "--with-collectors-fields", folder_.Join("out/FDCard.dat")}).exit_status, 0);
  }
}

}  // namespace
}  // namespace quillark
