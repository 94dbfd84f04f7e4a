// The folder a user names on Windows (under Wine in the test command): made
// absolute, in the form the program's own folder has, whatever script its
// name is in.
#include <gtest/gtest.h>
#include <windows.h>

#include <optional>
#include <string>

#include "base/windows_text.h"
#include "shell/file_system.h"
#include "testing/test_support.h"

namespace quillark {
namespace {

using testing::TempFolder;

TEST(WindowsFolderPathTest, GivesTheAbsolutePathOfAFolderAndNothingElse) {
  const TempFolder temp;
  const std::string quillark = "Sammlung \u00c6r\u00f8 \u2013 \u30ab\u30fc\u30c9";
  const std::string expected = temp.Join(quillark);
  // Made wide: the test helpers' narrow calls would lose the name to the
  // ANSI code page.
  ASSERT_TRUE(::CreateDirectoryW(Utf16FromUtf8(expected).c_str(), nullptr));
  ASSERT_TRUE(::CreateDirectoryW(Utf16FromUtf8(expected + "\\Graphics").c_str(), nullptr));
  temp.WriteFile("Quillark.mdb", "");
  const std::string drive = expected.substr(0, 2);  // "C:" or "Z:"
  const struct {
    const char* label;
    std::string name;
    std::optional<std::string> expected;
  } cases[] = {
      {"a folder with a non-ASCII name", expected, expected},
      {"trailing separators", expected + "\\\\", expected},
      {"forward slashes and dots", temp.path() + "/" + quillark + "/Graphics/../.", expected},
      {"a drive's root", drive + "\\", drive},
      {"a file", temp.Join("Quillark.mdb"), std::nullopt},
      {"nothing there", temp.Join("missing"), std::nullopt},
      {"an empty name", "", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FolderPath(c.name), c.expected) << c.label;
  }
}

}  // namespace
}  // namespace quillark
