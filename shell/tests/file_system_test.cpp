// The real file system: names found regardless of letter case, what counts
// as an ordinary file, and moves that never replace.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "base/error.h"
#include "shell/clock.h"
#include "shell/file_system.h"
#include "testing/test_support.h"

namespace quillark {
namespace {

using testing::TempFolder;

// Runs the FileSystem made by NewPosixFileSystem, and ResolvePath on top of it, against real files
// in a temporary folder. The fixture gives each test its own file system object and folder, and
// the tests create the entries they need first. Failures are expected as thrown Error objects,
// whose source and number several tests check, while a lock already held shows as null. Two tests
// play another program writing the same file, one with an open descriptor and one with a second
// thread.
class FileSystemTest : public ::testing::Test {
 protected:
  std::unique_ptr<FileSystem> files_ = NewPosixFileSystem();
  TempFolder folder_;

  std::string Resolve(const std::string& name) {
    return ResolvePath(*files_, folder_.path(), name);
  }
};

TEST_F(FileSystemTest, FindsNamesRegardlessOfLetterCase) {
  struct Case {
    const char* label;
    std::vector<std::string> entries;
    std::string wanted;
    std::vector<std::string> expected;
  } cases[] = {
      {"exact name", {"Quillark.mdb"}, "Quillark.mdb", {"Quillark.mdb"}},
      {"other case", {"QUILLARK.MDB"}, "Quillark.mdb", {"QUILLARK.MDB"}},
      {"exact wins over other case",
       {"quillark.mdb", "Quillark.mdb"},
       "Quillark.mdb",
       {"Quillark.mdb"}},
      {"every other spelling, in byte order",
       {"quillark.MDB", "QUILLARK.mdb", "Quillark.mde"},
       "Quillark.mdb",
       {"QUILLARK.mdb", "quillark.MDB"}},
      {"no such entry", {"Quillark.mde"}, "Quillark.mdb", {}},
  };
  for (const Case& c : cases) {
    // A fresh folder per case keeps the spellings of one case out of the next; the shared folder_
    // would collect them.
    TempFolder folder;
    for (const auto& entry : c.entries) folder.WriteFile(entry, "x");
    // Byte order puts Q (0x51) before q (0x71), so QUILLARK.mdb comes first; Quillark.mde differs
    // by a letter and not by case, so it is left out.
    EXPECT_EQ(files_->MatchingEntries(folder.path(), c.wanted), c.expected) << c.label;
  }
  // A folder that does not exist yields an empty list, not an error.
  EXPECT_EQ(files_->MatchingEntries(folder_.Join("missing"), "x"), std::vector<std::string>{});
}

// Two spellings of one name and none exact: no guess, an error naming both.
TEST_F(FileSystemTest, NeverGuessesBetweenSpellings) {
  folder_.WriteFile("fdcard.dat", "x");
  folder_.WriteFile("FDCARD.DAT", "y");
  try {
    Resolve("FDCard.dat");
    ADD_FAILURE() << "no error";
  } catch (const Error& error) {
    EXPECT_TRUE(error.Is(ErrorSource::kUpdater, error_number::kAmbiguousName));
    EXPECT_NE(error.description().find("\"FDCARD.DAT\", \"fdcard.dat\""), std::string::npos)
        << error.description();
  }
  EXPECT_EQ(Resolve("fdcard.dat"), folder_.Join("fdcard.dat"));
}

TEST_F(FileSystemTest, ResolvesEveryComponentAndKeepsUnmatchedSpelling) {
  folder_.MakeFolder("graphics/SERIES");
  // Both folders take the spelling found on disk, while FD.gif, which matches no entry, stays as
  // asked, so the path of a file yet to be created can be resolved too.
  EXPECT_EQ(Resolve("Graphics/Series/FD.gif"), folder_.path() + "/graphics/SERIES/FD.gif");
  EXPECT_EQ(Resolve("Missing/FD.gif"), folder_.path() + "/Missing/FD.gif");
}

TEST_F(FileSystemTest, OnlyRegularFilesAreOrdinary) {
  folder_.WriteFile("file", "x");
  folder_.MakeFolder("folder");
  ASSERT_EQ(::mkfifo(folder_.Join("fifo").c_str(), 0600), 0);
  ASSERT_EQ(::symlink("file", folder_.Join("link").c_str()), 0);
  ASSERT_EQ(::symlink("nowhere", folder_.Join("dangling").c_str()), 0);
  struct Case {
    const char* name;
    bool ordinary;
  } cases[] = {{"file", true},        {"link", true},         {"folder", false},
               {"fifo", false},       {"dangling", false},    {"absent", false},
               {"file/below", false}, {"absent/below", false}};
  for (const Case& c : cases) {
    EXPECT_EQ(files_->IsOrdinaryFile(folder_.Join(c.name)), c.ordinary) << c.name;
  }
}

// Only the absence of an entry reads as "not there". A look-up that fails
// otherwise (here a loop of links and a name too long for the file system,
// as an I/O error or a refused permission would) throws the file system's
// error naming the path, from every call that looks a name up.
TEST_F(FileSystemTest, ALookUpThatFailsIsNeverAbsence) {
  ASSERT_EQ(::symlink("loop", folder_.Join("loop").c_str()), 0);
  const std::string too_long(300, 'x');
  const struct {
    const char* label;
    std::string name;
    int number;
  } failures[] = {{"a link to itself", "loop", ELOOP}, {"a name too long", too_long, ENAMETOOLONG}};
  const struct {
    const char* label;
    std::function<void(const std::string& name)> look_up;
  } calls[] = {
      {"IsOrdinaryFile",
       [&](const std::string& name) { files_->IsOrdinaryFile(folder_.Join(name)); }},
      {"Identify", [&](const std::string& name) { files_->Identify(folder_.Join(name)); }},
      {"IsOpenForWriting",
       [&](const std::string& name) { files_->IsOpenForWriting(folder_.Join(name)); }},
      {"ResolvePath", [&](const std::string& name) { Resolve(name + "/FDCard.dat"); }},
  };
  for (const auto& failure : failures) {
    for (const auto& call : calls) {
      SCOPED_TRACE(std::string(call.label) + " on " + failure.label);
      try {
        call.look_up(failure.name);
        ADD_FAILURE() << "no error";
      } catch (const Error& error) {
        EXPECT_TRUE(error.Is(ErrorSource::kFileSystem, failure.number)) << error.description();
        EXPECT_NE(error.description().find(folder_.Join(failure.name)), std::string::npos)
            << error.description();
      }
    }
  }
  EXPECT_EQ(files_->Identify(folder_.Join("absent")), std::nullopt);
  EXPECT_FALSE(files_->IsOpenForWriting(folder_.Join("absent")));
  EXPECT_EQ(Resolve("absent/FDCard.dat"), folder_.Join("absent/FDCard.dat"));
}

TEST_F(FileSystemTest, OpeningAFifoFailsAtOnceInsteadOfHanging) {
  ASSERT_EQ(::mkfifo(folder_.Join("fifo").c_str(), 0600), 0);
  const auto start = std::chrono::steady_clock::now();
  // A plain blocking open for reading would wait here for a writer, and none ever comes.
  EXPECT_THROW(files_->OpenSequential(folder_.Join("fifo")), Error);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

TEST_F(FileSystemTest, ReadsAFileToItsEnd) {
  // Larger than the 4096-byte buffer, so at least three reads are needed, for example 4096, 4096
  // and 1808 bytes, before the 0 that ends the loop.
  folder_.WriteFile("data", std::string(10000, 'q'));
  auto file = files_->OpenSequential(folder_.Join("data"));
  std::string all;
  char buffer[4096];
  while (size_t n = file->Read(buffer, sizeof buffer)) all.append(buffer, n);
  EXPECT_EQ(all, std::string(10000, 'q'));
}

TEST_F(FileSystemTest, MoveNeverReplacesAnExistingFile) {
  folder_.WriteFile("FD.gif", "new");
  folder_.MakeFolder("Series");
  folder_.WriteFile("Series/FD.gif", "old");
  EXPECT_THROW(files_->MoveFile(folder_.Join("FD.gif"), folder_.Join("Series/FD.gif")), Error);
  EXPECT_EQ(folder_.ReadFile("Series/FD.gif"), "old");
  EXPECT_EQ(folder_.ReadFile("FD.gif"), "new");
}

TEST_F(FileSystemTest, MoveIntoAMissingFolderFails) {
  folder_.WriteFile("FD.gif", "new");
  EXPECT_THROW(files_->MoveFile(folder_.Join("FD.gif"), folder_.Join("Series/FD.gif")), Error);
  EXPECT_TRUE(folder_.Exists("FD.gif"));
}

TEST_F(FileSystemTest, MoveAndDeleteDoTheirWork) {
  folder_.WriteFile("FD.gif", "new");
  folder_.MakeFolder("Series");
  files_->MoveFile(folder_.Join("FD.gif"), folder_.Join("Series/FD.gif"));
  EXPECT_EQ(folder_.ReadFile("Series/FD.gif"), "new");
  EXPECT_FALSE(folder_.Exists("FD.gif"));
  files_->DeleteFile(folder_.Join("Series/FD.gif"));
  EXPECT_FALSE(folder_.Exists("Series/FD.gif"));
  EXPECT_THROW(files_->DeleteFile(folder_.Join("Series/FD.gif")), Error);
}

// A failed file call carries the system's errno, marked as the file
// system's so that no one takes it for an SQLite code of the same number.
TEST_F(FileSystemTest, FailuresCarryTheFileSystemsNumber) {
  folder_.WriteFile("FD.gif", "new");
  folder_.MakeFolder("Series");
  folder_.WriteFile("Series/FD.gif", "old");
  // Each action is expected to fail and change nothing, so the cases can share one set of files. A
  // folder opened as a file reports ENOENT, the same number as a missing one, and not EISDIR.
  const struct {
    const char* label;
    std::function<void()> action;
    int number;
  } cases[] = {
      {"OpenMissing", [&] { files_->OpenSequential(folder_.Join("none.dat")); }, ENOENT},
      {"OpenFolder", [&] { files_->OpenSequential(folder_.Join("Series")); }, ENOENT},
      {"DeleteMissing", [&] { files_->DeleteFile(folder_.Join("none.dat")); }, ENOENT},
      {"MoveOntoAFile",
       [&] { files_->MoveFile(folder_.Join("FD.gif"), folder_.Join("Series/FD.gif")); }, EEXIST},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    try {
      c.action();
      ADD_FAILURE() << "no error";
    } catch (const Error& error) {
      EXPECT_TRUE(error.Is(ErrorSource::kFileSystem, c.number))
          << SourceName(error.source()) << " " << error.number() << ": " << error.description();
      EXPECT_TRUE(error.caused_by_content());
    }
  }
}

// A file another program still writes (a copy stalled at its start or half
// way, the copier keeping it open) is refused at its opening; the writer
// gone, it opens.
TEST_F(FileSystemTest, RefusesAFileStillOpenForWriting) {
  const std::string whole(64 * 1024, 'x');
  for (const size_t written : {size_t{0}, whole.size() / 2}) {
    SCOPED_TRACE(written);
    for (int trial = 0; trial < 20; ++trial) {
      const std::string path = folder_.Join("FDCard.dat");
      // Truncating brings the file back to empty for each trial, and the descriptor stays open
      // across the attempt below, which is what makes the file count as still being written.
      const int writer = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ASSERT_GE(writer, 0);
      ASSERT_EQ(::write(writer, whole.data(), written), static_cast<ssize_t>(written));
      try {
        files_->OpenSequential(path);
        ADD_FAILURE() << "opened";
      } catch (const Error& error) {
        EXPECT_TRUE(error.Is(ErrorSource::kUpdater, error_number::kFileStillBeingWritten));
        EXPECT_NE(error.description().find("is still being written"), std::string::npos);
      }
      ::close(writer);
      // The returned file is a temporary, destroyed at the end of this statement, so it is gone
      // before the next trial opens the path for writing.
      EXPECT_NO_THROW(files_->OpenSequential(path));
    }
  }
}

// A program that opens the file for writing while it is read breaks the
// read: the next read refuses, and the writer goes on once the file is
// let go.
TEST_F(FileSystemTest, AWriterArrivingMidReadEndsTheRead) {
  folder_.WriteFile("FDCard.dat", std::string(4096, 'x'));
  const std::string path = folder_.Join("FDCard.dat");
  std::unique_ptr<SequentialFile> file = files_->OpenSequential(path);
  char byte = 0;
  ASSERT_EQ(file->Read(&byte, 1), 1u);
  // The open may block until the reader lets the file go, so it needs a thread of its own; on the
  // reading thread it could end up waiting for itself.
  std::thread writer([&] {
    const int fd = ::open(path.c_str(), O_WRONLY);
    if (fd >= 0) ::close(fd);
  });
  bool refused = false;
  // At 5 ms a turn this allows the writer about two seconds. The reads take at most 1 + 400 = 401
  // of the 4096 bytes, so the end of the file is not reached meanwhile.
  for (int i = 0; i < 400 && !refused; ++i) {
    try {
      file->Read(&byte, 1);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } catch (const Error& error) {
      refused = error.Is(ErrorSource::kUpdater, error_number::kFileStillBeingWritten);
    }
  }
  EXPECT_TRUE(refused);
  // This comes before the join: a writer still blocked in its open would otherwise keep the join
  // waiting for good.
  file.reset();
  writer.join();
}

// A clock whose time moves only when the file system sleeps on it; each
// sleep first does what the test asks of that moment.
class TestClock : public Clock {
 public:
  explicit TestClock(std::function<void()> while_asleep = [] {})
      : while_asleep_(std::move(while_asleep)) {}
  std::chrono::steady_clock::time_point Now() override { return now_; }
  void SleepFor(std::chrono::steady_clock::duration duration) override {
    while_asleep_();
    now_ += duration;
    slept_ += duration;
  }
  std::chrono::steady_clock::duration slept() const { return slept_; }

 private:
  std::function<void()> while_asleep_;
  std::chrono::steady_clock::time_point now_;
  std::chrono::steady_clock::duration slept_{};
};

// Runs `body` in a child process as the user nobody, who owns none of the
// test's files and so gets no read lease on them: the reads that take a
// file once it has stood still. The child's exit status.
int AsAnotherUser(const std::function<int()>& body) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
        ::setresuid(65534, 65534, 65534) != 0) {
      ::_exit(100);
    }
    ::_exit(body());
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// Reads `path` to its end through a file system on `clock`: 0 when it is
// taken, 1 when refused as still being written, 2 on any other outcome.
int ReadToEnd(Clock& clock, const std::string& path) {
  try {
    std::unique_ptr<SequentialFile> file = NewPosixFileSystem(clock)->OpenSequential(path);
    char buffer[4096];
    while (file->Read(buffer, sizeof buffer) > 0) {
    }
    return 0;
  } catch (const Error& error) {
    return error.Is(ErrorSource::kUpdater, error_number::kFileStillBeingWritten) ? 1 : 2;
  }
}

// A file that cannot be leased is taken only once it has stood still for
// the stillness period: a write during that time, whether it grows the
// file or rewrites it in place, refuses it, and so does a writer that this
// user can see holding it open.
TEST_F(FileSystemTest, AFileWithoutALeaseIsTakenOnlyOnceItStoodStill) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to read as another user";
  const std::string path = folder_.Join("FDCard.dat");
  ASSERT_EQ(::chmod(folder_.path().c_str(), 0755), 0);
  const auto append = [&] {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
    if (fd >= 0 && ::write(fd, "\x01\x00", 2) == 2) ::close(fd);
  };
  const auto rewrite_in_place = [&] {
    const int fd = ::open(path.c_str(), O_WRONLY);
    if (fd >= 0 && ::write(fd, "y", 1) == 1) ::close(fd);
    const struct timespec times[2] = {{978307200, 0}, {978307200, 0}};
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
  };
  const struct {
    const char* label;
    std::function<void()> while_asleep;
    int outcome;
  } cases[] = {
      {"untouched", [] {}, 0},
      {"grown while waited for", append, 1},
      {"rewritten in place while waited for", rewrite_in_place, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    folder_.WriteFile("FDCard.dat", std::string(8192, 'x'));
    ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
    EXPECT_EQ(AsAnotherUser([&] {
                TestClock clock(c.while_asleep);
                const int outcome = ReadToEnd(clock, path);
                // The whole period was waited out: the read took no time here.
                return clock.slept() == kStillnessPeriod ? outcome : 3;
              }),
              c.outcome);
  }
  EXPECT_EQ(AsAnotherUser([&] {
              const int writer = ::open(path.c_str(), O_WRONLY);
              TestClock clock;
              return writer < 0 ? 3 : ReadToEnd(clock, path);
            }),
            1)
      << "a writer in sight";
}

// A writer is seen while it holds the file open, and only then.
TEST_F(FileSystemTest, SeesAWriterOfTheFile) {
  folder_.WriteFile("FDCard.dat", "x");
  const std::string path = folder_.Join("FDCard.dat");
  const int reader = ::open(path.c_str(), O_RDONLY);
  EXPECT_FALSE(files_->IsOpenForWriting(path));
  const int writer = ::open(path.c_str(), O_WRONLY);
  ASSERT_GE(writer, 0);
  EXPECT_TRUE(files_->IsOpenForWriting(path));
  ::close(writer);
  EXPECT_FALSE(files_->IsOpenForWriting(path));
  ::close(reader);
}

// One lock per folder: a second taker is told it is held until the first
// lets go.
TEST_F(FileSystemTest, LocksAFolderForOneTakerAtATime) {
  std::unique_ptr<FolderLock> first = files_->LockFolder(folder_.path());
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(files_->LockFolder(folder_.path()), nullptr);
  first.reset();
  EXPECT_NE(files_->LockFolder(folder_.path()), nullptr);
  // Null stands for a lock already held, whereas a folder that does not exist throws, so a caller
  // can tell the two apart.
  EXPECT_THROW(files_->LockFolder(folder_.Join("missing")), Error);
}

}  // namespace
}  // namespace quillark
