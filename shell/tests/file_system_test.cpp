// The real file system: names found regardless of letter case, what counts
// as an ordinary file, and moves that never replace.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <thread>

#include "base/error.h"
#include "shell/file_system.h"
#include "testing/test_support.h"

namespace quillark {
namespace {

using testing::TempFolder;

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
    TempFolder folder;
    for (const auto& entry : c.entries) folder.WriteFile(entry, "x");
    EXPECT_EQ(files_->MatchingEntries(folder.path(), c.wanted), c.expected) << c.label;
  }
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
  EXPECT_THROW(files_->OpenSequential(folder_.Join("fifo")), Error);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

TEST_F(FileSystemTest, ReadsAFileToItsEnd) {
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
  std::thread writer([&] {
    const int fd = ::open(path.c_str(), O_WRONLY);
    if (fd >= 0) ::close(fd);
  });
  bool refused = false;
  for (int i = 0; i < 400 && !refused; ++i) {
    try {
      file->Read(&byte, 1);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } catch (const Error& error) {
      refused = error.Is(ErrorSource::kUpdater, error_number::kFileStillBeingWritten);
    }
  }
  EXPECT_TRUE(refused);
  file.reset();
  writer.join();
}

// One lock per folder: a second taker is told it is held until the first
// lets go.
TEST_F(FileSystemTest, LocksAFolderForOneTakerAtATime) {
  std::unique_ptr<FolderLock> first = files_->LockFolder(folder_.path());
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(files_->LockFolder(folder_.path()), nullptr);
  first.reset();
  EXPECT_NE(files_->LockFolder(folder_.path()), nullptr);
  EXPECT_THROW(files_->LockFolder(folder_.Join("missing")), Error);
}

}  // namespace
}  // namespace quillark
