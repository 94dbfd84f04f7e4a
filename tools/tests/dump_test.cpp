// `quillark-dat dump` as a stream: its first rows appear while the file is
// still being read, its memory stays flat on a file far larger than the
// bound, and its CSV holds plain values.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "testing/data_file_builder.h"
#include "tools/quillark_dat/dump.h"
#include "tools/tests/tool_process.h"

namespace quillark {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using namespace quillark::testing;

// Card rows of about the size the real release has, each distinct.
std::string CardRows(int first, int count) {
  DataFile rows;
  for (int i = first; i < first + count; ++i) {
    rows.Row({Text("FD"), Text("Card number " + std::to_string(i)), Int32(40000 + i),
              Text("Artifact"), Text("U"), Text("Artifact Creature - Golem"), Text("5"),
              Text("3/4"), Text("Kit Ashworth"), Currency(12000 + i), Boolean(i % 2 == 0),
              Text("Vigilance. Sunburst: it gets a +1/+1 counter for each color of mana spent "
                   "to cast it.")});
  }
  return rows.bytes();
}

std::string CardHeader() {
  return DataFile()
      .Columns({"Series", "Title", "EncNbr", "Color", "Rarity", "CardType", "CastingCost",
                "Strength", "Artist", "Price", "Foil", "CardText"})
      .bytes();
}

// The input stays open after more rows than the table looks ahead at: the
// first of them must be on standard output before the file has ended.
TEST(DumpStream, FirstRowsArriveBeforeTheFileEnds) {
  for (const char* format : {"table", "csv", "json"}) {
    SCOPED_TRACE(format);
    Child dump({Dat(), "dump", "--keys", "2", "--format", format, "-"});
    dump.Write(CardHeader() + CardRows(0, static_cast<int>(dat::kTableLookAhead) + 50));
    // CSV and JSON go out in buffer-sized pieces; a hundred rows more
    // fill the first one.
    if (std::string(format) != "table") dump.Write(CardRows(1000, 100));
    EXPECT_TRUE(dump.WaitForOutput("Card number 1", std::chrono::seconds(10)))
        << dump.output().substr(0, 300);
    dump.CloseInput();
    EXPECT_EQ(dump.Wait().exit_status, 0);
  }
}

// The file is several times the bound, so holding it (or its rows) would
// pass it.
TEST(DumpStream, MemoryStaysFlatOnALargeFile) {
#ifdef QUILLARK_SANITIZED
  GTEST_SKIP() << "the sanitizers' own memory would be measured";
#endif
  TempFolder folder;
  {
    std::ofstream out(folder.Join("FDCard.dat"), std::ios::binary);
    out << CardHeader();
    for (int i = 0; i < 250000; i += 10000) out << CardRows(i, 10000);
  }
  constexpr long kBoundKb = 32 * 1024;
  for (const char* format : {"table", "csv", "json"}) {
    SCOPED_TRACE(format);
    Child dump({Dat(), "dump", "--format", format, folder.Join("FDCard.dat")}, true);
    const Child::Ending ending = dump.Wait();
    EXPECT_EQ(ending.exit_status, 0);
    EXPECT_LT(ending.max_rss_kb, kBoundKb);
  }
}

TEST(DumpCsv, WritesPlainValuesQuotedOnlyWhereNeeded) {
  const struct {
    const char* label;
    TypedValue value;
    std::string cell;
  } kCases[] = {
      {"Null", Null(), ""},
      {"Empty", Empty(), ""},
      {"int16", Int16(-300), "-300"},
      {"int32", Int32(40001), "40001"},
      {"byte", Byte(200), "200"},
      {"single", Single(1.5f), "1.5"},
      {"double", Double(0.25), "0.25"},
      {"whole double", Double(2), "2.0"},
      {"currency", Currency(2500), "0.2500"},
      {"negative currency", Currency(-15000), "-1.5000"},
      {"date", Date(38142), "2004-06-04"},
      {"date and time", Date(38142 + 37800 / 86400.0), "2004-06-04 10:30:00"},
      {"true", Boolean(true), "true"},
      {"false", Boolean(false), "false"},
      {"text", Text("Auriok Glassblade"), "Auriok Glassblade"},
      {"numeric-looking text", Text("5"), "5"},
      {"the text Null", Text("Null"), "Null"},
      {"text with a comma", Text("Deals 3, then more"), "\"Deals 3, then more\""},
      {"text with quotes", Text("say \"more\""), "\"say \"\"more\"\"\""},
      {"text over two lines", Text("two\r\nlines"), "\"two\r\nlines\""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    TempFolder folder;
    folder.WriteFile("FDSpell.dat",
                     DataFile().Columns({"Title", "Value"}).Row({Text("Lance"), c.value}).bytes());
    const ProcessResult dump =
        RunProcess({Dat(), "dump", "--format", "csv", folder.Join("FDSpell.dat")}, "");
    EXPECT_EQ(dump.exit_status, 0) << dump.err;
    EXPECT_EQ(dump.out, "Title,Value\nLance," + c.cell + "\n");
    EXPECT_EQ(dump.err, "");
  }
}

TEST(DumpTable, SummaryGoesToStandardErrorAfterTheRows) {
  TempFolder folder;
  folder.WriteFile("FDCard.dat", CardHeader() + CardRows(0, 3));
  const ProcessResult dump = RunProcess({Dat(), "dump", folder.Join("FDCard.dat")}, "");
  EXPECT_EQ(dump.exit_status, 0);
  EXPECT_EQ(dump.err, folder.Join("FDCard.dat") + ": 12 columns, 2 key values per row, 3 rows\n");
  EXPECT_THAT(dump.out, Not(HasSubstr("3 rows")));
  EXPECT_THAT(dump.out, ::testing::StartsWith("Series  Title"));
}

}  // namespace
}  // namespace quillark
