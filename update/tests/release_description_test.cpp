// The build reads the release's name, prefix and tables out of its C++
// description for the menu entry and the collectors' archive; here the two
// readings are held to each other, and every table to the loader's rules.
#include <gtest/gtest.h>

#include <string>

#include "datafiles/table_loader.h"
#include "update/release.h"

namespace quillark {
namespace {

TEST(ReleaseDescriptionTest, TheBuildReadsWhatTheProgramCarries) {
  const ReleaseDescription& release = ThisRelease();
  EXPECT_STREQ(release.name, QUILLARK_RELEASE_NAME);
  EXPECT_STREQ(release.prefix, QUILLARK_RELEASE_PREFIX);
  std::string tables;
  for (const char* table : release.tables) {
    if (!tables.empty()) tables += ',';
    tables += table;
  }
  EXPECT_EQ(tables, QUILLARK_RELEASE_TABLES);
}

TEST(ReleaseDescriptionTest, EveryTableIsOneTheLoaderKnows) {
  for (const char* table : ThisRelease().tables) {
    EXPECT_NE(FindTableKind(table), nullptr) << table;
  }
}

}  // namespace
}  // namespace quillark
