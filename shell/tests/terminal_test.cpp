// The console desktop as a person at a terminal meets it: the built updater
// on a pseudo-terminal, loading a generated release with its progress shown
// at once (the test's pace, not the machine's), the same run with its output
// going to pipes, and a run whose output goes to a file while its questions
// are answered on the terminal.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>
#include <vector>

#include "testing/terminal.h"
#include "testing/test_support.h"

namespace quillark {
namespace {

using namespace std::chrono_literals;
using testing::ProcessResult;
using testing::TempFolder;

constexpr const char* kSuccessBox = "=== Quillark Update ===\r\nSeries Successfully Loaded!\r\n";

class LongLoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::LayOutGeneratedRelease(folder_.path(), testing::kProgressCards);
    program_ = testing::InstallProgram("quillark-update", folder_.path());
  }

  // The progress of every look at it, however fast the load.
  const std::vector<std::string> at_once_ = {"QUILLARK_TEST_PROGRESS_AT_ONCE=1"};
  TempFolder folder_;
  std::string program_;
};

// One line on standard error, rewritten in place with the table, the share
// of the file read and the rows stored, then cleared before the next box.
TEST_F(LongLoadTest, ShowsAProgressLineOnATerminal) {
  testing::TerminalProcess terminal({program_}, "", at_once_);
  ASSERT_TRUE(terminal.WaitFor("[OK] [Cancel] > ", 30s)) << terminal.output();
  terminal.Type("\n");
  ASSERT_TRUE(terminal.WaitFor(kSuccessBox, 240s)) << terminal.output();
  terminal.Type("\n");
  EXPECT_EQ(terminal.Finish(), 0) << terminal.output();

  const std::string& out = terminal.output();
  const std::regex line(R"(\rLoading Card: (\d{1,3})% \((\d{1,3}(,\d{3})*) rows\)\x1b\[K)");
  int lines = 0;
  int last_percent = -1;
  for (auto it = std::sregex_iterator(out.begin(), out.end(), line); it != std::sregex_iterator();
       ++it, ++lines) {
    const int percent = std::stoi((*it)[1]);
    EXPECT_GE(percent, last_percent) << (*it)[0];
    EXPECT_LE(percent, 100);
    last_percent = percent;
  }
  EXPECT_GE(lines, 2) << "no line rewritten in place:\n" << out;
  // The file's size is known through every layer the run wraps it in.
  EXPECT_GT(last_percent, 0) << out;
  // The sample's small tables end before the first look at their progress.
  EXPECT_EQ(out.find("Loading Goal"), std::string::npos);
  const size_t success = out.find(kSuccessBox);
  EXPECT_EQ(out.substr(success - 4, 4), "\r\x1b[K") << "the line is not cleared before the box";
}

// Standard error that is not a terminal gets no progress, even at once, and
// standard output, the transcript of the boxes, is as it always was.
TEST_F(LongLoadTest, ShowsNoProgressWhenNotOnATerminal) {
  const ProcessResult result = testing::RunProcess({program_}, "\n", at_once_);
  EXPECT_EQ(result.exit_status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out,
            "=== Quillark Update ===\n"
            "This procedure will load the cards for the \"Fifth Dawn\" set \n"
            "to the Quillark database. Do you wish to proceed?\n"
            "[OK] [Cancel] > \n"
            "=== Quillark Update ===\n"
            "Series Successfully Loaded!\n"
            "[OK]\n");
}

// `quillark-update > log` on a terminal: the person typing sees each box
// and answers it there, and the log holds the boxes with each answer's line
// ended.
TEST(TerminalTest, BoxesAreShownOnTheTerminalWhenOutputGoesToAFile) {
  TempFolder folder;
  testing::CreateSampleDatabase(folder.Join("Quillark.mdb"));
  const std::string program = testing::InstallProgram("quillark-update", folder.path());
  const std::string log = folder.Join("log");
  testing::TerminalProcess terminal({"/bin/sh", "-c", "exec \"$0\" > \"$1\"", program, log}, "");
  constexpr const char* kQuestion =
      "=== Quillark Update ===\r\n"
      "This procedure will load the cards for the \"Fifth Dawn\" set \r\n"
      "to the Quillark database. Do you wish to proceed?\r\n"
      "[OK] [Cancel] > ";
  ASSERT_TRUE(terminal.WaitFor(kQuestion, 30s)) << terminal.output();
  terminal.Type("maybe\n");
  ASSERT_TRUE(terminal.WaitFor("maybe\r\n[OK] [Cancel] > ", 30s)) << terminal.output();
  terminal.Type("\n");
  constexpr const char* kMissing =
      "=== Quillark Update ===\r\nUnable to find data file \"FDGoal.dat\"!\r\n[OK]";
  ASSERT_TRUE(terminal.WaitFor(kMissing, 30s)) << terminal.output();
  EXPECT_TRUE(terminal.StillRunsAfter(300ms)) << "the OK box did not wait for Enter";
  terminal.Type("\n");
  EXPECT_EQ(terminal.Finish(), 4) << terminal.output();
  EXPECT_EQ(folder.ReadFile("log"),
            "=== Quillark Update ===\n"
            "This procedure will load the cards for the \"Fifth Dawn\" set \n"
            "to the Quillark database. Do you wish to proceed?\n"
            "[OK] [Cancel] > \n"
            "[OK] [Cancel] > \n"
            "=== Quillark Update ===\n"
            "Unable to find data file \"FDGoal.dat\"!\n"
            "[OK]\n");
}

}  // namespace
}  // namespace quillark
