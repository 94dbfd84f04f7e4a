// The engine's fast paths against its plain path on generated schemas:
// each case (testing/generated_schema.h) is loaded with the fast paths off
// and on, and both loads must end the same way, leave the data file as the
// other does, and leave the same records in every table, rowids included.
// The seeds are fixed, so a failure names its case for good; the loader
// fuzzer draws many more cases from its inputs.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "testing/generated_schema.h"
#include "testing/test_support.h"

namespace quillark {
namespace {

using namespace quillark::testing;

constexpr uint64_t kSeeds = 400;

std::string Describe(const CaseEnding& ending) {
  std::string text;
  if (ending.result) {
    text = std::string("outcome ") + std::to_string(static_cast<int>(ending.result->outcome)) +
           ", " + std::to_string(ending.result->rows) + " rows";
  }
  if (ending.error) {
    text += std::string("error ") + std::to_string(static_cast<int>(ending.error->first)) + "/" +
            std::to_string(ending.error->second);
  }
  text += ending.file_deleted ? ", file deleted" : ", file kept";
  text += std::string(", ") + std::to_string(ending.boxes) + " boxes\n" + ending.records;
  return text;
}

TEST(GeneratedSchemas, TheFastPathsStoreWhatThePlainPathStores) {
  TempFolder folder;
  const std::string path = folder.Join("Quillark.mdb");
  int made = 0;
  int by_key = 0;
  for (uint64_t seed = 1; seed <= kSeeds; ++seed) {
    SeededChoices choices(seed);
    const GeneratedCase c = GenerateCase(choices);
    const std::optional<CaseEnding> plain = LoadCase(c, path, false);
    const std::optional<CaseEnding> fast = LoadCase(c, path, true);
    ASSERT_EQ(plain.has_value(), fast.has_value()) << "seed " << seed;
    if (!plain) continue;
    ++made;
    EXPECT_FALSE(plain->by_key) << "seed " << seed;
    by_key += fast->by_key ? 1 : 0;
    EXPECT_EQ(Describe(*plain), Describe(*fast))
        << "seed " << seed << "\n"
        << c.schema << "\n"
        << c.records << "rows worth storing by key " << c.rows_worth_storing_by_key
        << ", edits before leaving out " << c.edits_before_leaving_out << ", rows worth streaming "
        << c.rows_worth_streaming;
  }
  // The comparison is between two paths, not two seeks, for many cases.
  EXPECT_GT(made, 0);
  EXPECT_GT(by_key, 0);
}

}  // namespace
}  // namespace quillark
