// The folder a user names, as the run takes it: absolute, links resolved,
// no trailing separator; nothing for what is not a folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "shell/file_system.h"
#include "testing/test_support.h"

namespace quillark {
namespace {

using testing::TempFolder;

TEST(FolderPathTest, GivesTheAbsolutePathOfAFolderAndNothingElse) {
  const TempFolder temp;
  // The temporary folder may itself lie behind a link (/tmp on some systems).
  const std::string root = std::filesystem::canonical(temp.path()).string();
  const std::string quillark = "Sammlung Ærø – カード";
  temp.MakeFolder(quillark + "/Graphics");
  temp.WriteFile("Quillark.mdb", "");
  std::filesystem::create_directory_symlink(temp.Join(quillark), temp.Join("link"));
  const struct {
    const char* label;
    std::string name;
    std::optional<std::string> expected;
  } cases[] = {
      {"a folder with a non-ASCII name", temp.Join(quillark), root + "/" + quillark},
      {"a trailing separator", temp.Join(quillark) + "//", root + "/" + quillark},
      {"dots", temp.Join(quillark + "/Graphics/../."), root + "/" + quillark},
      {"a link to a folder", temp.Join("link"), root + "/" + quillark},
      {"relative to the working folder", quillark, root + "/" + quillark},
      {"the root", "/", ""},
      {"a file", temp.Join("Quillark.mdb"), std::nullopt},
      {"nothing there", temp.Join("missing"), std::nullopt},
      {"an empty name", "", std::nullopt},
  };
  const std::filesystem::path working = std::filesystem::current_path();
  std::filesystem::current_path(temp.path());
  for (const auto& c : cases) {
    EXPECT_EQ(FolderPath(c.name), c.expected) << c.label;
  }
  std::filesystem::current_path(working);
}

}  // namespace
}  // namespace quillark
