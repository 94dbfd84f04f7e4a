// The archive a collector downloads, as cpack makes it from the build:
// what it holds, and a run of the updater in a sample Quillark folder the
// archive is unpacked into.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "testing/messages.h"
#include "testing/test_support.h"

namespace quillark {
namespace {

namespace messages = testing::messages;
using testing::ProcessResult;
using testing::TempFolder;

constexpr const char* kDataFiles[] = {"FDGoal.dat", "FDSeries.dat", "FDSpell.dat", "FDCreature.dat",
                                      "FDCard.dat"};

// A message's opening words: up to its first line break, quote or
// exclamation mark.
std::string Opening(const std::string& text) {
  return text.substr(0, std::min({text.find("\r\n"), text.find('"'), text.find('!')}));
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class ArchiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const ProcessResult packed =
        testing::RunProcess({QUILLARK_CPACK, "--config", testing::BuildDir() + "/CPackConfig.cmake",
                             "-B", packages_.path()},
                            "");
    ASSERT_EQ(packed.exit_status, 0) << packed.out << packed.err;
    archive_ = packages_.Join(QUILLARK_ARCHIVE);
    ASSERT_TRUE(packages_.Exists(QUILLARK_ARCHIVE)) << packed.out;
  }

  ProcessResult Tar(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"/bin/tar"};
    argv.insert(argv.end(), args.begin(), args.end());
    return testing::RunProcess(argv, "");
  }

  TempFolder packages_;
  std::string archive_;
};

// The updater, the five data files, the graphic and the text named after
// the release, all at the archive's top, so that it unpacks straight into
// the Quillark folder without replacing a read-me there.
TEST_F(ArchiveTest, HoldsTheReleaseAtItsTop) {
  const ProcessResult listed = Tar({"-tzf", archive_});
  ASSERT_EQ(listed.exit_status, 0) << listed.err;
  std::vector<std::string> names = Lines(listed.out);
  for (std::string& name : names) {
    if (name.rfind("./", 0) == 0) name.erase(0, 2);
  }
  names.erase(std::remove(names.begin(), names.end(), ""), names.end());
  std::sort(names.begin(), names.end());
  std::vector<std::string> expected = {"FD.gif",         "FDCard.dat",     "FDCreature.dat",
                                       "FDGoal.dat",     "FDSeries.dat",   "FDSpell.dat",
                                       QUILLARK_READ_ME, "quillark-update"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names, expected);
}

TEST_F(ArchiveTest, UnpackedIntoAQuillarkFolderItLoadsTheRelease) {
  TempFolder quillark;
  testing::CreateSampleDatabase(quillark.Join("Quillark.mdb"));
  quillark.MakeFolder("Graphics/Series");
  const ProcessResult unpacked = Tar({"-xzf", archive_, "-C", quillark.path()});
  ASSERT_EQ(unpacked.exit_status, 0) << unpacked.err;

  // Stripped: no symbol table is left in the program.
  const ProcessResult sections =
      testing::RunProcess({"/usr/bin/readelf", "-S", quillark.Join("quillark-update")}, "");
  ASSERT_EQ(sections.exit_status, 0) << sections.err;
  EXPECT_EQ(sections.out.find(".symtab"), std::string::npos);
  // The read-me says what to do for each message, quoting its first words
  // as the updater shows them, and to keep a copy of the database first.
  const std::string read_me = quillark.ReadFile(QUILLARK_READ_ME);
  for (const std::string& quoted :
       {Opening(messages::kQuestion), Opening(messages::kCannotOpen),
        Opening(messages::kConfigurationProblem), Opening(messages::kLoaded),
        Opening(messages::MissingFile("FDCard.dat")), std::string("Unexpected error N ("),
        std::string("Keep a copy of your database first"), std::string("quillark-update -C")}) {
    EXPECT_NE(read_me.find(quoted), std::string::npos) << quoted;
  }

  const ProcessResult run = testing::RunProcess({quillark.Join("quillark-update")}, "\n");
  EXPECT_EQ(run.exit_status, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("Series Successfully Loaded!"), std::string::npos) << run.out;
  for (const char* name : kDataFiles) EXPECT_FALSE(quillark.Exists(name)) << name;
  EXPECT_TRUE(quillark.Exists("Graphics/Series/FD.gif"));
  // Whatever release the archive was built from, its cards are stored.
  EXPECT_NE(testing::QueryValue(quillark.Join("Quillark.mdb"),
                                "SELECT count(*) FROM Card WHERE Series = 'FD'"),
            "0");
}

}  // namespace
}  // namespace quillark
