// The tool's own stat(), fopen64() and _wfopen(), as CLI11 and libstdc++'s
// file streams reach them: on a path past 260 characters, which the C
// library's calls do not take.
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <fstream>
#include <string>

#include "base/windows_text.h"
#include "gtest/gtest.h"
#include "testing/test_support.h"

namespace quillark {
namespace {

TEST(WindowsCLibraryFilesTest, StatAndFileStreamsTakePathsBeyond260Characters) {
  const testing::TempFolder folder;
  std::string path = folder.path();
  while (path.size() < 300) {
    path += "\\a-folder-whose-name-is-long";
    ASSERT_TRUE(::CreateDirectoryW(ExtendedPath(path).c_str(), nullptr)) << path;
  }
  const std::string file = path + "\\notes.txt";
  {
    std::ofstream out(file, std::ios::binary);
    out << "abc\n";
    out.close();
    EXPECT_TRUE(out.good());
  }
  {
    std::ofstream out(file, std::ios::binary | std::ios::app);
    out << "def\n";
  }
  struct stat status;
  ASSERT_EQ(stat(file.c_str(), &status), 0);
  EXPECT_TRUE(S_ISREG(status.st_mode));
  EXPECT_EQ(status.st_size, 8);
  ASSERT_EQ(stat(path.c_str(), &status), 0);
  EXPECT_TRUE(S_ISDIR(status.st_mode));

  std::ifstream narrow(file);
  std::string first;
  std::getline(narrow, first);
  EXPECT_EQ(first, "abc");
  std::ifstream wide(Utf16FromUtf8(file).c_str(), std::ios::binary);
  const std::string whole((std::istreambuf_iterator<char>(wide)), std::istreambuf_iterator<char>());
  EXPECT_EQ(whole, "abc\ndef\n");

  errno = 0;
  EXPECT_EQ(stat((path + "\\absent.txt").c_str(), &status), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_FALSE(std::ifstream(path + "\\absent.txt").is_open());
}

}  // namespace
}  // namespace quillark
