// The Windows file system on a real folder (under Wine in the test command):
// what counts as an ordinary file, names in any letter case, long paths,
// sharing with writers, the move that never replaces, and the folder lock.
#include "shell/windows_file_system.h"

#include <gtest/gtest.h>
#include <windows.h>
#undef DeleteFile
#undef MoveFile

#include <memory>
#include <string>

#include "base/error.h"
#include "base/windows_text.h"
#include "datafiles/table_loader.h"
#include "testing/messages.h"
#include "testing/test_support.h"
#include "update/run_update.h"

namespace quillark {
namespace {

using testing::TempFolder;

// A handle the test holds, closed at the end of its scope.
struct HeldFile {
  explicit HeldFile(HANDLE h) : handle(h) {}
  ~HeldFile() {
    // CreateFileW reports failure as INVALID_HANDLE_VALUE, not null. Skipping it here lets a test
    // hold the result of an open it expects to be refused.
    if (handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
  }
  HANDLE handle;
};

// Opens only what exists already. `share` states what this handle puts up with from the others
// open on the same file, so each test chooses it to decide which side causes a refusal. A failure
// comes back as INVALID_HANDLE_VALUE, for the caller to check.
HANDLE Open(const std::string& path, DWORD access, DWORD share) {
  return ::CreateFileW(ExtendedPath(path).c_str(), access, share, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Sets the whole attribute mask, not one bit of it. A failed ASSERT_TRUE leaves only this helper:
// the failure is recorded, but the calling test goes on.
void SetAttributes(const std::string& path, DWORD attributes) {
  ASSERT_TRUE(::SetFileAttributesW(ExtendedPath(path).c_str(), attributes)) << path;
}

// Each test gets a fixture of its own, so files and locks made by one are not met by the next.
// `files_` is declared last and so goes before the folder it worked on.
class WindowsFileSystemTest : public ::testing::Test {
 protected:
  TempFolder folder_;
  WindowsFileSystem files_;
};

TEST_F(WindowsFileSystemTest, OrdinaryFilesAreThoseNeitherFoldersNorHiddenNorSystem) {
  const struct {
    const char* label;
    DWORD attributes;  // 0: a folder
    bool ordinary;
  } cases[] = {
      {"a plain file", FILE_ATTRIBUTE_NORMAL, true},
      {"a read-only file", FILE_ATTRIBUTE_READONLY, true},
      {"a hidden file", FILE_ATTRIBUTE_HIDDEN, false},
      {"a system file", FILE_ATTRIBUTE_SYSTEM, false},
      {"a folder", 0, false},
  };
  for (const auto& c : cases) {
    const std::string name = testing::CaseName(c.label);
    // Zero is free to mark the folder, since every file case carries a nonzero attribute,
    // FILE_ATTRIBUTE_NORMAL included.
    if (c.attributes == 0) {
      folder_.MakeFolder(name);
    } else {
      folder_.WriteFile(name, "x");
      // After the write, not before: Windows refuses to open a read-only file for writing.
      SetAttributes(folder_.Join(name), c.attributes);
    }
    EXPECT_EQ(files_.IsOrdinaryFile(folder_.Join(name)), c.ordinary) << c.label;
  }
  // A name with nothing behind it is answered with false, not with an exception.
  EXPECT_FALSE(files_.IsOrdinaryFile(folder_.Join("nothing")));
}

TEST_F(WindowsFileSystemTest, NamesMatchInAnyLetterCaseAndGiveTheirRealSpelling) {
  folder_.MakeFolder("Graphics/Series");
  folder_.WriteFile("Graphics/Series/FD.gif", "GIF");
  EXPECT_EQ(files_.FindEntry(folder_.path(), "graphics"), "Graphics");
  EXPECT_EQ(files_.MatchingEntries(folder_.path(), "GRAPHICS"),
            std::vector<std::string>{"Graphics"});
  EXPECT_EQ(files_.FindEntry(folder_.path(), "none"), std::nullopt);
  EXPECT_TRUE(files_.MatchingEntries(folder_.path(), "none").empty());
  // A pattern is no name.
  EXPECT_EQ(files_.FindEntry(folder_.path(), "Graph*"), std::nullopt);
  // Every part of the relative path is respelled as found on disk and joined with a backslash, so
  // "GRAPHICS/series/fd.GIF" ends as "\Graphics\Series\FD.gif". The starting folder is kept as
  // given.
  EXPECT_EQ(ResolvePath(files_, folder_.path(), "GRAPHICS/series/fd.GIF"),
            folder_.path() + "\\Graphics\\Series\\FD.gif");
}

TEST_F(WindowsFileSystemTest, TheApplicationFolderHoldsTheRunningProgram) {
  const std::string folder = files_.ApplicationFolder();
  // Must stop the test here, as back() on an empty string is undefined.
  ASSERT_FALSE(folder.empty());
  EXPECT_NE(folder.back(), '\\');
  EXPECT_EQ(folder.find('/'), std::string::npos) << folder;
  // Ties the test to its program's file name: renaming the executable means changing this line.
  EXPECT_TRUE(files_.IsOrdinaryFile(folder + "\\windows_shell_tests.exe")) << folder;
}

TEST_F(WindowsFileSystemTest, PathsBeyond260CharactersWork) {
  std::string path = folder_.path();
  // Each round adds 28 characters, a separator and a name of 27, so the path ends between 300 and
  // 327 long while each single name stays short. CreateDirectoryW makes one level at a time, hence
  // the call in every round.
  while (path.size() < 300) {
    path += "\\a-folder-whose-name-is-long";
    ASSERT_TRUE(::CreateDirectoryW(ExtendedPath(path).c_str(), nullptr)) << path;
  }
  const std::string file = path + "\\FDGoal.dat";
  {
    // Opened with share mode 0, which keeps everyone else out. The enclosing block closes the
    // handle before `files_` opens the file below.
    HeldFile made(::CreateFileW(ExtendedPath(file).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_NE(made.handle, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    ASSERT_TRUE(::WriteFile(made.handle, "abc", 3, &written, nullptr));
  }
  EXPECT_TRUE(files_.IsOrdinaryFile(file));
  EXPECT_EQ(files_.FindEntry(path, "fdgoal.dat"), "FDGoal.dat");
  char bytes[8];
  // Asking for 8 bytes of a 3-byte file gives the count really read. The opened file is a
  // temporary, closed at the end of this statement, so it does not stand in the way of the move.
  EXPECT_EQ(files_.OpenSequential(file)->Read(bytes, sizeof bytes), 3u);
  files_.MoveFile(file, path + "\\moved.dat");
  EXPECT_EQ(files_.Identify(path + "\\moved.dat")->size, 3u);
  files_.DeleteFile(path + "\\moved.dat");
  EXPECT_EQ(files_.Identify(path + "\\moved.dat"), std::nullopt);
}

TEST_F(WindowsFileSystemTest, AFileOpenForWritingElsewhereIsRefusedAsStillBeingWritten) {
  folder_.WriteFile("FDCard.dat", "rows");
  // This handle shares reading and writing, so it would let a reader in. The refusal therefore
  // comes from the terms on which OpenSequential opens the file.
  HeldFile writer(
      Open(folder_.Join("FDCard.dat"), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE));
  ASSERT_NE(writer.handle, INVALID_HANDLE_VALUE);
  try {
    files_.OpenSequential(folder_.Join("FDCard.dat"));
    FAIL() << "opened a file another program writes";
  } catch (const Error& error) {
    EXPECT_TRUE(error.Is(ErrorSource::kUpdater, error_number::kFileStillBeingWritten));
    EXPECT_FALSE(error.caused_by_content());
  }
}

TEST_F(WindowsFileSystemTest, WhileADataFileIsReadOthersMayReadButNotWriteIt) {
  folder_.WriteFile("FDCard.dat", "rows");
  const std::unique_ptr<SequentialFile> reading = files_.OpenSequential(folder_.Join("FDCard.dat"));
  // Shares everything, so only the handle held by `reading` can be the one that refuses it.
  HeldFile writer(Open(folder_.Join("FDCard.dat"), GENERIC_WRITE,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE));
  EXPECT_EQ(writer.handle, INVALID_HANDLE_VALUE);
  // Read before the next Open, which may overwrite the thread's last error.
  EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  // FILE_SHARE_READ is enough here because `reading` holds no write access; a new handle must
  // share whatever access the existing ones have.
  HeldFile reader(Open(folder_.Join("FDCard.dat"), GENERIC_READ, FILE_SHARE_READ));
  EXPECT_NE(reader.handle, INVALID_HANDLE_VALUE);
}

TEST_F(WindowsFileSystemTest, TheMoveNeverReplacesAFileAlreadyThere) {
  folder_.WriteFile("FD.gif", "new");
  folder_.WriteFile("old.gif", "old");
  try {
    files_.MoveFile(folder_.Join("FD.gif"), folder_.Join("old.gif"));
    FAIL() << "replaced old.gif";
  } catch (const Error& error) {
    EXPECT_EQ(error.source(), ErrorSource::kFileSystem);
    EXPECT_EQ(error.number(), ERROR_ALREADY_EXISTS);  // the system's code, not errno's EEXIST
    EXPECT_TRUE(error.caused_by_content()) << error.description();
  }
  // A refused move leaves both files as they were, source and target.
  EXPECT_EQ(folder_.ReadFile("old.gif"), "old");
  EXPECT_EQ(folder_.ReadFile("FD.gif"), "new");
  // The same source moves once the target name is free, so it was the existing target that stopped
  // the first attempt.
  files_.MoveFile(folder_.Join("FD.gif"), folder_.Join("moved.gif"));
  EXPECT_EQ(folder_.ReadFile("moved.gif"), "new");
  EXPECT_FALSE(folder_.Exists("FD.gif"));
}

TEST_F(WindowsFileSystemTest, AMissingFileIsTheCallsOwnFailure) {
  try {
    files_.DeleteFile(folder_.Join("FDGoal.dat"));
    FAIL() << "deleted nothing";
  } catch (const Error& error) {
    EXPECT_EQ(error.number(), ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(error.caused_by_content());
    EXPECT_NE(error.description().find("FDGoal.dat"), std::string::npos) << error.description();
  }
}

TEST_F(WindowsFileSystemTest, TheFolderLockIsHeldByOneAtATimeAndLeavesNothingBehind) {
  std::unique_ptr<FolderLock> first = files_.LockFolder(folder_.path());
  ASSERT_NE(first, nullptr);
  // A lock already held is reported as null, not thrown, even to the same object in the same
  // process.
  EXPECT_EQ(files_.LockFolder(folder_.path()), nullptr);
  first.reset();
  EXPECT_FALSE(folder_.Exists("quillark-update.lock"));
  // The lock can be taken again after its release; this one is a temporary and is let go at the
  // end of the statement.
  EXPECT_NE(files_.LockFolder(folder_.path()), nullptr);
}

// The rules above as the run meets them.
TEST(WindowsRunTest, AHiddenDataFileIsMissing) {
  testing::Sandbox sandbox;
  const std::string db = sandbox.folder.Join("Quillark.mdb");
  testing::CreateSampleDatabase(db);
  // The length is given because the bytes contain zeros: built from the literal alone, the string
  // would end after its first byte.
  sandbox.folder.WriteFile("FDSeries.dat", std::string("\x01\x00\x08\x00\x02\x00ID", 8));
  SetAttributes(sandbox.folder.Join("FDSeries.dat"), FILE_ATTRIBUTE_HIDDEN);
  Database database = DBEngine::Get().OpenDatabase(db);
  // The hidden file counts as absent: no rows are loaded, one message names it as missing, and the
  // file itself stays in place.
  EXPECT_EQ(LoadTableFile(database, "Series", "FD", sandbox.shell).count(), 0);
  ASSERT_EQ(sandbox.desktop.shown().size(), 1u);
  EXPECT_EQ(sandbox.desktop.shown()[0].text, testing::messages::MissingFile("FDSeries.dat"));
  EXPECT_TRUE(sandbox.folder.Exists("FDSeries.dat"));
}

TEST(WindowsRunTest, AHiddenMdbIsPassedOverForTheMde) {
  testing::Sandbox sandbox;
  // Not a database on purpose: if the run chose this file over the .mde, opening it would fail and
  // the message looked for below would appear.
  sandbox.folder.WriteFile("Quillark.mdb", "not a database");
  SetAttributes(sandbox.folder.Join("Quillark.mdb"), FILE_ATTRIBUTE_HIDDEN);
  testing::CreateSampleDatabase(sandbox.folder.Join("Quillark.mde"));
  RunUpdate(sandbox.shell);
  for (const auto& shown : sandbox.desktop.shown()) {
    EXPECT_NE(shown.text, testing::messages::kCannotOpen);
  }
  // The .mde opened: the run went on to the release, which is not there.
  EXPECT_EQ(sandbox.desktop.shown().back().text, testing::messages::MissingFile("FDGoal.dat"));
}

}  // namespace
}  // namespace quillark
