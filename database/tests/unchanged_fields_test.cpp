// An edit leaves out an indexed field given the value it already holds.
//
// Which fields may be left out is read from the schema (a table of
// schemas), and what an edit stores with them left out is held to what it
// stores writing every field set: each case edits two copies of the same
// database, one of which carries a trigger that never fires (so every
// field set is written there). Both must hold the same records and end the
// same way; and where every field set already held its value, the plain
// copy's file must not change at all, while the other's does, so that the
// comparison is never between two full writes by accident.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "database/database.h"
#include "database/internal/connection.h"
#include "database/internal/cursor.h"
#include "database/internal/schema.h"
#include "database/streamed_upsert.h"
#include "testing/test_support.h"

namespace quillark {
namespace {

using namespace quillark::testing;
using V = TypedValue;

struct KeptCase {
  const char* label;
  std::string schema;  // run on the sample collection first
  const char* table;
  std::vector<std::string> fields;  // the fields an edit may leave out
};

std::vector<KeptCase> KeptCases() {
  return {
      {"TheSampleCardIndexesItsKeyAndNumber", "", "Card", {"Series", "Title", "EncNbr"}},
      {"APartialIndexCountsItsKeys",
       "CREATE INDEX ByArtist ON Card (Artist) WHERE Foil;",
       "Card",
       {"Series", "Title", "EncNbr", "Artist"}},
      {"AnyTriggerRulesItOut",
       "CREATE TABLE Log (what TEXT); CREATE TRIGGER renumbered AFTER UPDATE OF EncNbr ON Card "
       "BEGIN INSERT INTO Log VALUES (NEW.Title); END;",
       "Card",
       {}},
      {"ACheckConstraintRulesItOut",
       "CREATE TABLE Checked (Code TEXT PRIMARY KEY, Number LONG CHECK (Number > 0));"
       "CREATE INDEX CheckedNumber ON Checked (Number);",
       "Checked",
       {}},
      {"AGeneratedFieldRulesItOut",
       "CREATE TABLE Made (Code TEXT PRIMARY KEY, Number LONG, Twice LONG AS (Number * 2));"
       "CREATE INDEX MadeNumber ON Made (Number);",
       "Made",
       {}},
      {"AnExpressionIndexRulesItOut",
       "CREATE INDEX LowerArtist ON Card (lower(Artist));",
       "Card",
       {}},
      {"TheRowidFieldIsNeverLeftOut",
       "CREATE TABLE Numbered (ID INTEGER PRIMARY KEY, Name TEXT); "
       "CREATE UNIQUE INDEX NumberedName ON Numbered (Name, ID);",
       "Numbered",
       {"Name"}},
      {"NoIndexNoFields", "CREATE TABLE Plain (Name TEXT, Other TEXT);", "Plain", {}},
  };
}

class KeptFieldsTest : public ::testing::TestWithParam<KeptCase> {};

TEST_P(KeptFieldsTest, AreTheIndexedFieldsWhereLeavingThemOutIsExact) {
  const KeptCase& c = GetParam();
  TempFolder folder;
  const std::string path = folder.Join("Quillark.mdb");
  CreateSampleDatabase(path);
  if (!c.schema.empty()) ExecSql(path, c.schema);
  const auto connection = engine_detail::OpenConnection(path);
  const engine_detail::TableInfo table = engine_detail::ReadTable(*connection, c.table);
  std::vector<std::string> names;
  for (const int field : engine_detail::IndexedFieldsKeptWhenUnchanged(*connection, table)) {
    names.push_back(table.columns.at(static_cast<size_t>(field)).name);
  }
  EXPECT_EQ(names, c.fields);
}

INSTANTIATE_TEST_SUITE_P(Cases, KeptFieldsTest, ::testing::ValuesIn(KeptCases()),
                         [](const auto& c) { return CaseName(c.param.label); });

struct EditCase {
  const char* label;
  std::string before;                          // SQL run on the sample collection first
  std::vector<std::pair<const char*, V>> set;  // on Onslaught's Ironfist Crusher
  bool writes_nothing;                         // every field set already holds its value
  // Another program deletes the record between the seek and the update.
  bool deleted_meanwhile = false;
  // Or runs this statement there.
  const char* changed_meanwhile = nullptr;
};

std::vector<EditCase> EditCases() {
  const std::string artist_index = "CREATE INDEX ByArtist ON Card (Artist COLLATE NOCASE);";
  return {
      {"TheSameNumberWritesNothing", "", {{"EncNbr", V::Int32(38043)}}, true},
      {"AnotherNumberIsWritten", "", {{"EncNbr", V::Int32(38044)}}, false},
      {"TheSameNumberBesideAChangeKeepsTheChange",
       "",
       {{"EncNbr", V::Int32(38043)}, {"Quantity", V::Int16(9)}},
       false},
      {"AnotherNumberBesideAChangeIsWritten",
       "",
       {{"EncNbr", V::Int32(38044)}, {"Quantity", V::Int16(9)}},
       false},
      {"ATextBesideAChangeIsNotTheSameNumber",
       "UPDATE Card SET EncNbr = 'x' WHERE Title = 'Ironfist Crusher';",
       {{"EncNbr", V::Int32(38043)}, {"Quantity", V::Int16(9)}},
       false},
      {"NullForNullWritesNothing",
       "UPDATE Card SET EncNbr = NULL WHERE Title = 'Ironfist Crusher';",
       {{"EncNbr", V::Null()}},
       true},
      {"ANumberForNullIsWritten",
       "UPDATE Card SET EncNbr = NULL WHERE Title = 'Ironfist Crusher';",
       {{"EncNbr", V::Int32(7)}},
       false},
      {"TheSameNumberBesideAnotherIndexedChangeIsWritten",
       artist_index,
       {{"EncNbr", V::Int32(38043)}, {"Artist", V::Text("Someone Else")}},
       false},
      {"TheSameTextWritesNothing", artist_index, {{"Artist", V::Text("Iain McCaig")}}, true},
      {"TextInAnotherCaseIsWritten", artist_index, {{"Artist", V::Text("IAIN MCCAIG")}}, false},
      {"ABlobIsNotTheSameText",
       artist_index + "UPDATE Card SET Artist = CAST('Iain McCaig' AS BLOB) "
                      "WHERE Title = 'Ironfist Crusher';",
       {{"Artist", V::Text("Iain McCaig")}},
       false},
      {"ATextIsNotTheSameNumber",
       "UPDATE Card SET EncNbr = 'x' WHERE Title = 'Ironfist Crusher';",
       {{"EncNbr", V::Int32(38043)}},
       false},
      {"TheSameAmountWritesNothing",
       "CREATE INDEX ByPrice ON Card (Price); "
       "UPDATE Card SET Price = 0.25 WHERE Title = 'Ironfist Crusher';",
       {{"Price", V::FromCurrency(2500)}},
       true},
      {"TheSameKeyWritesNothing", "", {{"Title", V::Text("Ironfist Crusher")}}, true},
      {"TheSameKeyAndNumberWriteNothing",
       "",
       {{"Title", V::Text("Ironfist Crusher")}, {"EncNbr", V::Int32(38043)}},
       true},
      {"TheKeyInAnotherCaseBesideTheSameNumberIsWritten",
       "",
       {{"Title", V::Text("IRONFIST CRUSHER")}, {"EncNbr", V::Int32(38043)}},
       false},
      {"ARecordDeletedMeanwhileStillFails", "", {{"EncNbr", V::Int32(38043)}}, false, true},
      {"ANumberChangedMeanwhileIsWritten",
       "",
       {{"EncNbr", V::Int32(38043)}},
       false,
       false,
       "UPDATE Card SET EncNbr = 1 WHERE Title = 'Ironfist Crusher'"},
  };
}

struct Ending {
  std::optional<std::pair<ErrorSource, int>> error;
  std::string records;  // every Card record, rowid first, each value quoted
  bool file_changed = false;
};

// One row for a stream.
struct OneRow : RowSource {
  explicit OneRow(std::vector<V> row_values) : values(std::move(row_values)) {}
  Read Next(std::vector<V>& row) override {
    if (given) return Read::kEnd;
    given = true;
    row = values;
    return Read::kRow;
  }
  void Taken() override { taken = true; }
  std::vector<V> values;
  bool given = false;
  bool taken = false;
};

class LeaveOutTest : public ::testing::TestWithParam<EditCase> {
 protected:
  enum class Way {
    kPlain,
    kEveryField,  // with the trigger that rules leaving fields out
    kStreamed,    // by key through a row stream, which writes every field set
  };

  // Edits a fresh copy of the sample collection the `way` given; with
  // `learnt`, the cursor knows the fields it may leave out before the
  // edit's seek, which then reads them from the record it finds.
  static Ending Edit(Way way, bool learnt = false) {
    const bool write_every_field = way == Way::kEveryField;
    const EditCase& c = GetParam();
    TempFolder folder;
    const std::string path = folder.Join("Quillark.mdb");
    CreateSampleDatabase(path);
    std::string before = c.before;
    if (write_every_field)
      before += " CREATE TRIGGER never AFTER DELETE ON Card BEGIN SELECT 1; END;";
    if (!before.empty()) ExecSql(path, before);
    Ending ending;
    std::string bytes;
    {
      Database database = DBEngine::Get().OpenDatabase(path);
      Recordset card = database.OpenRecordset("Card");
      card.SetIndex("PrimaryKey");
      // A cursor leaves fields out only after its first edits, and reads
      // which it may leave out at the edit after them: these write a field
      // no index holds, and are committed before the file is read.
      for (int i = 0; i < DatabaseOptions{}.edits_before_leaving_out + (learnt ? 1 : 0); ++i) {
        card.Seek("=", {V::Text("ON"), V::Text("Ironfist Crusher")});
        card.Edit();
        card.Fields("Quantity").SetValue(V::Int16(3));
        card.Update();
      }
      database.Commit();
      bytes = folder.ReadFile("Quillark.mdb");
      card.Seek("=", {V::Text("ON"), V::Text("Ironfist Crusher")});
      if (c.deleted_meanwhile)
        database.Execute("DELETE FROM Card WHERE Title = 'Ironfist Crusher'");
      if (c.changed_meanwhile) database.Execute(c.changed_meanwhile);
      try {
        if (way == Way::kStreamed) {
          std::vector<int> positions = {card.Fields("Series").position(),
                                        card.Fields("Title").position()};
          std::vector<V> values = {V::Text("ON"), V::Text("Ironfist Crusher")};
          for (const auto& [field, value] : c.set) {
            positions.push_back(card.Fields(field).position());
            values.push_back(value);
          }
          EXPECT_TRUE(RowStream::CanStream(card, positions));
          RowStream stream(card, positions);
          OneRow row(values);
          EXPECT_EQ(stream.Store(row), RowStream::Stop::kEnd);
          EXPECT_TRUE(row.taken);
        } else {
          card.Edit();
          for (const auto& [field, value] : c.set) card.Fields(field).SetValue(value);
          card.Update();
        }
      } catch (const Error& error) {
        ending.error = {error.source(), error.number()};
      }
      database.Close();
    }
    ending.records = RecordsOf(path, "Card");
    ending.file_changed = folder.ReadFile("Quillark.mdb") != bytes;
    return ending;
  }
};

TEST_P(LeaveOutTest, StoresWhatWritingEveryFieldStores) {
  const Ending every_field = Edit(Way::kEveryField);
  EXPECT_TRUE(every_field.file_changed);
  for (const bool learnt : {false, true}) {
    SCOPED_TRACE(learnt ? "the fields read by the seek" : "the fields read by the update");
    const Ending plain = Edit(Way::kPlain, learnt);
    EXPECT_EQ(plain.error, every_field.error);
    EXPECT_EQ(plain.records, every_field.records);
    EXPECT_EQ(plain.file_changed, !GetParam().writes_nothing);
    if (GetParam().deleted_meanwhile) {
      ASSERT_TRUE(plain.error.has_value());
      EXPECT_EQ(plain.error->second, error_number::kNoCurrentRecord);
    } else {
      EXPECT_FALSE(plain.error.has_value());
    }
  }
}

// A streamed edit leaves out the same fields: it stores the same, and
// leaves the file as it was where the edit does.
TEST_P(LeaveOutTest, StoresWhatStreamingTheRowStores) {
  // By key, a record deleted meanwhile is added again: not an edit.
  if (GetParam().deleted_meanwhile) GTEST_SKIP() << "an add by key";
  // A stream sets the key itself, once.
  for (const auto& [field, value] : GetParam().set) {
    if (std::string(field) == "Title") GTEST_SKIP() << "a key field set";
  }
  const Ending plain = Edit(Way::kPlain);
  const Ending streamed = Edit(Way::kStreamed);
  EXPECT_EQ(plain.error, streamed.error);
  EXPECT_EQ(plain.records, streamed.records);
  EXPECT_EQ(plain.file_changed, streamed.file_changed);
}

INSTANTIATE_TEST_SUITE_P(Cases, LeaveOutTest, ::testing::ValuesIn(EditCases()),
                         [](const auto& c) { return CaseName(c.param.label); });

}  // namespace
}  // namespace quillark
