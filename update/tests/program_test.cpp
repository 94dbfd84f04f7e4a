// The built program as a process in a temporary Quillark folder: its
// arguments, the console's boxes and answers, and its exit status.
#include <gtest/gtest.h>

#include <chrono>

#include "testing/terminal.h"
#include "testing/test_support.h"

namespace quillark {
namespace {

using testing::ProcessResult;
using testing::TempFolder;
using namespace std::chrono_literals;

// Compared byte for byte, so the space after "set", the line breaks and the newline after the
// prompt all count. Any change to the question's wording or wrapping in the program has to be
// repeated here.
constexpr const char* kQuestionBox =
    "=== Quillark Update ===\n"
    "This procedure will load the cards for the \"Fifth Dawn\" set \n"
    "to the Quillark database. Do you wish to proceed?\n"
    "[OK] [Cancel] > \n";

// Gives each test its own folder with the program installed in it. The folder starts without a
// database: tests that need one create it, and the others rely on its absence.
class ProgramTest : public ::testing::Test {
 protected:
  // Has to stay above `program_`: members are initialized in the order they are declared, and the
  // next initializer already calls `folder_.path()`.
  TempFolder folder_;
  std::string program_ = testing::InstallProgram("quillark-update", folder_.path());

  // Puts the program's path in front of the arguments. `args` is taken by value, so the insertion
  // leaves the caller's list alone.
  ProcessResult Run(const std::string& input, std::vector<std::string> args = {}) {
    args.insert(args.begin(), program_);
    return testing::RunProcess(args, input);
  }
  // Shows whether the update has touched the database: the sample's largest SortOrder is 20, and
  // an accepted run raises it by 100 to 120.
  std::string GoalOrders() {
    return testing::QueryValue(folder_.Join("Quillark.mdb"), "SELECT max(SortOrder) FROM Goal");
  }
};

TEST_F(ProgramTest, TellsItsVersionAndUsage) {
  const ProcessResult version = Run("", {"--version"});
  EXPECT_EQ(version.exit_status, 0);
  EXPECT_EQ(version.out, "Quillark Update " QUILLARK_PROJECT_VERSION "\n");
  const ProcessResult help = Run("", {"--help"});
  EXPECT_EQ(help.exit_status, 0);
  EXPECT_NE(help.out.find("Usage: quillark-update"), std::string::npos);
  EXPECT_NE(help.out.find("-C DIR, --folder DIR"), std::string::npos) << help.out;
}

// Every case is given "ok" as input, so a run that wrongly got past its arguments would go on to
// the update and raise SortOrder.
TEST_F(ProgramTest, RefusesArgumentsAndTouchesNothing) {
  testing::CreateSampleDatabase(folder_.Join("Quillark.mdb"));
  const std::string database = folder_.Join("Quillark.mdb");
  for (const std::vector<std::string>& args : {
           // Only this first element spells out its type. The bare braces after it cannot be
           // deduced, so it settles the element type of the whole list.
           std::vector<std::string>{"--force"},
           {"Quillark.mdb"},
           {"--version", "extra"},
           {"-C"},
           {"-C", database},
           {"--folder", folder_.Join("missing")},
           {"--folder="},
           {"-C", folder_.path(), "-C", folder_.path()},
           {"-C", folder_.path(), "--choose-folder"},
       }) {
    std::string label;
    for (const std::string& arg : args) label += arg + " ";
    const ProcessResult result = Run("ok\n", args);
    EXPECT_EQ(result.exit_status, 2) << label;
    EXPECT_EQ(result.out, "") << label;
    EXPECT_NE(result.err.find("Usage"), std::string::npos) << label;
  }
  // One check after the loop covers all the cases, since they share this database and an update by
  // any of them would leave more than 20.
  EXPECT_EQ(GoalOrders(), "20");
}

// Without a desktop there is no chooser: the run ends as after Cancel and
// says how to name the folder instead.
TEST_F(ProgramTest, ChooseFolderOnTheConsoleTouchesNothing) {
  testing::CreateSampleDatabase(folder_.Join("Quillark.mdb"));
  const ProcessResult result = Run("ok\n", {"--choose-folder"});
  EXPECT_EQ(result.exit_status, 3);
  // Empty output shows that the question was never put, although an "ok" was waiting on the input.
  EXPECT_EQ(result.out, "");
  EXPECT_NE(result.err.find("-C DIR"), std::string::npos) << result.err;
  EXPECT_EQ(GoalOrders(), "20");
}

TEST_F(ProgramTest, ReadsTheConsoleAnswer) {
  struct Case {
    const char* label;
    std::string input;
    bool ok;
  } cases[] = {
      {"Enter", "\n", true},
      {"ok", "ok\n", true},
      {"o", "o\n", true},
      {"YES with blanks", "  YES \t\n", true},
      {"y", "y\n", true},
      {"cancel", "cancel\n", false},
      {"C", "C\n", false},
      {"no", "no\n", false},
      {"n", "n\n", false},
      {"end of input", "", false},
      {"asks again", "maybe\nok\n", true},
      {"asks again, then end of input", "later\n", false},
  };
  for (const Case& c : cases) {
    TempFolder folder;
    const std::string program = testing::InstallProgram("quillark-update", folder.path());
    testing::CreateSampleDatabase(folder.Join("Quillark.mdb"));
    const ProcessResult result = testing::RunProcess({program}, c.input);
    EXPECT_EQ(result.exit_status, c.ok ? 4 : 3) << c.label << "\n" << result.out << result.err;
    EXPECT_EQ(result.out.rfind(kQuestionBox, 0), 0u) << c.label << "\n" << result.out;
    // OK runs the update, which stops at the missing release and changes
    // nothing; anything else ends at the question.
    EXPECT_EQ(result.out.find("Unable to find data file \"FDGoal.dat\"!") != std::string::npos,
              c.ok)
        << c.label << "\n"
        << result.out;
    EXPECT_EQ(testing::QueryValue(folder.Join("Quillark.mdb"), "SELECT max(SortOrder) FROM Goal"),
              "20")
        << c.label;
  }
}

// On a terminal, an Enter pressed before the question appears (twice while
// a build ran, say) does not answer it; the answer typed after it does.
TEST_F(ProgramTest, KeysTypedBeforeTheQuestionDoNotAnswerIt) {
  testing::CreateSampleDatabase(folder_.Join("Quillark.mdb"));
  // The two Enters are handed over at the start, before the test has seen the prompt.
  testing::TerminalProcess terminal({program_}, "\n\n");
  ASSERT_TRUE(terminal.WaitFor("[OK] [Cancel] > ", 10s)) << terminal.output();
  // Had an early Enter counted as OK, the run would have gone on and ended; still waiting after
  // 300 ms shows that it was dropped.
  EXPECT_TRUE(terminal.StillRunsAfter(300ms)) << terminal.output();
  terminal.Type("cancel\n");
  EXPECT_EQ(terminal.Finish(), 3) << terminal.output();
  EXPECT_EQ(GoalOrders(), "20");
}

// No database exists here, yet no box complains of it: Cancel ends the run before that is
// reported.
TEST_F(ProgramTest, CancelPrintsOnlyTheQuestion) {
  const ProcessResult result = Run("cancel\n");
  EXPECT_EQ(result.exit_status, 3);
  EXPECT_EQ(result.out, kQuestionBox);
}

TEST_F(ProgramTest, ShowsTheCannotOpenBoxAndExits4) {
  const ProcessResult result = Run("\n");
  EXPECT_EQ(result.exit_status, 4);
  EXPECT_EQ(result.out, std::string(kQuestionBox) +
                            "=== Quillark Update ===\n"
                            "Unable to open the Quillark database!  Please ensure that this\n"
                            "program and the associated files are in the Quillark directory.\n"
                            "Also ensure that the database is NOT currently open in Access.\n"
                            "[OK]\n");
}

TEST_F(ProgramTest, ReportsAnUnhandledErrorAndExits1) {
  // The renumbering is due but the Card table has lost its EncNbr index:
  // choosing that index fails where no statement handles it.
  testing::CreateSampleDatabase(folder_.Join("Quillark.mdb"));
  testing::ExecSql(folder_.Join("Quillark.mdb"), "DROP INDEX EncNbr");
  const ProcessResult result = Run("\n");
  EXPECT_EQ(result.exit_status, 1);
  // Cuts off the question by its length. `substr` throws if the output is shorter than that, which
  // fails the test too.
  const std::string report = result.out.substr(std::string(kQuestionBox).size());
  EXPECT_EQ(report.rfind("=== Quillark Update ===\nUnexpected error 3800 (updater):\n", 0), 0u)
      << report;
  EXPECT_NE(report.find("EncNbr"), std::string::npos) << report;
  // Five is the length of "[OK]\n", so this checks that the report closes with its button line.
  EXPECT_EQ(report.substr(report.size() - 5), "[OK]\n");
  // Nothing after the failure ran.
  EXPECT_EQ(GoalOrders(), "20");
}

}  // namespace
}  // namespace quillark
