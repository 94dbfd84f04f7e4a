// The engine's read-only side on real SQLite files: one snapshot for the
// whole of a reading, the busy wait, and tables, names and keys as the
// engine's cursor reads them.
#include "database/read_only.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>

#include "testing/test_support.h"

namespace quillark {
namespace {

using namespace quillark::testing;

class ReadOnly : public ::testing::Test {
 protected:
  ReadOnly() {
    ExecSql(path_,
            "CREATE TABLE Series (SeriesCD TEXT COLLATE NOCASE PRIMARY KEY, \"Ärger\" LONG);"
            "INSERT INTO Series VALUES ('FD', 1), ('MI', 2)");
  }

  // A second connection of this process, as another program would hold it.
  struct Other {
    explicit Other(const std::string& path) { sqlite3_open(path.c_str(), &db); }
    ~Other() { sqlite3_close(db); }
    int Exec(const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }
    sqlite3* db = nullptr;
  };

  TempFolder folder_;
  const std::string path_ = folder_.Join("Quillark.mdb");
};

TEST_F(ReadOnly, EveryReadingSeesTheSnapshotTakenAtTheOpening) {
  Other other(path_);
  // WAL lets a writer commit while the snapshot is held.
  ASSERT_EQ(other.Exec("PRAGMA journal_mode = WAL"), SQLITE_OK);
  ReadOnlyDatabase db = ReadOnlyDatabase::Open(path_);
  ASSERT_EQ(other.Exec("INSERT INTO Series VALUES ('ZZ', 3)"), SQLITE_OK);

  const TableDescription series = db.Describe("series");
  int rows = 0;
  for (RowReader reader = db.ReadRows(series, {0, 1}, std::nullopt, RowOrder::kByKey);
       reader.Next();) {
    ++rows;
  }
  EXPECT_EQ(rows, 2);
  EXPECT_FALSE(db.FindRecord(series, {TypedValue::Text("ZZ")}));
  db.CopyTo(folder_.Join("copy.mdb"));
  EXPECT_EQ(QueryValue(folder_.Join("copy.mdb"), "SELECT count(*) FROM Series"), "2");
}

TEST_F(ReadOnly, WaitsForAnotherProgramsLockThenSaysSo) {
  Other other(path_);
  ASSERT_EQ(other.Exec("BEGIN EXCLUSIVE"), SQLITE_OK);
  const auto start = std::chrono::steady_clock::now();
  try {
    ReadOnlyDatabase::Open(path_);
    ADD_FAILURE() << "opened a database another program holds locked";
  } catch (const Error& e) {
    EXPECT_TRUE(e.Is(ErrorSource::kUpdater, error_number::kDatabaseLocked)) << e.description();
    EXPECT_EQ(e.cause(), Cause::kEnvironment);
  }
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

TEST_F(ReadOnly, NamesAndKeysMatchAsTheCursorMatchesThem) {
  ReadOnlyDatabase db = ReadOnlyDatabase::Open(path_);
  const TableDescription series = db.Describe("SERIES");
  EXPECT_EQ(series.name, "Series");
  EXPECT_EQ(series.FieldOf(TypedValue::Text("äRGER")), 1);
  EXPECT_EQ(series.FieldOf(TypedValue::Int32(0)), 0);
  EXPECT_FALSE(series.FieldOf(TypedValue::Text("Arger")));
  // The key's own collation decides, as the seek's does.
  EXPECT_EQ(db.FindRecord(series, {TypedValue::Text("fd")}), 1);
  EXPECT_FALSE(db.FindRecord(series, {TypedValue::Text("XX")}));
  EXPECT_TRUE(RefusalOf(series.fields[1], TypedValue::Text("abc")));
  EXPECT_FALSE(RefusalOf(series.fields[1], TypedValue::Text("12")));
  // A condition is one condition of one reading statement.
  EXPECT_THROW(db.ReadRows(series, {0}, "1); DELETE FROM Series; SELECT (1", RowOrder::kByKey),
               Error);
}

}  // namespace
}  // namespace quillark
