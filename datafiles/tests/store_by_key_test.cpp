// Storing rows by key against the seek, then edit or add, on the same
// inputs: every case loads one data file three times, into copies of the
// same database: streamed through one statement (from the first row on),
// by one statement per row, and into a copy carrying a trigger that
// never fires (so the engine must take the seek path there). All must
// store the same records, rowids included, and end the same way; and the
// case says which path the plain copies take (SQLite's own trace tells
// whether a streaming statement ran), so that the comparison is never
// between two seeks by accident.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "database/database.h"
#include "datafiles/table_loader.h"
#include "testing/data_file_builder.h"
#include "testing/test_support.h"

namespace quillark {
namespace {

using namespace quillark::testing;

struct StoreCase {
  const char* label;
  std::string schema;  // run on the sample collection first
  const char* table;
  DataFile file;
  bool by_key;  // the engine lets the plain copy store by key
  // Loaded as the run loads it, beginning with seeks, rather than by key
  // from the first row.
  bool as_the_run_loads = false;
  // The loader streams the rows it stores by key (it keeps to one
  // statement per row where a column sets a key field).
  bool streams = true;
};

// The statements that read a stream's rows, as SQLite's trace counts them
// on every connection the test opens.
int streamed_statements = 0;

int CountStreamed(unsigned, void*, void* statement, void*) {
  const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
  if (sql != nullptr && std::strstr(sql, " FROM quillark_rows_") != nullptr) ++streamed_statements;
  return 0;
}

int TraceStreams(sqlite3* db, char**, const sqlite3_api_routines*) {
  sqlite3_trace_v2(db, SQLITE_TRACE_STMT, CountStreamed, nullptr);
  return SQLITE_OK;
}

const bool kTracing = [] {
  // SQLite's way of running code on each connection it opens.
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast)
  return sqlite3_auto_extension(reinterpret_cast<void (*)()>(&TraceStreams)) == SQLITE_OK;
}();

const std::vector<std::string> kCardColumns = {"Series",   "Title", "EncNbr", "Rarity",
                                               "Strength", "Price", "Foil"};

// Rows over `kCardColumns`.
DataFile Cards(const std::vector<std::vector<TypedValue>>& rows,
               const std::vector<std::string>& columns = kCardColumns) {
  DataFile file;
  file.Columns(columns);
  for (const auto& row : rows) file.Row(row);
  return file;
}

std::vector<StoreCase> Cases() {
  const std::vector<TypedValue> add = {Text("FD"), Text("New Card"), Int32(7),     Text("C"),
                                       Null(),     Currency(12500),  Boolean(true)};
  const std::vector<TypedValue> edit_other_case = {
      Text("mi"),    Text("SOLEMN SIMULACRUM"), Int32(8), Text("R"), Text("2/2"), Empty(),
      Boolean(false)};
  const std::vector<TypedValue> refused_value = {
      Text("FD"),  Text("Refused"), Text("not a number"), Text("TOO LONG"), Int16(3),
      Double(1.5), Int16(0)};
  const std::vector<TypedValue> null_key = {Text("FD"), Null(),      Int32(1),      Text("C"),
                                            Null(),     Currency(0), Boolean(false)};
  const std::vector<TypedValue> long_key = {Text("TOOLONG"), Text("X"), Int32(1),      Text("C"),
                                            Null(),          Null(),    Boolean(false)};
  const std::string other_program_key =
      "INSERT INTO Card (Series, Title, Quantity) VALUES ('LONGER', 'Odd', 4);";
  // Long enough that the run's load turns from seeks to keys after its
  // first rows: adds, edits of rows added before it and of a sample card,
  // and refused values on both sides of the turn.
  std::vector<std::vector<TypedValue>> long_file;
  for (int i = 0; i < 300; ++i) {
    const int card = i % 7 == 6 ? i - 5 : i;
    long_file.push_back({Text("FD"), Text("Card " + std::to_string(card)), Int32(i), Text("C"),
                         i % 40 == 9 ? Text("TOO LONG") : Null(), Currency(i * 100),
                         Boolean(i % 2 == 0)});
  }
  long_file[150] = edit_other_case;
  long_file[151] = refused_value;
  // A row breaking a rule (Foil is NOT NULL) amid streamed rows: the load
  // stops there, with every row before it stored.
  std::vector<std::vector<TypedValue>> broken_rule = long_file;
  broken_rule[100][6] = Null();
  // Adds, then edits of them keeping each number, then a run of edits
  // changing it row after row, long enough that a stream goes on writing
  // every field.
  std::vector<std::vector<TypedValue>> renumbered;
  for (int i = 0; i < 150; ++i) {
    renumbered.push_back({Text("FD"), Text("Card " + std::to_string(i % 50)),
                          Int32(i < 100 ? i % 50 : i), Text("U"), Null(), Currency(i),
                          Boolean(i % 3 == 0)});
  }
  renumbered[75][2] = Int32(1000);  // one changed amid those kept
  return {
      {"ALongFileTurnsFromSeeksToKeys", "", "Card", Cards(long_file), true, true},
      {"EditsKeepingAndChangingTheirNumber", "", "Card", Cards(renumbered), true},
      {"EditsKeepingAndChangingTheirNumberAsTheRunLoads", "", "Card", Cards(renumbered), true,
       true},
      {"ARowBreakingARuleStopsTheLoadThere", "", "Card", Cards(broken_rule), true},
      {"ADamagedValueAmidStreamedRowsStopsTheLoadThere", "", "Card",
       [&] {
         // An unknown type code where the next row's first key begins.
         DataFile file = Cards(std::vector(long_file.begin(), long_file.begin() + 120));
         file.Raw(std::string("\xff\x7f", 2));
         file.Row(add);
         return file;
       }(),
       true},
      {"AStreamEndsAtARefusedValueAndGoesOn", "", "Card",
       Cards({add, edit_other_case, add, refused_value, refused_value, edit_other_case, add}),
       true},
      {"AddsEditsAndDropsRefusedValues", "", "Card",
       Cards({add, edit_other_case, refused_value, add}), true},
      {"AKeyTwiceEditsWhatTheFirstAdded", "", "Card",
       Cards({add,
              {Text("fd"), Text("new card"), Int32(9), Text("U"), Text("1/1"), Currency(1),
               Boolean(false)}}),
       true},
      {"ANullKeyStopsAfterTheRowsBefore", "", "Card", Cards({add, null_key, edit_other_case}),
       true},
      {"AKeyTooLongStopsTheLoad", "", "Card", Cards({add, long_key}), true},
      {"ALongKeyAnotherProgramStoredIsEdited", other_program_key, "Card",
       Cards({{Text("LONGER"), Text("odd"), Int32(5), Text("C"), Null(), Null(), Boolean(true)}}),
       true},
      {"OnlyKeysAddsAndLeavesRecords", "", "Card",
       Cards({{Text("FD"), Text("Bare")}, {Text("MI"), Text("Solemn Simulacrum")}},
             {"Series", "Title"}),
       true},
      {"ARowCutShortSetsWhatItHas", "", "Card",
       Cards({add, {Text("MI"), Text("Solemn Simulacrum"), Int32(99)}}), true},
      {"ADataColumnNamingAKeyMovesTheRecord", "", "Card",
       Cards({{Text("MI"), Text("Solemn Simulacrum"), Text("Renamed")}},
             {"Series", "Title", "Title"}),
       true, false, false},  // the loader itself keeps to the seek here
      {"ABeforeInsertTriggerFiresForEveryRow",
       "CREATE TABLE Log (what TEXT); CREATE TRIGGER logged BEFORE INSERT ON Card "
       "BEGIN INSERT INTO Log VALUES (NEW.Title); END;",
       "Card", Cards({add, edit_other_case}), false},
      {"AnotherUniqueIndex", "CREATE UNIQUE INDEX OneNumber ON Card (EncNbr);", "Card",
       Cards({add,
              edit_other_case,
              {Text("MI"), Text("Solemn Simulacrum"), Int32(39501), Text("R"), Null(), Null(),
               Boolean(true)}}),
       false},
      {"ANotNullFieldWithoutDefault",
       "DROP TABLE Creature; CREATE TABLE Creature (Title TEXT(100) COLLATE NOCASE NOT NULL "
       "PRIMARY KEY, CreatureType TEXT(5) NOT NULL, Power BYTE); "
       "INSERT INTO Creature VALUES ('Imp', 'Imp', 1);",
       "Creature",
       [] {
         DataFile file;
         file.Columns({"Title", "CreatureType", "Power"});
         file.Row({Text("imp"), Text("far too long"), Byte(2)});
         return file;
       }(),
       false},
      {"ACheckConstraintOnADefault",
       "DROP TABLE Spell; CREATE TABLE Spell (Title TEXT(100) COLLATE NOCASE PRIMARY KEY, "
       "SpellType TEXT(30) DEFAULT 'none' CHECK (SpellType <> 'none'), CastingCost TEXT(20)); "
       "INSERT INTO Spell VALUES ('Skullclamp', 'Artifact', '1');",
       "Spell",
       [] {
         DataFile file;
         file.Columns({"Title", "CastingCost"});
         file.Row({Text("skullclamp"), Text("2")});
         return file;
       }(),
       false},
      {"ANotNullFieldWhoseDefaultGivesNull",
       "DROP TABLE Spell; CREATE TABLE Spell (Title TEXT(100) COLLATE NOCASE PRIMARY KEY, "
       "SpellType TEXT(30) NOT NULL DEFAULT (nullif(1, 1)), CastingCost TEXT(20)); "
       "INSERT INTO Spell VALUES ('Skullclamp', 'Artifact', '1');",
       "Spell",
       [] {
         DataFile file;
         file.Columns({"Title", "CastingCost"});
         file.Row({Text("skullclamp"), Text("2")});
         return file;
       }(),
       false},
      {"AStrictTableWithADefaultOfAnotherType",
       "DROP TABLE Spell; CREATE TABLE Spell (Title TEXT COLLATE NOCASE PRIMARY KEY, "
       "SpellType INTEGER DEFAULT 'none', CastingCost TEXT) STRICT; "
       "INSERT INTO Spell VALUES ('Skullclamp', 1, '1');",
       "Spell",
       [] {
         DataFile file;
         file.Columns({"Title", "CastingCost"});
         file.Row({Text("skullclamp"), Text("2")});
         return file;
       }(),
       false},
      {"AKeyComparedOtherwiseThanItsField",
       "DROP TABLE Spell; CREATE TABLE Spell (Title TEXT(100) NOT NULL, SpellType TEXT(30), "
       "CastingCost TEXT(20), PRIMARY KEY (Title COLLATE NOCASE)); "
       "INSERT INTO Spell VALUES ('Skullclamp', 'Artifact', '1');",
       "Spell",
       [] {
         DataFile file;
         file.Columns({"Title", "CastingCost"});
         file.Row({Text("SKULLCLAMP"), Text("2")});
         file.Row({Text("Fist of Suns"), Text("3")});
         return file;
       }(),
       true},
      {"AnOptionalTableRefusingALongKey",
       "DROP TABLE Goal; CREATE TABLE Goal (GoalID TEXT(3) PRIMARY KEY, Description TEXT(100));",
       "Goal",
       [] {
         DataFile file;
         file.Columns({"GoalID", "Description"});
         file.Row({Text("G1"), Text("First")});
         file.Row({Text("G1234"), Text("Too long")});
         return file;
       }(),
       true},
  };
}

struct Ending {
  std::optional<LoadResult> result;
  std::optional<std::pair<ErrorSource, int>> error;
  bool operator==(const Ending&) const = default;
};

class StoreByKeyTest : public ::testing::TestWithParam<StoreCase> {
 protected:
  // Loads the case's file into a fresh copy of the sample collection, with
  // `seek_only` adding the trigger that rules the one statement out, and
  // `streamed` whether rows stored by key may be streamed.
  Ending Load(bool seek_only, bool streamed, std::string& records, bool& by_key) {
    Sandbox sandbox;
    const StoreCase& c = GetParam();
    const std::string path = sandbox.folder.Join("Quillark.mdb");
    CreateSampleDatabase(path);
    std::string schema = c.schema;
    if (seek_only) {
      schema += std::string(" CREATE TRIGGER seek_only AFTER DELETE ON ") + c.table +
                " BEGIN SELECT 1; END;";
    }
    if (!schema.empty()) ExecSql(path, schema);
    sandbox.folder.WriteFile(std::string("FD") + c.table + ".dat", c.file.bytes());
    Ending ending;
    {
      Database database = DBEngine::Get().OpenDatabase(path);
      {
        Recordset probe = database.OpenRecordset(c.table);
        probe.SetIndex("PrimaryKey");
        std::vector<Field> keys;
        for (int k = 0; k < FindTableKind(c.table)->key_count; ++k) {
          keys.push_back(probe.Fields(FindTableKind(c.table)->key_fields[k]));
        }
        by_key = probe.CanAddOrEdit(keys);
      }
      LoadOptions options;
      if (!c.as_the_run_loads) options.rows_worth_storing_by_key = 0;
      options.rows_worth_streaming = streamed ? 1 : 0;
      try {
        ending.result = LoadTableFile(database, c.table, "FD", sandbox.shell, options);
      } catch (const Error& error) {
        ending.error = {error.source(), error.number()};
      }
      database.Close();
    }
    records = RecordsOf(path, c.table);
    return ending;
  }
};

TEST_P(StoreByKeyTest, StoresWhatTheSeekStores) {
  ASSERT_TRUE(kTracing);
  std::string streamed_records, plain_records, seek_records;
  bool streamed_by_key = false, plain_by_key = false, seek_by_key = true;
  streamed_statements = 0;
  const Ending streamed = Load(false, true, streamed_records, streamed_by_key);
  const int chunks = std::exchange(streamed_statements, 0);
  const Ending plain = Load(false, false, plain_records, plain_by_key);
  const Ending seek = Load(true, true, seek_records, seek_by_key);
  EXPECT_EQ(plain_by_key, GetParam().by_key);
  EXPECT_EQ(chunks > 0, GetParam().by_key && GetParam().streams)
      << chunks << " streaming statements";
  EXPECT_EQ(streamed_statements, 0);
  EXPECT_FALSE(seek_by_key);
  EXPECT_EQ(plain, seek);
  EXPECT_EQ(plain_records, seek_records);
  EXPECT_EQ(streamed, seek);
  EXPECT_EQ(streamed_records, seek_records);
}

INSTANTIATE_TEST_SUITE_P(Cases, StoreByKeyTest, ::testing::ValuesIn(Cases()),
                         [](const auto& c) { return CaseName(c.param.label); });

}  // namespace
}  // namespace quillark
