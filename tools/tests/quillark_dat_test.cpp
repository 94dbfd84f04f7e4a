// The release file tool, run as the built build/quillark-dat on files in a
// temporary folder: pack and dump round trips of every kind, Windows-1252
// both ways, check on whole and damaged files, refused documents, --help,
// and the sample release.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "database/ole_date.h"
#include "testing/data_file_builder.h"
#include "testing/test_support.h"

namespace quillark {
namespace {

using testing::DataFile;
using ::testing::HasSubstr;
using testing::ProcessResult;
using ::testing::StartsWith;
using testing::TempFolder;
using namespace quillark::testing;  // the value helpers: Text, Int16, Currency, ...

// The tests drive the tool as a separate process, so what they can see of it is its exit status,
// its two output streams and the files it leaves.
std::string Dat() { return BuildDir() + "/quillark-dat"; }

// The names of the entries of a folder, to see that nothing was left
// behind.
std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  // A directory iterator gives entries in no fixed order, so the names are sorted before being
  // compared with a literal list. The order is by character code, upper case first: "FDCard.dat"
  // comes before "doc.json", and expected lists must be written that way.
  std::sort(names.begin(), names.end());
  return names;
}

// Takes a path as it stands, where the fixture's Read takes a name in the temporary folder. Binary
// mode keeps line endings as they are, and a file that cannot be opened gives an empty string
// rather than an error.
std::string ReadPath(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The helpers share folder_: Write and Read take plain names in it, Run turns such names into
// paths for the tool, and Pack and Repacked build on these three.
class QuillarkDat : public ::testing::Test {
 protected:
  // Runs the tool with `args` in the temporary folder's terms: names that
  // are not options are taken as files in it.
  ProcessResult Run(std::vector<std::string> args) const {
    // The test for a file name is a dot and no leading dash: "FDCard.dat" becomes a path in the
    // folder, while "dump", "json", "2", "--keys" and "-" pass unchanged. A full path with a dot
    // in it would be joined too, so a file outside the folder needs RunProcess itself. The
    // arguments are a copy, so the caller's list stays as it was.
    for (std::string& arg : args) {
      if (!arg.starts_with("-") && arg.find('.') != std::string::npos) arg = folder_.Join(arg);
    }
    // The program goes in after the loop, since a dot somewhere in the build folder's path would
    // otherwise have it taken for a file in the temporary folder.
    args.insert(args.begin(), Dat());
    return RunProcess(args, "");
  }

  void Write(const std::string& name, const std::string& bytes) const {
    folder_.WriteFile(name, bytes);
  }
  std::string Read(const std::string& name) const { return folder_.ReadFile(name); }

  // Packs the document `json` into `out`.
  ProcessResult Pack(const std::string& json, const std::string& out,
                     std::vector<std::string> options = {}) const {
    // The document stays behind as doc.json and the next Pack writes over it. Tests that list the
    // folder after a pack therefore expect that name as well.
    Write("doc.json", json);
    // The command line becomes: pack, the options, doc.json, the output. For example {"--keys",
    // "2"} gives pack --keys 2 doc.json release.dat.
    options.insert(options.begin(), "pack");
    options.push_back("doc.json");
    options.push_back(out);
    return Run(options);
  }

  // The file as dump shows it in JSON, packed again.
  std::string Repacked(const std::string& name) const {
    const ProcessResult dump = Run({"dump", "--format", "json", name});
    // A function that returns a value cannot use ASSERT, whose failure is a bare return. After a
    // failed dump the pack is therefore still tried, and both messages show up in the test's
    // report.
    EXPECT_EQ(dump.exit_status, 0) << dump.err;
    Write("dumped.json", dump.out);
    // The bytes are the point here, numeric identifiers of Goal among them.
    const ProcessResult pack =
        Run({"pack", "--with-collectors-fields", "dumped.json", "again-" + name});
    EXPECT_EQ(pack.exit_status, 0) << pack.err << "\n" << dump.out;
    // The result goes under another name, so the original file remains for the caller to compare
    // with.
    return Read("again-" + name);
  }

  // The test framework makes a new fixture object for each test, and with it a new folder, so
  // tests can reuse names such as FDCard.dat without seeing each other's files.
  TempFolder folder_;
};

TEST_F(QuillarkDat, PackWritesEveryKindAsTheWriterDoes) {
  // The first row gives plain JSON to the kinds that have such a form and one-member objects to
  // the rest. The second row spells out the plain kinds as objects too, which matters for
  // {"double": 2}: a bare 2 would be packed as an int32. The values stand under columns named for
  // the first row, so a column does not fix the kind of its cells.
  const ProcessResult pack = Pack(R"({
    "keys": 1,
    "columns": ["Text", "Int32", "Double", "True", "False", "Null", "Int16", "Byte", "Single",
                "Currency", "Date", "DateOnly", "DateDays", "Empty", "AsObjects"],
    "rows": [
      ["FD", -7, 0.5, true, false, null, {"int16": -300}, {"byte": 200}, {"single": 1.5},
       {"currency": "-12.34"}, {"date": "2004-06-04T10:30:00"}, {"date": "2004-06-04"},
       {"date": 38142.25}, {"empty": true}, {"int32": 5}],
      [{"text": "x"}, {"int32": 2147483647}, {"double": 2}, {"boolean": true}, {"double": "inf"},
       {"null": true}, {"int16": 32767}, {"byte": 0}, {"single": "nan"}, {"currency": "7"},
       {"date": "1899-12-29T06:00:00"}, {"date": "9999-12-31"}, {"date": -1.25}, null,
       {"double": "nan:0x7ff0000000000001"}]
    ]
  })",
                                  "FDGoal.dat");
  ASSERT_EQ(pack.exit_status, 0) << pack.err;

  // The expected bytes come from the test builder, not from the tool. Currency counts
  // ten-thousandths, so "-12.34" is -123400. A date is a day number with the time as its fraction:
  // 10:30 is 37800 of 86400 seconds, giving 38142.4375. Before day 0 the fraction still runs
  // forward from midnight, so 06:00 on 1899-12-29, day -1, is -1.25 and not -0.75.
  const std::string expected =
      DataFile()
          .Columns({"Text", "Int32", "Double", "True", "False", "Null", "Int16", "Byte", "Single",
                    "Currency", "Date", "DateOnly", "DateDays", "Empty", "AsObjects"})
          .Row({Text("FD"), Int32(-7), Double(0.5), Boolean(true), Boolean(false), Null(),
                Int16(-300), Byte(200), Single(1.5f), Currency(-123400),
                Date(38142 + 37800 / 86400.0), Date(38142), Date(38142.25), Empty(), Int32(5)})
          .Row({Text("x"), Int32(2147483647), Double(2), Boolean(true),
                Double(std::numeric_limits<double>::infinity()), Null(), Int16(32767), Byte(0),
                Single(std::numeric_limits<float>::quiet_NaN()), Currency(70000), Date(-1.25),
                Date(2958465), Date(-1.25), Null(),
                Double(std::bit_cast<double>(uint64_t{0x7ff0000000000001}))})
          .bytes();
  EXPECT_EQ(Read("FDGoal.dat"), expected);
}

// Files with values of every kind, at the edges of their ranges and with no
// plain JSON form, each dumped as JSON and packed again.
TEST_F(QuillarkDat, DumpedJsonPacksBackToTheSameBytes) {
  // Builds the double from its bit pattern, as NaNs that differ in sign or payload bits cannot be
  // told apart by value; the round trip has to keep those bits.
  const auto nan_bits = [](uint64_t bits) { return Double(std::bit_cast<double>(bits)); };
  std::string high_bytes;
  // The counter is an int so that the loop can pass 0xFF and end; an unsigned char would wrap to 0
  // and run for ever.
  for (int b = 0x80; b <= 0xFF; ++b) high_bytes += static_cast<char>(b);
  std::string controls;
  // The codes 0x01 to 0x1F, 31 in all. JSON does not allow them bare inside a string, so the dump
  // has to escape them.
  for (int b = 0x01; b < 0x20; ++b) controls += static_cast<char>(b);

  // The file name sets the values per row: one key for Goal, two for Card. Hence "fewer columns
  // than keys" has one column but two values in its row, and "no column at all" still has one
  // value in each row. Among the range edges, Double(3.0) must not come back as an int32,
  // Double(-0.0) must keep its sign, and the single next above 1 needs enough digits to be told
  // from 1.
  const struct {
    const char* label;
    std::string name;
    std::string bytes;
  } kCases[] = {
      {"every kind", "FDGoal.dat",
       DataFile()
           .Columns({"E", "N", "I16", "I32", "S", "D", "C", "Dt", "T", "B", "By"})
           .Row({Empty(), Null(), Int16(5), Int32(38043), Single(0.1f), Double(0.1),
                 Currency(123400), Date(38142.4375), Text("Fifth Dawn"), Boolean(true), Byte(200)})
           .bytes()},
      {"range edges", "FDGoal.dat",
       DataFile()
           .Columns({"a"})
           .Row({Int16(-32768)})
           .Row({Int32(std::numeric_limits<int32_t>::min())})
           .Row({Currency(std::numeric_limits<int64_t>::min())})
           .Row({Currency(std::numeric_limits<int64_t>::max())})
           .Row({Single(std::numeric_limits<float>::denorm_min())})
           .Row({Single(std::numeric_limits<float>::max())})
           .Row({Single(16777216.0f)})
           .Row({Single(std::nextafter(1.0f, 2.0f))})
           .Row({Double(-0.0)})
           .Row({Double(std::numeric_limits<double>::denorm_min())})
           .Row({Double(1e300)})
           .Row({Double(3.0)})
           .Row({Byte(255)})
           .bytes()},
      {"reals with no JSON number", "FDGoal.dat",
       DataFile()
           .Columns({"a"})
           .Row({Double(std::numeric_limits<double>::infinity())})
           .Row({Double(-std::numeric_limits<double>::infinity())})
           .Row({Double(std::numeric_limits<double>::quiet_NaN())})
           .Row({nan_bits(0xfff8000000000000)})
           .Row({nan_bits(0x7ff0000000000001)})
           .Row({Single(std::bit_cast<float>(uint32_t{0x7f800001}))})
           .Row({Date(std::numeric_limits<double>::quiet_NaN())})
           .bytes()},
      {"dates no calendar text holds exactly", "FDGoal.dat",
       DataFile()
           .Columns({"a"})
           .Row({Date(38142.123456789)})
           .Row({Date(-1.25)})
           .Row({Date(-0.5)})
           .Row({Date(-0.0)})
           .Row({Date(0.0)})
           .Row({Date(1e9)})
           .Row({Date(2958465.999999999)})
           .bytes()},
      {"Windows-1252 high bytes and controls", "FDGoal.dat",
       DataFile().Columns({"a"}).Raw(RawText(high_bytes)).Raw(RawText(controls)).bytes()},
      {"empty and longest texts", "FDGoal.dat",
       DataFile()
           .Columns({"a", ""})
           .Row({Text(""), Text(std::string(32767, 'x'))})
           .Row({Text("\"quoted\""), Text("Null")})
           .bytes()},
      {"numeric column identifiers", "FDGoal.dat",
       DataFile()
           .ColumnIds({Int32(0), Int16(1), Null(), Text("Price")})
           .Row({Int32(1), Text("a"), Empty(), Currency(1)})
           .bytes()},
      {"fewer columns than keys", "FDCard.dat",
       DataFile().Columns({"Series"}).Row({Text("FD"), Text("One")}).bytes()},
      {"no column at all", "FDGoal.dat",
       DataFile().Count(0).Row({Int32(1)}).Row({Int32(2)}).bytes()},
  };
  // The date case holds day numbers that calendar text would merge or lose: -0.5 names the same
  // noon as 0.5, -0.0 the same midnight as 0.0, 1e9 lies far past the year 9999, and
  // 2958465.999999999 is less than a thousandth of a second before the end of 9999-12-31. The dump
  // must fall back to the number for these.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    Write(c.name, c.bytes);
    // Compared as a plain truth value, so a failure prints the table form of the file instead of
    // two long runs of raw bytes; one case alone has a text of 32767 characters.
    EXPECT_TRUE(Repacked(c.name) == c.bytes) << Run({"dump", c.name}).out;
  }
  // A file of no row dumps, but its document does not pack: the updater
  // stops at such a file.
  Write("FDCard.dat", DataFile().Columns({"Series", "Title"}).bytes());
  const ProcessResult dump = Run({"dump", "--format", "json", "FDCard.dat"});
  const ProcessResult pack = Pack(dump.out, "again-FDCard.dat");
  // Status 1 marks a refused document, as against status 2, which the tool keeps for usage errors.
  EXPECT_EQ(pack.exit_status, 1);
  EXPECT_THAT(pack.err, HasSubstr("a data file with no row stops the update"));
}

TEST_F(QuillarkDat, DumpTableShowsKindsWhereTheyAreNotObvious) {
  // The table marks a kind where the bare value would mislead. The text 38043 is quoted because it
  // would read as an int32, the text Null because it would read as a null, and Double(2) is shown
  // as 2.0. Currency is stored in ten-thousandths, so 2500 appears as 0.2500 and -15000 as
  // -1.5000.
  Write("FDCard.dat", DataFile()
                          .Columns({"Series", "Title", "EncNbr", "Price", "ReleaseDate", "Count",
                                    "Power", "Foil", "Artist", "Strength", "Ratio", "Text"})
                          .Row({Text("FD"), Text("Auriok Glassblade"), Int32(40001), Currency(2500),
                                Date(38142 + 37800 / 86400.0), Int16(165), Byte(2), Boolean(true),
                                Null(), Empty(), Double(2), Text("38043")})
                          .Row({Text("FD"), Text("Sunspark Lance"), Int32(40002), Currency(-15000),
                                Date(38142), Int16(-1), Byte(255), Boolean(false), Text("Null"),
                                Text(""), Double(0.25), Text("two\r\nlines")})
                          .bytes());
  const ProcessResult dump = Run({"dump", "FDCard.dat"});
  ASSERT_EQ(dump.exit_status, 0) << dump.err;
  // The summary goes to standard error, which leaves standard output with the table alone; the
  // line count below depends on that.
  EXPECT_THAT(dump.err, HasSubstr("12 columns, 2 key values per row, 2 rows"));
  // getline drops the line ends, so the newline after the last row does not add an empty entry.
  const std::vector<std::string> lines = [&] {
    std::vector<std::string> split;
    std::istringstream in(dump.out);
    for (std::string line; std::getline(in, line);) split.push_back(line);
    return split;
  }();
  // The column names are in lines[0] and the two rows in lines[2] and lines[3]. The text
  // "two\r\nlines" must be escaped for this count to hold, as a real line break in it would split
  // its row.
  ASSERT_EQ(lines.size(), 4u) << dump.out;
  for (const char* cell :
       {"40001", "currency 0.2500", "date 2004-06-04 10:30:00", "int16 165", "byte 2", "true",
        "Null", "Empty", "2.0", "\"38043\"", "Auriok Glassblade"}) {
    EXPECT_THAT(lines[2], HasSubstr(cell));
  }
  for (const char* cell : {"currency -1.5000", "date 2004-06-04", "int16 -1", "byte 255", "false",
                           "\"Null\"", "\"\"", "0.25", "\"two\\r\\nlines\""}) {
    EXPECT_THAT(lines[3], HasSubstr(cell));
  }
  // Aligned: each column starts at the same place on every line.
  EXPECT_EQ(lines[0].find("Price"), lines[2].find("currency 0.2500"));
  EXPECT_EQ(lines[0].find("Price"), lines[3].find("currency -1.5000"));
  EXPECT_EQ(lines[0].find("Text"), lines[3].find("\"two"));
}

TEST_F(QuillarkDat, KeyCountComesFromTheFileNameOrKeys) {
  // One column, four values: two rows of Card, or four of any other table.
  const std::string bytes =
      DataFile().Columns({"Series"}).Row({Text("FD"), Text("A"), Text("FD"), Text("B")}).bytes();
  // The same bytes are used in every case, so the row count changes with the key count alone: four
  // values make two rows of two keys or four rows of one. The expected texts also fix the wording,
  // "1 key value" against "2 key values".
  const struct {
    const char* label;
    std::string name;
    std::vector<std::string> options;
    std::string expected;
  } kCases[] = {
      {"Card", "FDCard.dat", {}, "2 key values per row, 2 rows"},
      {"Card in any letter case", "fdcard.DAT", {}, "2 key values per row, 2 rows"},
      {"Series", "FDSeries.dat", {}, "1 key value per row, 4 rows"},
      {"Creature", "FDCreature.dat", {}, "1 key value per row, 4 rows"},
      {"--keys over the name", "FDCard.dat", {"--keys", "1"}, "1 key value per row, 4 rows"},
      {"--keys for another name", "release.dat", {"--keys", "2"}, "2 key values per row, 2 rows"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    Write(c.name, bytes);
    // The options go between the command and the file name, and --keys wins where the name says
    // otherwise: FDCard.dat with --keys 1 is read as four rows.
    std::vector<std::string> args = {"dump"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(c.name);
    const ProcessResult dump = Run(args);
    EXPECT_EQ(dump.exit_status, 0) << dump.err;
    EXPECT_THAT(dump.err, HasSubstr(c.expected));
  }

  // The bytes themselves do not tell how many values make a row. With a name that tells no table
  // and no --keys, the tool asks for the count and ends with the usage status 2 instead of
  // assuming one.
  Write("release.dat", bytes);
  const ProcessResult unknown = Run({"dump", "release.dat"});
  EXPECT_EQ(unknown.exit_status, 2);
  EXPECT_THAT(unknown.err, HasSubstr("give --keys N"));
}

// A document's date texts are read by the engine's own date grammar, so a
// text the engine would store as a date is one pack takes, as that day.
TEST_F(QuillarkDat, DatesReadAsTheEngineReadsThem) {
  for (const std::string text : {"2004-06-04", "2004-06-04 10:30", "2004-06-04T10:30:00",
                                 " 2004-06-04 ", "0050-01-01", "2004-02-30", "2004-6-4"}) {
    SCOPED_TRACE(text);
    // The engine's parser decides what to expect: where it gives a day number the pack must
    // succeed and store that number, and where it gives none the pack must fail with status 1. A
    // change to the grammar thus moves both sides of the test together.
    const std::optional<double> days = ParseIsoDate(text);
    const ProcessResult pack = Pack(
        R"({"keys": 1, "columns": ["GoalID", "Due"], "rows": [[1, {"date": ")" + text + R"("}]]})",
        "FDGoal.dat");
    ASSERT_EQ(pack.exit_status, days ? 0 : 1) << pack.err;
    if (days) {
      EXPECT_TRUE(Read("FDGoal.dat") ==
                  DataFile().Columns({"GoalID", "Due"}).Row({Int32(1), Date(*days)}).bytes());
      // The way back is tried as well: what dump writes for the stored day must pack to the same
      // bytes, whatever spelling the date first had.
      EXPECT_TRUE(Repacked("FDGoal.dat") == Read("FDGoal.dat"));
    }
  }
}

TEST_F(QuillarkDat, TextIsWindows1252BothWays) {
  // Packed: every character becomes its one byte of the code page.
  ASSERT_EQ(
      Pack(R"({"keys": 1, "columns": ["Title"], "rows": [["€‚ƒ„…†‡ˆ‰Š‹ŒŽ‘’“”•–—˜™š›œžŸ é ÿ"]]})",
           "FDSpell.dat")
          .exit_status,
      0);
  EXPECT_EQ(Read("FDSpell.dat"),
            DataFile()
                .Columns({"Title"})
                .Raw(RawText("\x80\x82\x83\x84\x85\x86\x87\x88\x89\x8A\x8B\x8C\x8E\x91\x92\x93\x94"
                             "\x95\x96\x97\x98\x99\x9A\x9B\x9C\x9E\x9F \xE9 \xFF"))
                .bytes());

  // Dumped: each byte becomes its character; the five bytes the code page
  // leaves undefined become the C1 controls of their number.
  Write("FDCard.dat", DataFile()
                          .Columns({"Series", "Title"})
                          .Raw(RawText("FD"))
                          .Raw(RawText("\x80\x81\x8D\x8F\x90\x9D\xE9\xFF"))
                          .bytes());
  const ProcessResult dump = Run({"dump", "--format", "json", "FDCard.dat"});
  ASSERT_EQ(dump.exit_status, 0) << dump.err;
  // Giving the undefined bytes characters of their own keeps the dump free of loss: 0x81 becomes
  // U+0081 and can be packed back, where one common replacement character would merge all five.
  EXPECT_EQ(nlohmann::json::parse(dump.out)["rows"][0][1], "€\u0081\u008D\u008F\u0090\u009Déÿ");
}

TEST_F(QuillarkDat, PackRefusesACharacterWindows1252CannotHoldAndWritesNothing) {
  // A file already stands under the output name, so the test can see that a refused pack leaves
  // the old contents in place and does not empty the file first.
  const std::string earlier = DataFile().Columns({"Earlier"}).bytes();
  Write("FDCard.dat", earlier);
  // The é of the first row has a byte in the code page and must pass. The refusal comes from 王,
  // U+738B, in the second row, after a whole row has been found good. Rows and columns are counted
  // from 1 in the message.
  const ProcessResult pack = Pack(R"({"keys": 2, "columns": ["Series", "Title", "Artist"],
    "rows": [["FD", "Auriok Glassblade", "Renée Calloway"], ["FD", "Sunspark Lance", "王 Wei"]]})",
                                  "FDCard.dat");
  EXPECT_NE(pack.exit_status, 0);
  EXPECT_THAT(pack.err, HasSubstr("row 2, column 3 (Artist)"));
  EXPECT_THAT(pack.err, HasSubstr("U+738B"));
  EXPECT_EQ(Read("FDCard.dat"), earlier);
  // The old file and the document are all that may remain; a partly written or temporary file
  // would show up as a third name.
  EXPECT_EQ(Entries(folder_.path()), (std::vector<std::string>{"FDCard.dat", "doc.json"}));
}

// What check says of whole and damaged files; byte offsets are where the
// value being read starts.
TEST_F(QuillarkDat, CheckTellsWhatTheUpdaterDoesWithTheFile) {
  // These are functions so that each case starts from a builder of its own, to which it can add
  // values or from which it can cut bytes.
  const auto header = [] { return DataFile().Columns({"Series", "Title", "Price"}); };
  const auto one_row = [&] {
    return header().Row({Text("FD"), Text("Auriok Glassblade"), Currency(2500)});
  };
  // The offsets are worked out from sizes, not written as numbers. The file with one whole row
  // ends where row 2 would begin, so its size is the offset of row 2.
  const size_t header_size = header().size();
  const size_t row_2 = one_row().size();
  // A builder given no column list holds the value alone, so its size is what that value takes in
  // the file, type code included.
  const size_t fd = DataFile().Value(Text("FD")).size();
  const size_t title = DataFile().Value(Text("Sunspark Lance")).size();
  // The price of row 2 starts after the row's two key values, so its offset is the start of row 2
  // plus the sizes of both.
  const std::string at_price = std::to_string(row_2 + fd + title);

  // A cut is reported at the start of the value it falls in, not at the end of the file: with four
  // bytes cut from the title in row 2, the offset is row_2 + fd. With two keys per row, a cut in
  // the first two values is told as "the key values of row 2" and a cut in Price as "row 2". The
  // unknown code 9 has four more bytes behind it, so that the code is at fault and not the end of
  // the file. Length 0x8000 is 32768, one past the longest text.
  const struct {
    const char* label;
    std::string bytes;
    int status;
    std::string says;
  } kCases[] = {
      {"complete", one_row().Row({Text("FD"), Text("Sunspark Lance"), Null()}).bytes(), 0,
       "complete: the updater loads all 2 rows"},
      {"header only", header().bytes(), 1,
       "holds no row: the updater stops the update there, nothing is changed and the file stays"},
      {"empty file", "", 1,
       "has 0 bytes, too few for its column count: the updater stops the update there, nothing "
       "is changed and the file stays"},
      {"one byte", "\x03", 1, "has 1 byte, too few for its column count"},
      {"cut inside the header", header().CutBy(3).bytes(), 1,
       "ends inside its column identifiers, at byte " +
           std::to_string(header_size - DataFile().Value(Text("Price")).size()) +
           " in identifier 3 of 3"},
      {"cut inside a row's keys",
       one_row().Value(Text("FD")).Value(Text("Sunspark Lance")).CutBy(4).bytes(), 1,
       "ends inside the key values of row 2, at byte " + std::to_string(row_2 + fd) +
           " in key 2 of 2 (Title): the file is incomplete (a copy or download cut short): the "
           "updater refuses it, the update ends with an error and the file stays"},
      {"cut after a key's type code", header().Raw(Code(8)).bytes(), 1,
       "ends inside the key values of row 1, at byte " + std::to_string(header_size) +
           " in key 1 of 2 (Series): the file is incomplete"},
      {"cut after a type code",
       one_row().Value(Text("FD")).Value(Text("Sunspark Lance")).Raw(Code(6)).bytes(), 1,
       "ends inside row 2, at byte " + at_price + " in column 3 (Price): the file is incomplete"},
      {"unknown type code",
       one_row().Value(Text("FD")).Value(Text("Sunspark Lance")).Raw(Code(9)).Raw("....").bytes(),
       1,
       "row 2, column 3 (Price): unknown type code 9 at byte " + at_price +
           ": the update ends with this error, nothing is changed and the file stays"},
      {"text of 32768 bytes or more", header().Raw(Code(8) + Le16(0x8000)).bytes(), 1,
       "row 1, key 1 of 2 (Series): text length 32768"},
      {"negative column count", DataFile().Count(-1).bytes(), 1,
       "column count: negative column count -1 at byte 0"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    Write("FDCard.dat", c.bytes);
    const ProcessResult check = Run({"check", "FDCard.dat"});
    EXPECT_EQ(check.exit_status, c.status);
    // A whole file is reported on standard output with standard error empty. For the rest,
    // standard error must hold exactly one line that starts with the program and the full path,
    // which lets a script tell the two apart.
    if (c.status == 0) {
      EXPECT_THAT(check.out, HasSubstr(c.says));
      EXPECT_EQ(check.err, "");
    } else {
      EXPECT_THAT(check.err, StartsWith("quillark-dat: " + folder_.Join("FDCard.dat") + ": "));
      EXPECT_THAT(check.err, HasSubstr(c.says));
      EXPECT_EQ(std::count(check.err.begin(), check.err.end(), '\n'), 1) << check.err;
    }
  }
}

TEST_F(QuillarkDat, DumpOfADamagedFileShowsTheWholeRowsAndFails) {
  // The cut takes the last two bytes of the second description, so row 1 is whole and row 2 has
  // its number but not all of its text.
  Write("FDGoal.dat", DataFile()
                          .Columns({"GoalID", "Description"})
                          .Row({Int32(3), Text("Complete Fifth Dawn")})
                          .Row({Int32(4), Text("A foil of every rare")})
                          .CutBy(2)
                          .bytes());
  const ProcessResult dump = Run({"dump", "--format", "json", "FDGoal.dat"});
  EXPECT_EQ(dump.exit_status, 1);
  EXPECT_THAT(dump.err, HasSubstr("ends inside row 2"));
  // The output must still be a closed, valid document although reading stopped midway, or the
  // parse would throw. Row 2 is left out entirely, not shown with the one value that could be
  // read.
  EXPECT_EQ(nlohmann::json::parse(dump.out)["rows"],
            nlohmann::json::parse(R"([[3, "Complete Fifth Dawn"]])"));
}

TEST_F(QuillarkDat, PackRefusesADocumentOfTheWrongShapeAndWritesNothing) {
  // Several values lie just past a limit: 32768 for an int16, -1 for a byte, 2147483648 for an
  // int32, and a text of 32768 bytes where 32767 still packs. Some documents also have an empty
  // "rows", which is refused in itself; the expected text shows that the other mistake is the one
  // reported.
  const struct {
    const char* label;
    std::string json;
    std::string says;
  } kCases[] = {
      {"not JSON", R"({"keys": 1, "columns": [)", "not valid JSON"},
      {"not an object", R"([["FD"]])", "must be a JSON object"},
      {"no columns", R"({"keys": 1, "rows": []})", "needs \"columns\""},
      {"no rows", R"({"keys": 1, "columns": ["a"]})", "needs \"rows\""},
      {"rows not an array", R"({"keys": 1, "columns": ["a"], "rows": {"a": 1}})", "needs \"rows\""},
      {"a row not an array", R"({"keys": 1, "columns": ["a"], "rows": [[1], 2]})",
       "row 2 must be an array"},
      {"a row too short", R"({"keys": 2, "columns": ["a", "b", "c"], "rows": [["x", "y"]]})",
       "row 1 has 2 cells; each row holds 3"},
      {"a row too long", R"({"keys": 1, "columns": ["a"], "rows": [[1], [1, 2]]})",
       "row 2 has 2 cells; each row holds 1"},
      {"a misspelt member", R"({"keys": 1, "columns": ["a"], "row": [[1]]})",
       "unknown member \"row\""},
      {"keys out of range", R"({"keys": 0, "columns": ["a"], "rows": []})",
       "\"keys\" must be a whole number from 1"},
      {"an unknown kind", R"({"keys": 1, "columns": ["a", "b"], "rows": [[1, {"int64": 5}]]})",
       "row 1, column 2 (b): unknown kind \"int64\""},
      {"a cell object of two members",
       R"({"keys": 1, "columns": ["a"], "rows": [[{"int16": 1, "byte": 2}]]})",
       "row 1, column 1 (a): a cell object has exactly one member"},
      {"an array as a cell", R"({"keys": 1, "columns": ["a"], "rows": [[[1]]]})",
       "[1] is not a cell"},
      {"int16 out of range", R"({"keys": 1, "columns": ["a"], "rows": [[{"int16": 32768}]]})",
       "32768 does not fit an int16"},
      {"byte out of range", R"({"keys": 1, "columns": ["a"], "rows": [[{"byte": -1}]]})",
       "-1 does not fit a byte"},
      {"whole number past 32 bits", R"({"keys": 1, "columns": ["a"], "rows": [[2147483648]]})",
       "2147483648 does not fit an int32"},
      {"single out of range", R"({"keys": 1, "columns": ["a"], "rows": [[{"single": 1e39}]]})",
       "does not fit a single"},
      {"currency with five decimals",
       R"({"keys": 1, "columns": ["a"], "rows": [[{"currency": "1.23456"}]]})",
       "at most four decimals"},
      {"currency as a number", R"({"keys": 1, "columns": ["a"], "rows": [[{"currency": 1.5}]]})",
       "a currency must be a decimal string"},
      {"impossible date", R"({"keys": 1, "columns": ["a"], "rows": [[{"date": "2004-02-30"}]]})",
       "a date must be"},
      {"bad column identifier", R"({"keys": 1, "columns": ["a", {"date": "x"}], "rows": []})",
       "column identifier 2: a date must be"},
      {"text too long",
       R"({"keys": 1, "columns": ["a"], "rows": [[")" + std::string(32768, 'x') + R"("]]})",
       "32768 bytes long"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    const ProcessResult pack = Pack(c.json, "FDGoal.dat");
    EXPECT_EQ(pack.exit_status, 1);
    EXPECT_THAT(pack.err, HasSubstr(c.says));
    EXPECT_THAT(pack.err, HasSubstr("FDGoal.dat is not written"));
    // No case may create the output, and the folder is shared by all of them, so a file left by
    // one case would also fail those after it. The document written by Pack is the one name
    // allowed.
    EXPECT_EQ(Entries(folder_.path()), std::vector<std::string>{"doc.json"});
  }
}

TEST_F(QuillarkDat, PackTakesTheKeyCountFromKeysTheDocumentOrTheName) {
  // The document gives no key count, so the calls below have to find it elsewhere: in the table
  // name of FDCard.dat, or in --keys for release.dat.
  const std::string no_keys = R"({"columns": ["Series", "Title"], "rows": [["FD", "A"]]})";
  EXPECT_EQ(Pack(no_keys, "FDCard.dat").exit_status, 0);
  EXPECT_EQ(Pack(no_keys, "release.dat", {"--keys", "2"}).exit_status, 0);
  // The count decides how the rows are checked but is not stored in the file, so both ways give
  // equal bytes.
  EXPECT_EQ(Read("release.dat"), Read("FDCard.dat"));

  const ProcessResult unknown = Pack(no_keys, "other.dat");
  EXPECT_EQ(unknown.exit_status, 2);
  EXPECT_THAT(unknown.err, HasSubstr("give --keys N"));

  // When the document and the option disagree, neither wins: the pack is refused and the message
  // names both counts.
  const ProcessResult disagree =
      Pack(R"({"keys": 1, "columns": ["a"], "rows": []})", "FDGoal.dat", {"--keys", "2"});
  EXPECT_NE(disagree.exit_status, 0);
  EXPECT_THAT(disagree.err, HasSubstr("\"keys\": 1 but --keys is 2"));
}

TEST_F(QuillarkDat, EveryCommandHasHelpAndUsageErrorsGoToStandardError) {
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"--help"},
                                             {"dump", "--help"},
                                             {"check", "--help"},
                                             {"pack", "--help"},
                                             {"export", "--help"},
                                             {"cut", "--help"},
                                             {"preview", "--help"}}) {
    SCOPED_TRACE(args.front() + " " + args.back());
    const ProcessResult help = Run(args);
    EXPECT_EQ(help.exit_status, 0);
    // Each command's own help, in 80 columns, naming only its own options.
    EXPECT_THAT(help.out, StartsWith("Usage: quillark-dat " + (args.size() == 2 ? args[0] : "")));
    std::istringstream lines(help.out);
    // The length is counted in bytes, which equals columns as long as the help text is plain
    // ASCII.
    for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << line;
    // For the bare --help, args[0] is "--help" itself, so the general help too must not mention
    // --keys.
    const bool has_keys = args[0] == "dump" || args[0] == "check" || args[0] == "pack";
    EXPECT_EQ(help.out.find("--keys") != std::string::npos, has_keys);
  }
  const ProcessResult version = Run({"--version"});
  EXPECT_EQ(version.exit_status, 0);
  EXPECT_THAT(version.out, StartsWith("quillark-dat 1."));

  // This file is whole and readable, so the missing key count is the one thing check can object
  // to.
  Write("release.dat", DataFile().Columns({"a"}).Row({Int32(1)}).bytes());
  // The other files named here do not exist in the folder. The tool must find the usage error
  // before it tries to open them, or the message and the status would be those of a missing file.
  const struct {
    const char* label;
    std::vector<std::string> args;
    std::string says;
  } kUsageErrors[] = {
      {"no command", {}, "A subcommand is required"},
      {"unknown command", {"frob", "FDCard.dat"}, "unknown command 'frob'"},
      {"no file", {"check"}, "FILE is required"},
      {"unknown format", {"dump", "--format", "xml", "FDCard.dat"}, "xml"},
      {"keys of 0", {"dump", "--keys", "0", "FDCard.dat"}, "--keys"},
      {"pack without output", {"pack", "doc.json"}, "OUT is required"},
      {"no --keys for a name that tells none", {"check", "release.dat"}, "give --keys N"},
      {"no --keys for standard input", {"dump", "-"}, "give --keys N"},
      {"export without a table",
       {"export", "--db", "Master.mdb", "FDCard.dat"},
       "--table is required"},
      {"preview of a name that tells no table",
       {"preview", "--db", "Quillark.mdb", "release.dat"},
       "and Card); try 'quillark-dat preview --help'"},
      {"a usage error points to the command's help", {"check"}, "try 'quillark-dat check --help'"},
  };
  for (const auto& c : kUsageErrors) {
    SCOPED_TRACE(c.label);
    const ProcessResult run = Run(c.args);
    EXPECT_EQ(run.exit_status, 2);
    // Nothing may reach standard output on a usage error, so a caller that redirects it does not
    // take a message for data.
    EXPECT_EQ(run.out, "");
    EXPECT_THAT(run.err, StartsWith("quillark-dat: "));
    EXPECT_THAT(run.err, HasSubstr(c.says));
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  }
  // The command line is right this time and the file is missing, which counts as a failure of the
  // run, status 1, and not as a usage error, status 2.
  const ProcessResult missing = Run({"check", "FDCard.dat"});
  EXPECT_EQ(missing.exit_status, 1);
  EXPECT_THAT(missing.err, HasSubstr("Cannot open"));
}

// The sample release: its sources are in the form dump writes, they pack
// into files check calls complete whose columns are fields of the sample
// schema, and the updater loads them into the sample collection.
TEST_F(QuillarkDat, SampleReleasePacksChecksAndLoads) {
  const std::string release = SampleDir() + "/release";
  const std::string db = folder_.Join("Quillark.mdb");
  // The database has to exist before the loop, which reads the field names from its tables, and
  // before the updater, which loads the release into it.
  CreateSampleDatabase(db);
  for (const std::string table : {"Goal", "Series", "Spell", "Creature", "Card"}) {
    SCOPED_TRACE(table);
    const std::string source = release + "/FD" + table + ".json";
    const std::string name = "FD" + table + ".dat";
    // Calls RunProcess directly because the source lies outside the temporary folder, and Run
    // would join its path to that folder.
    const ProcessResult pack = RunProcess({Dat(), "pack", source, folder_.Join(name)}, "");
    ASSERT_EQ(pack.exit_status, 0) << pack.err;
    EXPECT_EQ(Run({"check", name}).exit_status, 0);
    const ProcessResult dump = Run({"dump", "--format", "json", name});
    // The comparison is of the text and not of parsed JSON, so a source edited by hand must keep
    // the exact layout and number forms dump uses. The dump reads the file just packed, which
    // makes this a full round trip as well.
    EXPECT_EQ(dump.out, ReadPath(source)) << "the source is not in dump's form";

    std::set<std::string> fields;
    for (const auto& row : QueryRows(db, "SELECT name FROM pragma_table_info('" + table + "')")) {
      fields.insert(row[0]);
    }
    const nlohmann::json document = nlohmann::json::parse(dump.out);
    for (const auto& column : document["columns"]) {
      // A column the table lacks fails here with its name. Numeric identifiers are not allowed for
      // in the sample, since get<std::string> throws on anything but a string.
      EXPECT_TRUE(fields.count(column.get<std::string>())) << column;
    }
  }
  folder_.WriteFile("FD.gif", ReadPath(release + "/FD.gif"));
  EXPECT_THAT(Read("FD.gif"), StartsWith("GIF89a"));

  // The folder is made before the updater runs; the last check of the test expects the picture in
  // it.
  folder_.MakeFolder("Graphics/Series");
  // The updater goes into the folder that already holds the database, the five data files and the
  // picture. It is started below with no argument that names any of them.
  const std::string updater = InstallProgram("quillark-update", folder_.path());
  const ProcessResult run = RunProcess({updater}, "\n");
  EXPECT_EQ(run.exit_status, 0) << run.out << run.err;
  EXPECT_THAT(run.out, HasSubstr("Series Successfully Loaded!"));
  // The release gives the date, and the database holds it as text with a midnight time, which is
  // why the expected value ends in 00:00:00.
  EXPECT_EQ(
      QueryValue(db, "SELECT SeriesName || ' ' || ReleaseDate FROM Series WHERE SeriesCD = 'FD'"),
      "Fifth Dawn 2004-06-04 00:00:00");
  // The edited card keeps the quantity the collection owns.
  EXPECT_EQ(QueryRows(db, "SELECT Price, Quantity FROM Card WHERE Title = 'Skullclamp'"),
            (std::vector<std::vector<std::string>>{{"3.5", "4"}}));
  EXPECT_EQ(QueryValue(db, "SELECT COUNT(*) FROM Card WHERE Series = 'FD'"), "6");
  EXPECT_EQ(QueryValue(db, "SELECT Artist FROM Card WHERE Title = 'Auriok Glassblade'"),
            "Renée Calloway");
  // The whole table is compared in the order of its numbers, so a goal that was lost, doubled or
  // given another Achieved value by the load would show up here.
  EXPECT_EQ(QueryRows(db, "SELECT GoalID, SortOrder, Achieved FROM Goal ORDER BY GoalID"),
            (std::vector<std::vector<std::string>>{
                {"1", "110", "0"}, {"2", "20", "1"}, {"3", "30", "0"}, {"4", "40", "0"}}));
  EXPECT_TRUE(folder_.Exists("Graphics/Series/FD.gif"));
}

}  // namespace
}  // namespace quillark
