// quillark-dat interrupted, run as the built program under strace, which
// sends SIGINT, SIGTERM or SIGHUP at a chosen system call: at each of cut's
// moves the output folder is left as it was and the temporary folder
// removed; at each point of a preview the private copy is removed; each
// says so and exits with 128 + the signal; pack's and export's file is as
// it was or whole, with no temporary file beside it. A TMPDIR without room for the
// copy, or for what the run adds to it, is a full disk.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "testing/data_file_builder.h"
#include "tools/tests/tool_process.h"

namespace quillark {
namespace {

using ::testing::HasSubstr;
using namespace quillark::testing;

constexpr const char* kTables[] = {"Goal", "Series", "Spell", "Creature", "Card"};
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

std::string ReadPath(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every entry below `folder` with its bytes (a folder's: "/"), by path.
std::map<std::string, std::string> Contents(const std::string& folder) {
  std::map<std::string, std::string> contents;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    const std::string path = entry.path().string().substr(folder.size());
    if (entry.is_directory()) {
      contents[path] = "/";
    } else {
      contents[path] = ReadPath(entry.path().string());
    }
  }
  return contents;
}

// `argv` run under strace, the signal sent at the `when`th call of
// `syscall`.
ProcessResult Interrupted(const std::string& syscall, int when, int signal_number,
                          std::vector<std::string> argv, std::vector<std::string> env = {}) {
  // LeakSanitizer cannot work under ptrace; the other sanitizers can.
  const char* asan = std::getenv("ASAN_OPTIONS");
  env.push_back(std::string("ASAN_OPTIONS=") + (asan ? asan : "") + (asan ? ":" : "") +
                "detect_leaks=0");
  argv.insert(argv.begin(), {"/usr/bin/strace", "-o", "/dev/null", "-e", "trace=" + syscall, "-e",
                             "inject=" + syscall + ":signal=" + std::to_string(signal_number) +
                                 ":when=" + std::to_string(when),
                             "--"});
  return RunProcess(argv, "", env);
}

class Interruption : public ::testing::Test {
 protected:
  Interruption() {
    CreateSampleDatabase(master_);
    folder_.WriteFile("recipe.json", R"({"tables": {"Goal": {"where": "1"},
      "Series": {"where": "1"}, "Spell": {"where": "1"}, "Creature": {"where": "1"},
      "Card": {"where": "1"}}})");
  }

  TempFolder folder_;
  const std::string master_ = folder_.Join("Master.mdb");
};

// The moves of a cut into a folder that holds an earlier release are a
// link (the entry kept), a chmod (its permissions) and a rename each; into
// a missing folder, one rename. Each call of each, with each signal: the
// parent folder holds afterwards exactly what it held before.
TEST_F(Interruption, ACutGivesWayAtEachMoveAndLeavesTheFolderAsItWas) {
  for (const bool existing : {true, false}) {
    for (const char* syscall : {"rename", "link", "chmod"}) {
      if (!existing && std::string(syscall) == "link") continue;
      for (const int signal_number : kSignals) {
        int when = 1;
        for (; when < 40; ++when) {
          SCOPED_TRACE(std::string(existing ? "into a release, " : "into a new folder, ") +
                       syscall + " " + std::to_string(when) + ", signal " +
                       std::to_string(signal_number));
          std::filesystem::remove_all(folder_.Join("cuts"));
          folder_.MakeFolder("cuts");
          if (existing) {
            folder_.MakeFolder("cuts/out");
            for (const std::string table : {"Goal", "Card"}) {
              folder_.WriteFile("cuts/out/FD" + table + ".dat",
                                DataFile().Columns({"Earlier" + table}).bytes());
            }
            ::chmod(folder_.Join("cuts/out/FDGoal.dat").c_str(), 0640);
          }
          const auto before = Contents(folder_.Join("cuts"));
          const ProcessResult run =
              Interrupted(syscall, when, signal_number,
                          {Dat(), "cut", "--db", master_, "--recipe", folder_.Join("recipe.json"),
                           "--out", folder_.Join("cuts/out")});
          if (run.exit_status == 0) break;  // past the last call: the cut is whole
          EXPECT_EQ(run.exit_status, 128 + signal_number) << run.err;
          EXPECT_THAT(run.err,
                      HasSubstr(std::string("interrupted by SIG") + sigabbrev_np(signal_number) +
                                "; nothing is written: " + folder_.Join("cuts/out") +
                                " is as it was and the temporary folder is removed\n"));
          EXPECT_EQ(Contents(folder_.Join("cuts")), before);
          struct stat st;
          if (existing && ::stat(folder_.Join("cuts/out/FDGoal.dat").c_str(), &st) == 0) {
            EXPECT_EQ(st.st_mode & 07777, 0640u);
          }
        }
        // Every call was a point of the sweep, and the last run cut it all.
        EXPECT_GT(when, 1) << syscall;
        EXPECT_LT(when, 40) << syscall;
        for (const std::string table : kTables) {
          EXPECT_EQ(RunProcess({Dat(), "check", folder_.Join("cuts/out/FD" + table + ".dat")}, "")
                        .exit_status,
                    0)
              << table;
        }
      }
    }
  }
}

// pack and export replace their file through a temporary one beside it:
// a signal at any of its calls ends the command with the file either as it
// was or whole, and no temporary file left.
TEST_F(Interruption, PackAndExportLeaveTheirFileAsItWasOrWhole) {
  folder_.WriteFile("FDCard.json", ReadPath(SampleDir() + "/release/FDCard.json"));
  const std::vector<std::vector<std::string>> commands = {
      {Dat(), "pack", folder_.Join("FDCard.json"), folder_.Join("out/FDCard.dat")},
      {Dat(), "export", "--db", master_, "--table", "Series", folder_.Join("out/FDSeries.dat")}};
  const std::string earlier = DataFile().Columns({"Earlier"}).bytes();
  for (const std::vector<std::string>& command : commands) {
    const std::string output = command.back();
    for (const char* syscall : {"fchmod", "write", "fsync", "rename"}) {
      for (const int signal_number : kSignals) {
        SCOPED_TRACE(command[1] + ", " + syscall + ", signal " + std::to_string(signal_number));
        std::filesystem::remove_all(folder_.Join("out"));
        folder_.MakeFolder("out");
        folder_.WriteFile(output.substr(folder_.Join("").size()), earlier);
        const ProcessResult run = Interrupted(syscall, 1, signal_number, command);
        EXPECT_EQ(run.exit_status, 128 + signal_number) << run.err;
        const auto left = Contents(folder_.Join("out"));
        ASSERT_EQ(left.size(), 1u) << "a temporary file left beside the output";
        const std::string bytes = left.begin()->second;
        if (bytes == earlier) continue;
        EXPECT_EQ(RunProcess({Dat(), "check", output}, "").exit_status, 0) << "a file cut short";
      }
    }
  }
}

// A preview's private copy goes with every ending: interrupted while it
// links the release in, copies the collection, and at each commit of the
// copy and of the run on it.
TEST_F(Interruption, APreviewGivesWayAndRemovesItsPrivateCopy) {
  folder_.MakeFolder("release");
  folder_.MakeFolder("tmp");
  for (const std::string table : kTables) {
    const ProcessResult pack =
        RunProcess({Dat(), "pack", SampleDir() + "/release/FD" + table + ".json",
                    folder_.Join("release/FD" + table + ".dat")},
                   "");
    ASSERT_EQ(pack.exit_status, 0) << pack.err;
  }
  const auto release_before = Contents(folder_.Join("release"));
  const std::string collection_before = folder_.ReadFile("Master.mdb");
  const std::vector<std::string> preview = {
      "env",   "TMPDIR=" + folder_.Join("tmp"), Dat(), "preview", "--db",
      master_, folder_.Join("release")};
  struct Point {
    const char* syscall;
    int when;
  };
  std::vector<Point> points = {{"symlink", 1}, {"pwrite64", 1}};
  for (int when = 1; when <= 12; ++when) points.push_back({"fdatasync", when});
  int interrupted = 0;
  for (const Point& point : points) {
    for (const int signal_number : kSignals) {
      SCOPED_TRACE(std::string(point.syscall) + " " + std::to_string(point.when) + ", signal " +
                   std::to_string(signal_number));
      std::vector<std::string> argv = preview;
      const ProcessResult run = Interrupted(point.syscall, point.when, signal_number, argv,
                                            {"TMPDIR=" + folder_.Join("tmp")});
      EXPECT_TRUE(std::filesystem::is_empty(folder_.Join("tmp")));
      EXPECT_EQ(folder_.ReadFile("Master.mdb"), collection_before);
      EXPECT_EQ(Contents(folder_.Join("release")), release_before);
      if (run.exit_status == 0) continue;  // past the last such call
      ++interrupted;
      EXPECT_EQ(run.exit_status, 128 + signal_number) << run.err;
      EXPECT_THAT(run.err,
                  HasSubstr(std::string("interrupted by SIG") + sigabbrev_np(signal_number)));
      EXPECT_THAT(run.err, HasSubstr("; the private copy of the collection is removed, and the "
                                     "collection and the release's files are as they were\n"));
      EXPECT_EQ(run.out, "") << "a report of a preview that did not end";
    }
  }
  EXPECT_GE(interrupted, 3 * 4) << "too few points reached";
}

TEST_F(Interruption, ATemporaryFolderWithoutRoomIsAFullDisk) {
  if (RunProcess({"/usr/bin/unshare", "-m", "/bin/true"}, "").exit_status != 0) {
    GTEST_SKIP() << "this process may not make a mount namespace (unshare -m)";
  }
  ASSERT_EQ(
      RunProcess({Dat(), "pack", SampleDir() + "/release/FDGoal.json", folder_.Join("FDGoal.dat")},
                 "")
          .exit_status,
      0);
  // A folder without room for the copy; and one with room for the copy and
  // two pages more, fewer than the run's journal takes: a full disk of the
  // preview's own, not an unexpected error of the collector's update.
  struct Case {
    const char* collection;
    bool notes;  // a table that makes the copy larger than the folder
    const char* said;
  };
  for (const Case& c : {Case{"copy.mdb", true, "No space left on device (the copy takes "},
                        Case{"run.mdb", false, "No space left on device as the run grows"}}) {
    SCOPED_TRACE(c.collection);
    const std::string collection = folder_.Join(c.collection);
    CreateSampleDatabase(collection);
    if (c.notes) {
      ExecSql(collection,
              "CREATE TABLE Notes (Body BLOB); WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT "
              "i + 1 FROM n WHERE i < 999) INSERT INTO Notes SELECT randomblob(200) FROM n");
    }
    const std::string size =
        c.notes ? "64k" : std::to_string(std::filesystem::file_size(collection) + 8192);
    folder_.MakeFolder("small");
    const ProcessResult run =
        RunProcess({"/usr/bin/unshare", "-m", "/bin/sh", "-c",
                    "mount -t tmpfs -o size=" + size +
                        " tmpfs \"$1\" && TMPDIR=\"$1\" \"$2\" preview --db \"$3\" \"$4\"; "
                        "status=$?; ls -A \"$1\"; exit $status",
                    "sh", folder_.Join("small"), Dat(), collection, folder_.Join("FDGoal.dat")},
                   "");
    EXPECT_EQ(run.exit_status, 1) << run.err;
    EXPECT_THAT(run.err, HasSubstr("No room for the private copy of the collection in \"" +
                                   folder_.Join("small") + "\": " + c.said));
    EXPECT_THAT(run.err, HasSubstr("set TMPDIR to a folder with room"));
    EXPECT_EQ(run.out, "") << "a report, or something left in the full folder";
  }
}

}  // namespace
}  // namespace quillark
