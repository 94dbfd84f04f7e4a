// What quillark-dat says to a release author who made a mistake, run as the
// built program in a temporary folder: each mistake as a command line, its
// exit status and the words of its one line on standard error, and nothing
// written; then what several files look like in one dump, and CSV read
// from a pipe.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "tools/tests/tool_process.h"

namespace quillark {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using namespace quillark::testing;

// A header of seven columns and one row, with no line of kinds between them. It serves as it is
// where the kinds come from a database, or where their absence is the mistake under test.
constexpr const char* kSeriesCsv =
    "SeriesCD,SeriesName,ReleaseDate,CardCount,LegalE,LegalS,SortOrder\n"
    "FD,Fifth Dawn,2004-06-04,165,true,true,160\n";

// The CSV of the Series table with `kinds` as its second line.
std::string SeriesCsvWithKinds(const std::string& kinds) {
  const std::string csv = kSeriesCsv;
  // The position just past the header's line break, so the header keeps its break and the kinds go
  // in as a line of their own before the row.
  const size_t header = csv.find('\n') + 1;
  return csv.substr(0, header) + kinds + "\n" + csv.substr(header);
}

// Sorted because a directory iterator promises no order, and the listings taken before and after a
// run are compared as whole vectors.
std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Each test gets a new folder holding the sample database, Master.mdb, and two packed files,
// FDGoal.dat and FDSeries.dat. The tests name these without a path and leave it to Run to find
// them.
class AuthorWords : public ::testing::Test {
 protected:
  AuthorWords() {
    CreateSampleDatabase(folder_.Join("Master.mdb"));
    for (const std::string table : {"Goal", "Series"}) {
      const ProcessResult pack =
          RunProcess({Dat(), "pack", SampleDir() + "/release/FD" + table + ".json",
                      folder_.Join("FD" + table + ".dat")},
                     "");
      // EXPECT and not ASSERT: a fatal assertion returns from its function with a value, which a
      // constructor does not allow. A failed pack is therefore reported while the test body still
      // runs.
      EXPECT_EQ(pack.exit_status, 0) << pack.err;
    }
  }

  // Runs the tool in the folder's terms: an argument naming a file of the
  // folder ("name.ext", no slash) is its path there.
  ProcessResult Run(std::vector<std::string> args, const std::string& input = "") const {
    for (std::string& arg : args) {
      // "FDGoal.dat" has a dot and neither slash nor space, so it becomes a path in the folder.
      // "/dev/fd/0", "-", "release" and a condition with spaces go through as written. A new
      // argument with a dot that is not a file, such as "1.5", would be rewritten too.
      if (arg.find('.') != std::string::npos && arg.find('/') == std::string::npos &&
          arg.find(' ') == std::string::npos && !arg.starts_with("-")) {
        arg = folder_.Join(arg);
      }
    }
    // Added after the loop, so the program's own path is never taken for a file of the folder.
    args.insert(args.begin(), Dat());
    return RunProcess(args, input);
  }

  // Built before the constructor's body runs, which already writes into it.
  TempFolder folder_;
};

// A recipe whose Goal entry is `goal` and whose other tables are whole.
std::string Recipe(const std::string& goal) {
  // `goal` is pasted in as raw JSON members, not as a value, so a case can pass two Goal entries
  // at once. A JSON library's object would not keep such a duplicate.
  return R"({"tables": {)" + goal + R"(, "Series": {"where": "1"}, "Spell": {"where": "1"},
    "Creature": {"where": "1"}, "Card": {"where": "1"}}})";
}

TEST_F(AuthorWords, EachMistakeIsNamedWhereItIsAndNothingIsWritten) {
  // The cases share one folder and run in order. Each holds its input, its command line and what
  // must come back, and the loop below treats them all alike.
  const struct {
    const char* label;
    std::string file;  // written as "in" + its extension before the run, when not empty
    // When this is empty no file is written, and `file` is sent to the standard input instead, as
    // the last case does with its CSV.
    std::string name;
    std::vector<std::string> args;
    // 1 where the input or the condition is at fault; 2 in the last case, where the options do not
    // fit the format that standard input is read as.
    int status;
    // A part of the message, not all of it. Positions count from 1: in the stray comma's second
    // line, ` "rows": [[1],]}`, the bracket after the comma is character 15, and in "Series =
    // 'DS'; DELETE FROM Card" the semicolon is character 14. Changing an input's text means
    // counting again.
    std::string says;
  } kCases[] = {
      {"a kind misspelt",
       SeriesCsvWithKinds("text,text,date,integer,boolean,boolean,int32"),
       "in.csv",
       {"pack", "in.csv", "FDSeries2.dat", "--keys", "1"},
       1,
       "column 4 (CardCount): \"integer\" is not a kind; write int32"},
      {"a kind in capitals",
       SeriesCsvWithKinds("Text,text,date,int16,boolean,boolean,int32"),
       "in.csv",
       {"pack", "in.csv", "FDSeries2.dat", "--keys", "1"},
       1,
       "column 1 (SeriesCD): \"Text\" is not a kind; write text"},
      {"a kind too few",
       SeriesCsvWithKinds("text,text,date,int16,boolean,boolean"),
       "in.csv",
       {"pack", "in.csv", "FDSeries2.dat", "--keys", "1"},
       1,
       "gives 6 kinds for the header's 7 columns"},
      {"kinds in another language's words",
       SeriesCsvWithKinds("string,string,datetime,smallint,bool,bool,long"),
       "in.csv",
       {"pack", "in.csv", "FDSeries2.dat", "--keys", "1"},
       1,
       "column 1 (SeriesCD): \"string\" is not a kind; write text; column 2"},
      {"no line of kinds",
       kSeriesCsv,
       "in.csv",
       {"pack", "in.csv", "FDSeries2.dat", "--keys", "1"},
       1,
       "the CSV's second line must give each column's kind"},
      {"a stray comma",
       "{\"keys\": 1, \"columns\": [\"a\"],\n \"rows\": [[1],]}",
       "in.json",
       {"pack", "in.json", "FDGoal2.dat"},
       1,
       "in.json: line 2, column 15: not valid JSON: a comma before ']'"},
      {"a missing comma",
       R"({"keys": 1 "columns": ["a"], "rows": [[1]]})",
       "in.json",
       {"pack", "in.json", "FDGoal2.dat"},
       1,
       "line 1, column 12: not valid JSON: found a text in double quotes where JSON expects "
       "'}' (is a comma missing before it?)"},
      {"a document cut short",
       R"({"keys": 1, "columns": ["a"], "rows": [[1])",
       "in.json",
       {"pack", "in.json", "FDGoal2.dat"},
       1,
       "the text ends before the JSON does"},
      {"a word that is not JSON",
       R"({"keys": 1, "columns": ["a"], "rows": [[True]]})",
       "in.json",
       {"pack", "in.json", "FDGoal2.dat"},
       1,
       "column 41: not valid JSON: a word JSON does not know, True"},
      // The reader refuses it by a second kind of exception, once uncaught.
      {"a number too large for a double",
       R"({"keys": 1, "columns": ["a"], "rows": [[1e400]]})",
       "in.json",
       {"pack", "in.json", "FDGoal2.dat"},
       1,
       "not valid JSON: the number '1e400' is too large for a double"},
      {"a member twice",
       R"({"keys": 1, "columns": ["a"], "rows": [[1]], "rows": [[2]]})",
       "in.json",
       {"pack", "in.json", "FDGoal2.dat"},
       1,
       "\"rows\" is given twice"},
      {"a document with no row",
       R"({"keys": 1, "columns": ["a"], "rows": []})",
       "in.json",
       {"pack", "in.json", "FDGoal2.dat"},
       1,
       "it holds no row: a data file with no row stops the update at this table"},
      {"a CSV with no row",
       "a\nint32\n",
       "in.csv",
       {"pack", "in.csv", "FDGoal2.dat", "--keys", "1"},
       1,
       "it holds no row: a data file with no row stops the update at this table"},
      {"a recipe with a stray comma",
       R"({"tables": {"Goal": {"where": "1"},}})",
       "in.json",
       {"cut", "--db", "Master.mdb", "--recipe", "in.json", "--out", "release"},
       1,
       "in.json: line 1, column 36: not valid JSON: a comma before '}'"},
      {"a recipe naming Goal twice",
       Recipe(R"("Goal": {"where": "1"}, "Goal": {"where": "2"})"),
       "in.json",
       {"cut", "--db", "Master.mdb", "--recipe", "in.json", "--out", "release"},
       1,
       "\"Goal\" is given twice in \"tables\""},
      {"a recipe naming Goal in two letter cases",
       Recipe(R"("Goal": {"where": "1"}, "GOAL": {"where": "2"})"),
       "in.json",
       {"cut", "--db", "Master.mdb", "--recipe", "in.json", "--out", "release"},
       1,
       "names Goal twice (\"GOAL\" and \"Goal\")"},
      {"a recipe's condition with a second statement",
       Recipe(R"("Goal": {"where": "1; DELETE FROM Goal"})"),
       "in.json",
       {"cut", "--db", "Master.mdb", "--recipe", "in.json", "--out", "release"},
       1,
       "Goal: the condition holds a `;` (character 2): a `;` and a second statement are refused"},
      {"a second statement",
       "",
       "",
       {"export", "--db", "Master.mdb", "--table", "Card", "--where",
        "Series = 'DS'; DELETE FROM Card", "FDCard2.dat"},
       1,
       "the condition holds a `;` (character 14): a `;` and a second statement are refused"},
      // Refused by its words alone: the database is not even opened.
      {"a second statement on a database that is not there",
       "",
       "",
       {"export", "--db", "absent.mdb", "--table", "Card", "--where", "1; DELETE FROM Card",
        "FDCard2.dat"},
       1,
       "a `;` and a second statement are refused"},
      {"a comment",
       "",
       "",
       {"export", "--db", "Master.mdb", "--table", "Card", "--where", "1 /* all */", "FDCard2.dat"},
       1,
       "the condition holds a comment, /* (character 3): comments are refused"},
      {"--db for CSV from a pipe named as JSON",
       kSeriesCsv,
       "",
       {"pack", "--db", "Master.mdb", "-", "FDSeries2.dat"},
       2,
       "standard input is read as JSON (name it ....csv, or give --format csv)"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    if (!c.name.empty()) folder_.WriteFile(c.name, c.file);
    // Taken after the input is written, so the input is part of both listings and only what the
    // run adds or removes makes a difference.
    const std::vector<std::string> before = Entries(folder_.path());
    const ProcessResult run = Run(c.args, c.name.empty() ? c.file : "");
    EXPECT_EQ(run.exit_status, c.status);
    EXPECT_THAT(run.err, StartsWith("quillark-dat: "));
    // The single line break shows that the message is one line, however many mistakes it names:
    // the case with another language's words reports column 1 and column 2 together.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_THAT(run.err, HasSubstr(c.says));
    // Compares names only, which is enough to show that no output file was made and no temporary
    // file was left behind.
    EXPECT_EQ(Entries(folder_.path()), before);
    // Puts the folder back as the fixture made it, so the next case cannot find this one's input.
    if (!c.name.empty()) std::filesystem::remove(folder_.Join(c.name));
  }
}

TEST_F(AuthorWords, ASemicolonOrCommentMarksInATextAreTheTexts) {
  const ProcessResult run = Run({"export", "--db", "Master.mdb", "--table", "Card", "--where",
                                 "Series = 'DS' OR Title = 'a; -- b /* c'", "FDCard2.dat"});
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_THAT(run.err, HasSubstr("1 row"));
}

TEST_F(AuthorWords, SeveralFilesAreDumpedEachWhole) {
  const ProcessResult table = Run({"dump", "FDGoal.dat", "FDSeries.dat"});
  EXPECT_EQ(table.exit_status, 0) << table.err;
  // The heading carries the full path, because Run turned the bare name into one before the tool
  // saw it.
  EXPECT_THAT(table.out, StartsWith("==> " + folder_.Join("FDGoal.dat") + " <==\nGoalID"));
  // The two line breaks pin the blank line that parts one table from the next heading.
  EXPECT_THAT(table.out, HasSubstr("\n\n==> " + folder_.Join("FDSeries.dat") + " <==\nSeriesCD"));

  // One file has no heading.
  EXPECT_THAT(Run({"dump", "FDGoal.dat"}).out, StartsWith("GoalID"));

  // JSON: one whole document after another, nothing between them.
  const ProcessResult documents = Run({"dump", "--format", "json", "FDGoal.dat", "FDSeries.dat"});
  EXPECT_EQ(documents.exit_status, 0) << documents.err;
  // A brace at the start of a line is taken as the second document's beginning; the first document
  // opens the output, so its own brace has no line break before it.
  const size_t second = documents.out.find("\n{");
  // Must stop here on failure: npos + 1 wraps to 0, and the first piece below would be an empty
  // text, which the parser throws on.
  ASSERT_NE(second, std::string::npos);
  // parse refuses text left over after a document, so parsing each piece also proves that the cut
  // fell between two whole documents. The first piece keeps the line break, and the second starts
  // at the brace.
  EXPECT_EQ(nlohmann::json::parse(documents.out.substr(0, second + 1))["columns"][0], "GoalID");
  EXPECT_EQ(nlohmann::json::parse(documents.out.substr(second + 1))["columns"][0], "SeriesCD");

  // CSV: each file's header, then its rows.
  const ProcessResult csv = Run({"dump", "--format", "csv", "FDGoal.dat", "FDSeries.dat"});
  EXPECT_THAT(csv.out, StartsWith("GoalID,Description,SortOrder\n"));
  // The leading line break shows that the second header starts a line of its own, after the first
  // file's rows.
  EXPECT_THAT(csv.out, HasSubstr("\nSeriesCD,SeriesName,"));
  EXPECT_EQ(csv.out.find("==>"), std::string::npos);
}

TEST_F(AuthorWords, CsvFromAPipeIsReadWithFormatCsv) {
  // The bytes the fixture packed from JSON, read before the runs below write to the same name. CSV
  // must give exactly these.
  const std::string packed = folder_.ReadFile("FDSeries.dat");
  // Kinds from the master's declared types, from standard input and from
  // /dev/fd/0.
  for (const std::string in : {"-", "/dev/fd/0"}) {
    SCOPED_TRACE(in);
    // kSeriesCsv has no line of kinds, so --db is what supplies them; --format csv is needed
    // because neither input name ends in .csv.
    const ProcessResult run =
        Run({"pack", "--format", "csv", "--db", "Master.mdb", in, "FDSeries.dat"}, kSeriesCsv);
    EXPECT_EQ(run.exit_status, 0) << run.err;
    EXPECT_EQ(folder_.ReadFile("FDSeries.dat"), packed);
  }
  // Kinds from the line of kinds, blanks around them aside.
  const ProcessResult kinds =
      Run({"pack", "--format", "csv", "-", "FDSeries.dat"},
          SeriesCsvWithKinds("text, text, date, int16, boolean, boolean, int32"));
  EXPECT_EQ(kinds.exit_status, 0) << kinds.err;
  EXPECT_EQ(folder_.ReadFile("FDSeries.dat"), packed);
}

}  // namespace
}  // namespace quillark
