// The release's name, prefix and tables are data (update/fifth_dawn.json),
// which the build reads for the menu entry, the release's files and the
// collectors' archive and turns into the C++ the program carries; here the
// data, the build's reading and the program are held to each other, and
// every table to the loader's rules.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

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

TEST(ReleaseDescriptionTest, TheProgramCarriesTheDescribedRelease) {
  std::ifstream file(QUILLARK_RELEASE_FILE);
  ASSERT_TRUE(file) << QUILLARK_RELEASE_FILE;
  const nlohmann::json described = nlohmann::json::parse(file);
  const ReleaseDescription& release = ThisRelease();
  EXPECT_EQ(described.at("name").get<std::string>(), release.name);
  EXPECT_EQ(described.at("prefix").get<std::string>(), release.prefix);
  EXPECT_EQ(described.at("tables").get<std::vector<std::string>>(),
            std::vector<std::string>(release.tables.begin(), release.tables.end()));
}

TEST(ReleaseDescriptionTest, EveryTableIsOneTheLoaderKnows) {
  for (const char* table : ThisRelease().tables) {
    EXPECT_NE(FindTableKind(table), nullptr) << table;
  }
}

}  // namespace
}  // namespace quillark
