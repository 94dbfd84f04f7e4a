// What quillark-dat's outputs may replace, run as the built program: an
// SQLite database never, nor its -journal, -wal and -shm names, whichever
// path reaches them; any other file that is not a data file only with
// --force.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testing/data_file_builder.h"
#include "tools/tests/tool_process.h"

namespace quillark {
namespace {

using ::testing::AnyOf;
using ::testing::HasSubstr;
using namespace quillark::testing;

const char* const kGoalDocument = R"({"keys": 1, "columns": ["GoalID", "Description"],
  "rows": [[3, "Complete Fifth Dawn"]]})";

// "'text'" for a shell command line.
std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

ProcessResult Shell(const std::string& command) {
  return RunProcess({"/bin/sh", "-c", command}, "");
}

// Whether this process may make a mount namespace and bind-mount in it.
bool CanBindMount() { return Shell("unshare -m sh -c 'mount --bind / /mnt'").exit_status == 0; }

class GuardedOutput : public ::testing::Test {
 protected:
  GuardedOutput() {
    folder_.MakeFolder("m/sub");
    folder_.MakeFolder("alias");
    CreateSampleDatabase(db_);
    folder_.WriteFile("doc.json", kGoalDocument);
  }

  TempFolder folder_;
  const std::string db_ = folder_.Join("m/Master.mdb");
};

// Each way to reach the master or a companion of it, each companion there
// and not yet there, through export (which reads the master) and pack
// (which reads none): refused even with --force, nothing written.
TEST_F(GuardedOutput, NoPathReachesADatabaseOrItsCompanions) {
  const bool bind_mount = CanBindMount();
  const std::string db_before = folder_.ReadFile("m/Master.mdb");
  struct Way {
    const char* label;
    // The shell command line around CMD, run with TARGET's name in m/.
    std::string (*line)(const TempFolder&, const std::string& name, const std::string& command);
    bool companions;  // whether the way can name a file that does not exist yet
  };
  const Way kWays[] = {
      {"the path",
       [](const TempFolder& f, const std::string& name, const std::string& cmd) {
         return cmd + " " + Quoted(f.Join("m/" + name));
       },
       true},
      {"a symbolic link",
       [](const TempFolder& f, const std::string& name, const std::string& cmd) {
         return "ln -sfn " + Quoted(f.Join("m/" + name)) + " " + Quoted(f.Join("link")) + " && " +
                cmd + " " + Quoted(f.Join("link"));
       },
       true},
      {"a relative link",
       [](const TempFolder& f, const std::string& name, const std::string& cmd) {
         return "cd " + Quoted(f.path()) + " && ln -sfn m/" + name + " rel && " + cmd + " rel";
       },
       true},
      {"a .. path",
       [](const TempFolder& f, const std::string& name, const std::string& cmd) {
         return cmd + " " + Quoted(f.Join("m/sub/../" + name));
       },
       true},
      {"/proc/self/fd of the folder",
       [](const TempFolder& f, const std::string& name, const std::string& cmd) {
         return "exec 7<" + Quoted(f.Join("m")) + " && " + cmd + " /proc/self/fd/7/" + name;
       },
       true},
      {"/proc/self/fd of the file",
       [](const TempFolder& f, const std::string& name, const std::string& cmd) {
         return "exec 7<" + Quoted(f.Join("m/" + name)) + " && " + cmd + " /proc/self/fd/7";
       },
       false},
      {"a hard link",
       [](const TempFolder& f, const std::string& name, const std::string& cmd) {
         return "ln -f " + Quoted(f.Join("m/" + name)) + " " + Quoted(f.Join("hard.dat")) + " && " +
                cmd + " " + Quoted(f.Join("hard.dat"));
       },
       false},
      {"a bind mount of the folder",
       [](const TempFolder& f, const std::string& name, const std::string& cmd) {
         return "unshare -m sh -c " +
                Quoted("mount --bind " + Quoted(f.Join("m")) + " " + Quoted(f.Join("alias")) +
                       " && " + cmd + " " + Quoted(f.Join("alias/" + name)));
       },
       true},
  };
  const std::string export_command =
      Quoted(Dat()) + " export --force --db " + Quoted(db_) + " --table Series";
  const std::string pack_command =
      Quoted(Dat()) + " pack --force " + Quoted(folder_.Join("doc.json"));
  for (const Way& way : kWays) {
    if (std::string(way.label) == "a bind mount of the folder" && !bind_mount) {
      std::cerr << "skipped: a bind mount of the folder: this process may not make a mount "
                   "namespace (unshare -m)\n";
      continue;
    }
    for (const std::string suffix : {"", "-journal", "-wal", "-shm"}) {
      for (const bool exists : {true, false}) {
        if (suffix.empty() && !exists) continue;
        if (!exists && !way.companions) continue;
        // A hard link or a descriptor of a companion reaches a file that is
        // not the database under a name that is not a companion's: it is
        // refused as a file that is not a data file, and --force would
        // replace only that name's entry.
        if (!suffix.empty() && !way.companions) continue;
        const std::string name = "Master.mdb" + suffix;
        std::filesystem::remove(folder_.Join("m/" + name + (suffix.empty() ? "-none" : "")));
        if (!suffix.empty()) {
          if (exists) {
            folder_.WriteFile("m/" + name, "the companion's bytes");
          } else {
            std::filesystem::remove(folder_.Join("m/" + name));
          }
        }
        for (const std::string& command : {export_command, pack_command}) {
          SCOPED_TRACE(std::string(way.label) + ", " + name + (exists ? "" : " not yet there") +
                       ", " + command.substr(command.find("quillark-dat")));
          const ProcessResult run = Shell(way.line(folder_, name, command));
          EXPECT_EQ(run.exit_status, 1) << run.err;
          EXPECT_THAT(run.err, AnyOf(HasSubstr("that it reads"), HasSubstr("SQLite database")));
          EXPECT_EQ(folder_.ReadFile("m/Master.mdb"), db_before);
          if (suffix.empty()) continue;
          if (exists) {
            EXPECT_EQ(folder_.ReadFile("m/" + name), "the companion's bytes");
          } else {
            EXPECT_FALSE(folder_.Exists("m/" + name));
          }
        }
      }
    }
  }
}

// Any other existing file: a data file or an empty one is replaced, one
// that is not a data file only with --force, a database never; by pack,
// export and cut alike.
TEST_F(GuardedOutput, AFileThatIsNotADataFileIsReplacedOnlyWithForce) {
  folder_.WriteFile("recipe.json",
                    R"({"tables": {"Goal": {"where": "1"}, "Series": {"where": "1"},
      "Spell": {"where": "1"}, "Creature": {"where": "1"}, "Card": {"where": "1"}}})");
  CreateSampleDatabase(folder_.Join("Other.mdb"));
  const std::string other_db = folder_.ReadFile("Other.mdb");
  const struct {
    const char* label;
    std::string bytes;  // empty with `database`: a copy of Other.mdb
    bool database;
    const char* without_force;  // nullptr: replaced
    bool with_force;            // replaced with --force
  } kCases[] = {
      {"a data file", DataFile().Columns({"Earlier"}).bytes(), false, nullptr, true},
      {"a data file cut short in its rows",
       DataFile().Columns({"A", "B"}).Row({Int32(1), Int32(2)}).CutBy(2).bytes(), false, nullptr,
       true},
      {"an empty file", "", false, nullptr, true},
      {"a text", "Collection notes, not a data file\n", false,
       "exists and is not a data file: --force replaces it", true},
      {"a data file cut in its header",
       DataFile().Columns({"GoalID", "Description"}).CutBy(3).bytes(), false,
       "exists and is not a data file", true},
      {"an SQLite database", other_db, true, "is an SQLite database: no command replaces one",
       false},
  };
  for (const auto& c : kCases) {
    for (const char* command : {"pack", "export", "cut"}) {
      for (const bool force : {false, true}) {
        SCOPED_TRACE(std::string(c.label) + ", " + command + (force ? " --force" : ""));
        std::filesystem::remove_all(folder_.Join("out"));
        folder_.MakeFolder("out");
        const std::string out = folder_.Join("out/FDGoal.dat");
        folder_.WriteFile("out/FDGoal.dat", c.bytes);
        std::vector<std::string> args = {Dat(), command};
        if (force) args.push_back("--force");
        if (std::string(command) == "pack") {
          args.insert(args.end(), {folder_.Join("doc.json"), out});
        } else if (std::string(command) == "export") {
          args.insert(args.end(), {"--db", db_, "--table", "Goal", out});
        } else {
          args.insert(args.end(), {"--db", db_, "--recipe", folder_.Join("recipe.json"), "--out",
                                   folder_.Join("out")});
        }
        const ProcessResult run = RunProcess(args, "");
        const bool replaced = force ? c.with_force : c.without_force == nullptr;
        if (replaced) {
          EXPECT_EQ(run.exit_status, 0) << run.err;
          EXPECT_NE(folder_.ReadFile("out/FDGoal.dat"), c.bytes);
          continue;
        }
        EXPECT_EQ(run.exit_status, 1);
        EXPECT_THAT(run.err, HasSubstr(c.without_force));
        EXPECT_EQ(folder_.ReadFile("out/FDGoal.dat"), c.bytes);
        // cut moves nothing in when one of its files is refused.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_.Join("out")), {}), 1);
      }
    }
  }
}

}  // namespace
}  // namespace quillark
