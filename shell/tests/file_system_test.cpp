// The real file system: names found regardless of letter case, what counts
// as an ordinary file, and moves that never replace.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>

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
    std::string expected;  // empty: no entry
  } cases[] = {
      {"exact name", {"Quillark.mdb"}, "Quillark.mdb", "Quillark.mdb"},
      {"other case", {"QUILLARK.MDB"}, "Quillark.mdb", "QUILLARK.MDB"},
      {"exact wins over other case",
       {"quillark.mdb", "Quillark.mdb"},
       "Quillark.mdb",
       "Quillark.mdb"},
      {"first in byte order", {"quillark.MDB", "QUILLARK.mdb"}, "Quillark.mdb", "QUILLARK.mdb"},
      {"no such entry", {"Quillark.mde"}, "Quillark.mdb", ""},
  };
  for (const Case& c : cases) {
    TempFolder folder;
    for (const auto& entry : c.entries) folder.WriteFile(entry, "x");
    const auto found = files_->FindEntry(folder.path(), c.wanted);
    EXPECT_EQ(found.value_or(""), c.expected) << c.label;
  }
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
  ASSERT_EQ(::symlink("loop", folder_.Join("loop").c_str()), 0);
  struct Case {
    const char* name;
    bool ordinary;
  } cases[] = {{"file", true},      {"link", true},  {"folder", false}, {"fifo", false},
               {"dangling", false}, {"loop", false}, {"absent", false}};
  for (const Case& c : cases) {
    EXPECT_EQ(files_->IsOrdinaryFile(folder_.Join(c.name)), c.ordinary) << c.name;
  }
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

}  // namespace
}  // namespace quillark
