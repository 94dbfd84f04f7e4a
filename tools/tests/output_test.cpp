// Where quillark-dat reads and writes: "-" for standard input and output, a
// path that is no regular file written through, a symbolic link's target
// replaced and the link kept.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "testing/data_file_builder.h"
#include "tools/tests/tool_process.h"

namespace quillark {
namespace {

using ::testing::HasSubstr;
using namespace quillark::testing;

// Runs the built program as a child process and compares its exit status, its streams and the
// files it leaves with fixed expectations. The tests share one small table in two forms: this JSON
// goes in through pack, and the bytes from GoalFile() must come out, or go in where dump and check
// read. The two must change together, or the byte comparisons fail.
const char* const kDocument = R"({"keys": 1, "columns": ["GoalID", "Description"],
  "rows": [[3, "Complete Fifth Dawn"]]})";

// The expected bytes come from the test's own builder and not from an earlier run of pack, so pack
// and this function check each other.
std::string GoalFile() {
  return DataFile()
      .Columns({"GoalID", "Description"})
      .Row({Int32(3), Text("Complete Fifth Dawn")})
      .bytes();
}

class ToolOutput : public ::testing::Test {
 protected:
  // gtest makes a new fixture for each test, so each starts with its own folder_ holding doc.json
  // and no output file.
  void SetUp() override { folder_.WriteFile("doc.json", kDocument); }
  std::string Path(const std::string& name) const { return folder_.Join(name); }
  TempFolder folder_;
};

TEST_F(ToolOutput, DashIsStandardInputAndOutput) {
  const ProcessResult to_stdout =
      RunProcess({Dat(), "pack", "--keys", "1", Path("doc.json"), "-"}, "");
  EXPECT_EQ(to_stdout.exit_status, 0) << to_stdout.err;
  EXPECT_EQ(to_stdout.out, GoalFile());
  // The summary goes to standard error because standard output carries the file itself. The whole
  // line is compared, so a change to kDocument's row or text can change these counts too.
  EXPECT_EQ(to_stdout.err, "standard output: 2 columns, 1 row, 56 bytes\n");

  const ProcessResult from_stdin = RunProcess({Dat(), "pack", "-", Path("FDGoal.dat")}, kDocument);
  EXPECT_EQ(from_stdin.exit_status, 0) << from_stdin.err;
  EXPECT_EQ(folder_.ReadFile("FDGoal.dat"), GoalFile());

  const ProcessResult dump =
      RunProcess({Dat(), "dump", "--keys", "1", "--format", "json", "-"}, GoalFile());
  EXPECT_EQ(dump.exit_status, 0) << dump.err;
  EXPECT_THAT(dump.out, HasSubstr("[3, \"Complete Fifth Dawn\"]"));

  const ProcessResult check = RunProcess({Dat(), "check", "--keys", "1", "-"}, GoalFile());
  EXPECT_EQ(check.exit_status, 0) << check.err;
  EXPECT_THAT(check.out, HasSubstr("standard input: complete"));
}

TEST_F(ToolOutput, APathThatIsNoRegularFileIsWrittenThrough) {
  // /dev/stdout of the child is the pipe the test reads.
  const ProcessResult device = RunProcess({Dat(), "pack", Path("doc.json"), "/dev/stdout"}, "");
  EXPECT_EQ(device.exit_status, 0) << device.err;
  EXPECT_EQ(device.out, GoalFile());

  const std::string fifo = Path("FDGoal.dat");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string read_back;
  // Opening a FIFO blocks until its other end is opened, so the reading must run beside
  // RunProcess, which waits for the child. The thread ends when the writer closes the FIFO, and
  // read_back may be looked at only after the join.
  std::thread reader([&] {
    std::ifstream in(fifo, std::ios::binary);
    read_back.assign(std::istreambuf_iterator<char>(in), {});
  });
  const ProcessResult pack = RunProcess({Dat(), "pack", Path("doc.json"), fifo}, "");
  reader.join();
  EXPECT_EQ(pack.exit_status, 0) << pack.err;
  EXPECT_EQ(read_back, GoalFile());
  // Had pack put a new file in place of the name, this would now be a regular file.
  EXPECT_TRUE(std::filesystem::is_fifo(fifo));

  folder_.MakeFolder("FDCard.dat");
  const ProcessResult folder =
      RunProcess({Dat(), "pack", "--keys", "1", Path("doc.json"), Path("FDCard.dat")}, "");
  EXPECT_EQ(folder.exit_status, 1);
  EXPECT_THAT(folder.err, HasSubstr("Is a directory"));
}

TEST_F(ToolOutput, ASymbolicLinksTargetIsReplacedNeverTheLink) {
  folder_.MakeFolder("master");
  folder_.WriteFile("master/FDGoal.dat", DataFile().Columns({"Earlier"}).bytes());
  // A link to a link to the file, one relative and one absolute, and a link
  // whose target does not exist yet.
  std::filesystem::create_symlink("master/FDGoal.dat", Path("middle.dat"));
  // This makes the chain FDGoal.dat, middle.dat, master/FDGoal.dat. A relative target is resolved
  // from the folder that holds the link, not from the working directory.
  std::filesystem::create_symlink(Path("middle.dat"), Path("FDGoal.dat"));
  std::filesystem::create_symlink("master/new.dat", Path("dangling.dat"));

  for (const char* link : {"FDGoal.dat", "dangling.dat"}) {
    SCOPED_TRACE(link);
    const ProcessResult pack =
        RunProcess({Dat(), "pack", "--keys", "1", Path("doc.json"), Path(link)}, "");
    EXPECT_EQ(pack.exit_status, 0) << pack.err;
    EXPECT_TRUE(std::filesystem::is_symlink(Path(link)));
  }
  EXPECT_TRUE(std::filesystem::is_symlink(Path("middle.dat")));
  EXPECT_EQ(folder_.ReadFile("master/FDGoal.dat"), GoalFile());
  EXPECT_EQ(folder_.ReadFile("master/new.dat"), GoalFile());
  // Just FDGoal.dat and new.dat: no temporary file may stay behind beside the targets.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Path("master")), {}), 2);
}

// A shell command line, for the redirections the tests need.
ProcessResult Shell(const std::string& command) {
  return RunProcess({"/bin/sh", "-c", command}, "");
}

TEST_F(ToolOutput, AWriteThatFailsIsAnErrorAndAClosedPipeEndsQuietly) {
  folder_.WriteFile("FDGoal.dat", GoalFile());
  // Linux's /dev/full fails each write with "no space left", which stands in for a full disk.
  const ProcessResult full =
      Shell(Dat() + " dump --format json " + Path("FDGoal.dat") + " > /dev/full");
  EXPECT_EQ(full.exit_status, 1);
  EXPECT_THAT(full.err, HasSubstr("Cannot write \"standard output\""));
  const ProcessResult packed = Shell(Dat() + " pack " + Path("doc.json") + " - > /dev/full");
  EXPECT_EQ(packed.exit_status, 1);

  DataFile big;
  big.Columns({"GoalID", "Description"});
  // 50,000 texts of 21 characters make over 1 MB, far more than a pipe holds by default (64 KiB on
  // Linux), so the dump is still writing when head leaves after 10 bytes.
  for (int i = 0; i < 50000; ++i) big.Row({Int32(i), Text("a goal of some length")});
  folder_.WriteFile("big.dat", big.bytes());
  const ProcessResult piped =
      Shell(Dat() + " dump --keys 1 " + Path("big.dat") + " | head -c 10 > /dev/null");
  // A pipeline's status is that of its last command, here head; the empty standard error is what
  // shows that the dump ended quietly.
  EXPECT_EQ(piped.exit_status, 0);
  EXPECT_EQ(piped.err, "");
}

TEST_F(ToolOutput, AReplacedFileKeepsItsPermissions) {
  folder_.WriteFile("FDGoal.dat", DataFile().Columns({"Old"}).bytes());
  // 0640 differs from the 0644 a new file gets under the common umask 022 and from the 0600 of
  // mkstemp, so a mode not carried over would show.
  ASSERT_EQ(::chmod(Path("FDGoal.dat").c_str(), 0640), 0);
  ASSERT_EQ(RunProcess({Dat(), "pack", Path("doc.json"), Path("FDGoal.dat")}, "").exit_status, 0);
  struct stat st;
  ASSERT_EQ(::stat(Path("FDGoal.dat").c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also holds.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(folder_.ReadFile("FDGoal.dat"), GoalFile());
}

// Pipes and process substitution are read like files; several files give
// one report each and the worst status.
TEST_F(ToolOutput, ReadsPipesAndSeveralFiles) {
  folder_.WriteFile("FDGoal.dat", GoalFile());
  // The first 20 of the 56 bytes.
  folder_.WriteFile("cut.dat", GoalFile().substr(0, 20));
  const ProcessResult piped =
      Shell("cat " + Path("FDGoal.dat") + " | " + Dat() + " check --keys 1 /dev/stdin");
  EXPECT_EQ(piped.exit_status, 0) << piped.err;
  EXPECT_THAT(piped.out, HasSubstr("/dev/stdin: complete"));

  const ProcessResult several =
      RunProcess({Dat(), "check", "--keys", "1", Path("FDGoal.dat"), Path("cut.dat")}, "");
  // One complete file and one cut file give 1, though the complete one is still reported on
  // standard output.
  EXPECT_EQ(several.exit_status, 1);
  EXPECT_THAT(several.out, HasSubstr("FDGoal.dat: complete"));
  EXPECT_THAT(several.err, HasSubstr("cut.dat: ends inside"));
  const ProcessResult dumped =
      RunProcess({Dat(), "dump", "--format", "csv", Path("FDGoal.dat"), Path("FDGoal.dat")}, "");
  EXPECT_EQ(dumped.exit_status, 0);
  // A file named twice is dumped twice, each time with its own header line.
  EXPECT_EQ(dumped.out,
            "GoalID,Description\n3,Complete Fifth Dawn\n"
            "GoalID,Description\n3,Complete Fifth Dawn\n");
}

}  // namespace
}  // namespace quillark
