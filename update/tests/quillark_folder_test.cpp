// The folder chooser's test of a Quillark folder, on the real file system.
#include "update/quillark_folder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "testing/test_support.h"

namespace quillark {
namespace {

// Each row fills a fresh folder and asks for a refusal: no value means the folder is taken,
// otherwise the whole message is compared.
TEST(QuillarkFolderTest, TakesAFolderHoldingTheDatabaseUnderEitherName) {
  struct Case {
    const char* label;
    // Each is written with the single byte "x", so the rows that are taken pass by file name, not
    // by content.
    std::vector<std::string> files;
    // Made as directories, which lets one row show that a directory called Quillark.mdb does not
    // count as the database.
    std::vector<std::string> folders;
    bool taken;
  } cases[] = {
      {"Quillark.mdb", {"Quillark.mdb"}, {}, true},
      {"Quillark.mde alone", {"Quillark.mde"}, {}, true},
      {"other letter case", {"QUILLARK.MDE"}, {}, true},
      {"empty", {}, {}, false},
      {"only the release", {"FDCard.dat", "FD.gif"}, {"Graphics"}, false},
      {"a folder of that name", {}, {"Quillark.mdb"}, false},
      {"a longer name", {"Quillark.mdb.bak"}, {}, false},
  };
  const std::unique_ptr<FileSystem> files = NewPosixFileSystem();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    testing::TempFolder folder;
    for (const std::string& name : c.files) folder.WriteFile(name, "x");
    for (const std::string& name : c.folders) folder.MakeFolder(name);
    const std::optional<std::string> refusal = WhyNotAQuillarkFolder(*files, folder.path());
    EXPECT_EQ(!refusal.has_value(), c.taken);
    // The text is compared only when there is one, since reading an empty optional is undefined.
    if (refusal) {
      EXPECT_EQ(*refusal, "\"" + folder.path() +
                              "\" holds neither Quillark.mdb nor Quillark.mde. Choose the "
                              "Quillark folder, the one that holds the Quillark database.");
    }
  }
}

}  // namespace
}  // namespace quillark
