// A rollback that SQLite cannot run (it runs out of memory preparing it)
// leaves the transaction open; nothing may then commit what was to be
// dropped: not the close, not a commit asked for, not a later store.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "base/error.h"
#include "database/database.h"
#include "testing/faulty_malloc.h"
#include "testing/test_support.h"

namespace quillark {
namespace {

// SQLite takes its allocator only before it starts, so it is wrapped before
// any test of this program runs; disarmed, it lets every call through.
const bool kWrapped = (testing::FaultyMalloc::Install(), true);

// Every allocation of the rollback failing in turn, from that one on: the
// records stored in the transaction are gone once the database is closed,
// whatever the rollback met; the close alone, or first a commit asked for
// and a record stored (both refused), then the close.
class RollbackFailureTest : public ::testing::TestWithParam<bool> {};

TEST_P(RollbackFailureTest, NothingCommitsWhatARollbackWasToDrop) {
  const bool asked_to_commit = GetParam();
  ASSERT_TRUE(kWrapped);
  testing::FaultyMalloc& memory = testing::FaultyMalloc::Install();
  const std::string count = "SELECT count(*) FROM Series WHERE SeriesCD = 'ZZ'";
  const std::string store = "INSERT INTO Series (SeriesCD) VALUES ('ZZ')";
  bool kept_open = false;  // some failure left SQLite's transaction open
  for (uint64_t n = 1;; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n));
    testing::TempFolder folder;
    const std::string path = folder.Join("Quillark.mdb");
    testing::CreateSampleDatabase(path);
    Database database = DBEngine::Get().OpenDatabase(path);
    database.Execute(store);
    memory.FailCall(n, /*persistent=*/true);
    bool rolled_back = true;
    try {
      database.Rollback();
    } catch (const Error& error) {
      rolled_back = false;
      EXPECT_FALSE(error.caused_by_content()) << error.description();
    }
    const bool met = memory.injected();
    memory.Disarm();
    if (!rolled_back) {
      kept_open = kept_open || !database.IsSettled();
      if (asked_to_commit) {
        EXPECT_THROW(database.Commit(), Error);
        EXPECT_THROW(database.Execute(store), Error);
      }
    }
    try {
      database.Close();
    } catch (const Error&) {
    }
    EXPECT_EQ(testing::QueryValue(path, count), "0");
    if (!met) break;
  }
  EXPECT_TRUE(kept_open) << "no allocation failure left the transaction open: the test proves "
                            "nothing here";
}

INSTANTIATE_TEST_SUITE_P(Endings, RollbackFailureTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param) {
                           return std::string(param.param ? "CommitAskedThenClose" : "Close");
                         });

}  // namespace
}  // namespace quillark
