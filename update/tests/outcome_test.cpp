// What the built program tells about each way a run can end short of
// success, on standard error, and what it leaves: one updater per folder,
// the reason line of each failure, and a run interrupted by a signal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "testing/data_file_builder.h"
#include "testing/terminal.h"
#include "testing/test_support.h"
#include "update/interruption.h"
#include "update/tests/release_fixture.h"

namespace quillark {
namespace {

using namespace std::chrono_literals;
using hardening::Release;
using hardening::Scene;
using testing::ProcessResult;

constexpr const char* kWholeRelease =
    "fdgoal.dat FDSeries.DAT FDSpell.dat fdcreature.dat FDCARD.DAT fd.gif";

using OutcomeTest = hardening::ReleaseSuite;

std::string GoalOrders(const Scene& scene) {
  return testing::QueryValue(scene.Database(), "SELECT group_concat(SortOrder) FROM Goal");
}

// Each way a run ends short of success leaves a line on standard error that
// says what happened, and the exit status the README gives.
TEST_F(OutcomeTest, EveryFailureLeavesItsReasonLine) {
  struct Case {
    const char* label;
    std::function<void(Scene&)> spoil;
    int status;
    std::vector<std::string> lines;  // each found in standard error
    bool in_bin = false;             // the program installed in bin/, run without -C
  } cases[] = {
      {"damaged Card file",
       [](Scene& s) {
         s.folder().WriteFile("FDCARD.DAT", testing::DataFile()
                                                .Columns({"Series", "Title"})
                                                .Raw(std::string("\x63\x00", 2))
                                                .bytes());
       },
       1,
       {"quillark-update: Unexpected error ",
        "unknown type code 99 at byte 21. Nothing was changed; every release file is still "
        "here.\n"}},
      {"empty Creature file",
       [](Scene& s) {
         s.folder().WriteFile("fdcreature.dat", testing::DataFile().Columns({"Title"}).bytes());
       },
       4,
       {"quillark-update: FDCreature.dat holds no record, so the update stops there. Nothing was "
        "changed; every release file is still here.\n"}},
      {"missing Spell file",
       [](Scene& s) { s.Remove("FDSpell.dat"); },
       4,
       {" (no ordinary file of that name): the release files must lie in the Quillark folder, "
        "beside Quillark.mdb. Nothing was changed; every release file is still here.\n"}},
      {"two spellings of the Card file",
       [](Scene& s) { s.folder().WriteFile("fdcard.dat", s.folder().ReadFile("FDCARD.DAT")); },
       1,
       {"quillark-update: Unexpected error 3052 (updater): ", "\"FDCARD.DAT\", \"fdcard.dat\""}},
      {"installed in bin/",
       [](Scene&) {},
       4,
       {"quillark-update: cannot open the Quillark database in ",
        "/bin (Quillark.mdb, else "
        "Quillark.mde)",
        "quillark-update -C DIR"},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Scene scene(*release_);
    c.spoil(scene);
    const std::string before = GoalOrders(scene);
    const std::string folder = c.in_bin ? scene.Path("bin") : scene.folder().path();
    if (c.in_bin) scene.folder().MakeFolder("bin");
    const std::string program = testing::InstallProgram("quillark-update", folder);
    const ProcessResult result = testing::RunProcess({program}, "ok\n");
    EXPECT_EQ(result.exit_status, c.status) << result.err;
    for (const std::string& line : c.lines) {
      EXPECT_NE(result.err.find(line), std::string::npos) << result.err;
    }
    if (c.status == 1) {
      // The unexpected error's line says what its box says.
      EXPECT_NE(result.out.find("Unexpected error"), std::string::npos) << result.out;
    }
    if (c.in_bin) {
      EXPECT_EQ(GoalOrders(scene), before);
    }
  }
}

// Two spellings of one release file: nothing of that table is loaded and
// every file is kept; the same for the graphic, whose move is ignored
// whatever its cause: the success message shows and a reason line names
// the cause.
TEST_F(OutcomeTest, NoGuessBetweenSpellings) {
  {
    Scene scene(*release_);
    scene.folder().WriteFile("fdcard.dat", scene.folder().ReadFile("FDCARD.DAT"));
    EXPECT_EQ(scene.Run(), std::nullopt);
    ASSERT_TRUE(scene.thrown().has_value());
    EXPECT_EQ(scene.thrown()->number(), error_number::kAmbiguousName) << scene.error();
    EXPECT_EQ(
        testing::QueryValue(scene.Database(), "SELECT count(*) FROM Card WHERE Series = 'FD'"),
        "0");
    EXPECT_EQ(hardening::FilesLeft(scene.folder()), kWholeRelease);
    EXPECT_TRUE(scene.folder().Exists("fdcard.dat"));
  }
  {
    Scene scene(*release_);
    scene.folder().WriteFile("FD.GIF", "another graphic");
    EXPECT_EQ(scene.Run(), RunOutcome::kLoaded) << scene.error();
    EXPECT_EQ(scene.LastBox(), "Series Successfully Loaded!");
    EXPECT_TRUE(scene.folder().Exists("fd.gif"));
    EXPECT_TRUE(scene.folder().Exists("FD.GIF"));
    ASSERT_FALSE(scene.desktop().explained().empty());
    EXPECT_NE(scene.desktop().explained().back().find("the series graphic stays where it is: "),
              std::string::npos);
    EXPECT_EQ(DifferenceFromAfter(scene), "");
  }
}

// The graphic that cannot be moved for a reason beneath the statement
// (here a file system that refuses with EACCES) is ignored all the same.
TEST_F(OutcomeTest, AGraphicThatCannotMoveIsIgnored) {
  class Refusing : public testing::FolderFileSystem {
   public:
    using FolderFileSystem::FolderFileSystem;
    void MoveFile(const std::string& from, const std::string&) override {
      errno = EACCES;
      throw Error::FromErrno("Cannot move", from);
    }
  };
  Scene scene(*release_);
  Refusing files(scene.folder().path());
  testing::ScriptedDesktop desktop;
  EXPECT_EQ(scene.Run(desktop, files), RunOutcome::kLoaded) << scene.error();
  EXPECT_EQ(desktop.shown().back().text, "Series Successfully Loaded!");
  EXPECT_EQ(desktop.pointer(), PointerShape::kDefault);
  EXPECT_NE(desktop.explained().back().find("Permission denied"), std::string::npos)
      << desktop.explained().back();
  EXPECT_EQ(hardening::FilesLeft(scene.folder()), "fd.gif");
  EXPECT_EQ(DifferenceFromAfter(scene), "");
}

// The Card file still being copied when the run reaches it (the copier
// stalled at its start or half way, keeping the file open): the run ends
// with the unexpected error "still being written" and keeps every file;
// the copy finished, a run loads the release.
TEST_F(OutcomeTest, ACopyNotFinishedIsNeverTakenWhole) {
  for (const double stalled_at : {0.0, 0.5}) {
    SCOPED_TRACE(stalled_at);
    Scene scene(*release_);
    const std::string whole = scene.folder().ReadFile("FDCARD.DAT");
    const size_t half = static_cast<size_t>(static_cast<double>(whole.size()) * stalled_at);
    const int copier = ::open(scene.Path("FDCARD.DAT").c_str(), O_WRONLY | O_TRUNC);
    ASSERT_GE(copier, 0);
    ASSERT_EQ(::write(copier, whole.data(), half), static_cast<ssize_t>(half));
    EXPECT_EQ(scene.Run(), std::nullopt);
    ASSERT_TRUE(scene.thrown().has_value());
    EXPECT_EQ(scene.thrown()->number(), error_number::kFileStillBeingWritten) << scene.error();
    EXPECT_NE(scene.error().find("FDCARD.DAT\" is still being written"), std::string::npos)
        << scene.error();
    EXPECT_EQ(hardening::FilesLeft(scene.folder()), kWholeRelease);
    ASSERT_EQ(::write(copier, whole.data() + half, whole.size() - half),
              static_cast<ssize_t>(whole.size() - half));
    ::close(copier);
    EXPECT_EQ(scene.Run(), RunOutcome::kLoaded) << scene.error();
    EXPECT_EQ(hardening::FilesLeft(scene.folder()), "(none)");
  }
}

// A signal at each step of a run, in process: what the run then says it
// leaves is what it leaves.
TEST_F(OutcomeTest, AnInterruptedRunSaysWhatItLeaves) {
  // Raises SIGINT once, at the first call that `at` picks.
  class SignalAt : public testing::FolderFileSystem {
   public:
    SignalAt(const std::string& folder,
             std::function<bool(const std::string&, const std::string&)> at)
        : FolderFileSystem(folder), at_(std::move(at)) {}
    bool IsOrdinaryFile(const std::string& path) override {
      Maybe("look", path);
      return FolderFileSystem::IsOrdinaryFile(path);
    }
    void MoveFile(const std::string& from, const std::string& to) override {
      FolderFileSystem::MoveFile(from, to);
      Maybe("move", from);
    }
    void DeleteFile(const std::string& path) override {
      FolderFileSystem::DeleteFile(path);
      Maybe("delete", path);
    }

   private:
    void Maybe(const std::string& call, const std::string& path) {
      if (!raised_ && at_(call, path.substr(path.rfind('/') + 1))) {
        raised_ = true;
        std::raise(SIGINT);
      }
    }
    std::function<bool(const std::string&, const std::string&)> at_;
    bool raised_ = false;
  };
  struct Case {
    const char* label;
    std::function<bool(const std::string&, const std::string&)> at;
    std::string said;
    bool stored;
    std::string files_left;
  } cases[] = {
      {"at the Goal file",
       [](auto& call, auto& name) { return call == "look" && name == "fdgoal.dat"; },
       "interrupted: nothing was changed; every release file is still here", false, kWholeRelease},
      {"at the Card file",
       [](auto& call, auto& name) { return call == "look" && name == "FDCARD.DAT"; },
       "interrupted: nothing was changed; every release file is still here", false, kWholeRelease},
      {"after the graphic move", [](auto& call, auto&) { return call == "move"; },
       "interrupted: the release is stored in the database; release files left to delete: "
       "fdgoal.dat, FDSeries.DAT, FDSpell.dat, fdcreature.dat, FDCARD.DAT",
       true, "fdgoal.dat FDSeries.DAT FDSpell.dat fdcreature.dat FDCARD.DAT"},
      {"after the first deletion", [](auto& call, auto&) { return call == "delete"; },
       "interrupted: the release is stored in the database; release files left to delete: "
       "fdgoal.dat, FDSeries.DAT, FDSpell.dat, fdcreature.dat",
       true, "fdgoal.dat FDSeries.DAT FDSpell.dat fdcreature.dat"},
      {"after the last deletion",
       [](auto& call, auto& name) { return call == "delete" && name == "fdgoal.dat"; },
       "interrupted: the release is loaded (stored in the database, its files deleted); only its "
       "success message was not shown",
       true, "(none)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Scene scene(*release_);
    SignalAt files(scene.folder().path(), c.at);
    testing::ScriptedDesktop desktop;
    {
      const SignalWatch signals;
      EXPECT_EQ(scene.Run(desktop, files), std::nullopt);
    }
    ASSERT_TRUE(scene.thrown().has_value());
    EXPECT_EQ(scene.error(), c.said);
    EXPECT_EQ(c.stored ? DifferenceFromAfter(scene) : DifferenceFromBefore(scene), "");
    EXPECT_EQ(hardening::FilesLeft(scene.folder()), c.files_left);
    EXPECT_EQ(desktop.shown().size(), 1u);  // the question only
  }
}

// A child process on pipes, so that the test decides when it reads its
// answer.
struct Child {
  pid_t pid = -1;
  int input = -1;
  int output = -1;  // standard output and error together

  explicit Child(const std::string& program) {
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) throw std::runtime_error("pipe");
    std::vector<std::string> env = testing::ChildEnvironment();
    pid = ::fork();
    if (pid == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      ::dup2(out[1], 2);
      for (int fd : {in[0], in[1], out[0], out[1]}) ::close(fd);
      std::vector<std::string> argv = {program};
      ::execve(program.c_str(), testing::CStrings(argv).data(), testing::CStrings(env).data());
      _exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    input = in[1];
    output = out[0];
  }
  // A child that has ended already reads no answer: no SIGPIPE for that.
  void Answer(const std::string& text) {
    ::signal(SIGPIPE, SIG_IGN);
    if (::write(input, text.data(), text.size()) < 0) return;
    ::close(input);
    input = -1;
  }
  // Reads until `text` shows or the output ends; what it read.
  std::string ReadUntil(const std::string& text) {
    std::string read;
    char buffer[4096];
    while (read.find(text) == std::string::npos) {
      const ssize_t n = ::read(output, buffer, sizeof buffer);
      if (n <= 0) break;
      read.append(buffer, static_cast<size_t>(n));
    }
    return read;
  }
  int Wait(std::string& rest) {
    rest += ReadUntil("\x01never");
    if (input >= 0) ::close(input);
    ::close(output);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
};

// Two updaters started together in one folder (a double click twice), both
// answered OK: one loads the release, the other asks nothing, says why and
// changes nothing, so the corrections apply once.
TEST_F(OutcomeTest, TwoUpdatersStartedTogether) {
  for (int trial = 0; trial < 50; ++trial) {
    SCOPED_TRACE(trial);
    Scene scene(*release_);
    const std::string program = testing::InstallProgram("quillark-update", scene.folder().path());
    Child first(program), second(program);
    // Each shows its first box (the question, or the refusal) before
    // either is answered.
    std::string first_out = first.ReadUntil("[OK]");
    std::string second_out = second.ReadUntil("[OK]");
    first.Answer("ok\n");
    second.Answer("ok\n");
    const int first_status = first.Wait(first_out);
    const int second_status = second.Wait(second_out);
    const bool first_ran = first_status == 0;
    EXPECT_EQ(std::min(first_status, second_status), 0) << first_out << second_out;
    EXPECT_EQ(std::max(first_status, second_status), 4) << first_out << second_out;
    const std::string& refused = first_ran ? second_out : first_out;
    EXPECT_NE(refused.find("another Quillark Update is running in " + scene.folder().path()),
              std::string::npos)
        << refused;
    EXPECT_EQ(refused.find("Do you wish to proceed?"), std::string::npos) << refused;
    EXPECT_EQ(DifferenceFromAfter(scene), "");
  }
}

// A second updater started while the first shows its question.
TEST_F(OutcomeTest, ASecondUpdaterWhileTheFirstAsks) {
  Scene scene(*release_);
  const std::string program = testing::InstallProgram("quillark-update", scene.folder().path());
  Child first(program);
  ASSERT_NE(first.ReadUntil("Do you wish to proceed?").find("proceed"), std::string::npos);
  const ProcessResult second = testing::RunProcess({program}, "ok\n");
  EXPECT_EQ(second.exit_status, 4);
  EXPECT_EQ(second.out.find("Do you wish to proceed?"), std::string::npos) << second.out;
  EXPECT_NE(second.err.find("another Quillark Update is running"), std::string::npos) << second.err;
  EXPECT_EQ(DifferenceFromBefore(scene), "");
  first.Answer("ok\n");
  std::string rest;
  EXPECT_EQ(first.Wait(rest), 0) << rest;
  EXPECT_EQ(DifferenceFromAfter(scene), "");
}

// SIGINT, SIGTERM and SIGHUP at two moments of a long load (the steps
// after it are in AnInterruptedRunSaysWhatItLeaves): the run
// rolls back, clears its progress line, says so, and exits with 128 + the
// signal; the database is as before, no journal is left, every release
// file is still here.
TEST(InterruptedRunTest, RollsBackAndSaysSo) {
  testing::TempFolder folder;
  // Each run's Card load shows its progress at once and is held at half its
  // file until the signal has been sent: the test's time, not the loader's.
  testing::LayOutGeneratedRelease(folder.path(), testing::kProgressCards);
  testing::TempFolder gates;
  const std::string program = testing::InstallProgram("quillark-update", folder.path());
  const std::string database = folder.Join("Quillark.mdb");
  const std::string untouched = folder.ReadFile("Quillark.mdb");
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
    files.push_back(entry.path().filename().string());
  }
  std::sort(files.begin(), files.end());
  struct Moment {
    const char* label;
    std::string shown;  // what the terminal shows when the signal is sent
  } moments[] = {{"at the corrections", "Do you wish to proceed?"},
                 {"in the Card load", "Loading Card: "}};
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    for (const Moment& moment : moments) {
      SCOPED_TRACE(std::string(sigabbrev_np(signal_number)) + " " + moment.label);
      const std::string gate = std::to_string(signal_number) + "-" + moment.label;
      testing::TerminalProcess run({program}, "",
                                   {"QUILLARK_TEST_PROGRESS_HOLD=" + gates.Join(gate),
                                    "QUILLARK_TEST_PROGRESS_HOLD_TABLE=Card"});
      ASSERT_TRUE(run.WaitFor("Do you wish to proceed?", 10s)) << run.output();
      run.Type("ok\n");
      ASSERT_TRUE(run.WaitFor(moment.shown, 20s)) << run.output();
      run.Signal(signal_number);
      gates.WriteFile(gate, "");
      EXPECT_EQ(run.Finish(), 128 + signal_number) << run.output();
      EXPECT_NE(run.output().find(
                    "quillark-update: interrupted: nothing was changed; every release file is "
                    "still here"),
                std::string::npos)
          << run.output();
      EXPECT_EQ(folder.ReadFile("Quillark.mdb"), untouched);
      std::vector<std::string> now;
      for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
        now.push_back(entry.path().filename().string());
      }
      std::sort(now.begin(), now.end());
      EXPECT_EQ(now, files);  // no journal, no file gone
    }
  }
}

}  // namespace
}  // namespace quillark
