// The engine operations on real SQLite files: opening, names, indexes and
// seeks, adding and editing records, statements in the home dialect, and
// when stored records become durable.
#include "database/database.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "base/error.h"
#include "testing/test_support.h"

namespace quillark {
namespace {

using testing::CreateSampleDatabase;
using testing::ExecSql;
using testing::QueryValue;
using testing::TempFolder;
using V = TypedValue;
namespace en = error_number;

// The error number that `action` throws, or 0 when it throws nothing.
int ThrownNumber(const std::function<void()>& action) {
  try {
    // Only `Error` is caught, so an exception of another type leaves the helper and fails the
    // test. The number alone doesn't tell whether SQLite or the engine's own checks refused;
    // `FailuresSayWhoseNumberTheyCarry` covers that.
    action();
  } catch (const Error& error) {
    return error.number();
  }
  return 0;
}

// ---- Opening ----

struct OpenFailure {
  // It becomes the last part of the test's name, so GoogleTest needs it unique in the table and
  // made of letters, digits and underscores.
  const char* label;
  // Puts whatever should stand at `path` in place before the open is tried. `path` is always
  // `Quillark.mdb` inside the folder, which is why some entries use that name directly and others
  // use `path`.
  std::function<void(const TempFolder&, const std::string& path)> lay_out;
  int number;
};

// The cases differ in what stands at the path: nothing, something other than a regular file, or a
// regular file with the wrong content. SQLite by itself takes an empty file for a new empty
// database, so `EmptyFile` expects the engine's own number, while `NotADatabase` expects SQLite's.
const OpenFailure kOpenFailures[] = {
    {"NoFile", [](const TempFolder&, const std::string&) {}, en::kCantOpenDatabase},
    {"Folder", [](const TempFolder& f, const std::string&) { f.MakeFolder("Quillark.mdb"); },
     en::kCantOpenDatabase},
    {"LinkToFolder",
     [](const TempFolder& f, const std::string& path) {
       f.MakeFolder("Graphics");
       // A failed `ASSERT_EQ` returns from this lambda only, not from the test that called it; it
       // also needs the lambda to return nothing.
       ASSERT_EQ(::symlink(f.Join("Graphics").c_str(), path.c_str()), 0);
     },
     en::kCantOpenDatabase},
    {"Fifo", [](const TempFolder&, const std::string& path) { ::mkfifo(path.c_str(), 0644); },
     en::kCantOpenDatabase},
    {"EmptyFile", [](const TempFolder& f, const std::string&) { f.WriteFile("Quillark.mdb", ""); },
     en::kBadFileFormat},
    {"NotADatabase",
     [](const TempFolder& f, const std::string&) {
       // The file is long enough to hold a database header, but its bytes are not one, so SQLite
       // itself refuses it with `SQLITE_NOTADB`.
       f.WriteFile("Quillark.mdb", std::string(4096, 'x'));
     },
     SQLITE_NOTADB},
};

class OpenFailureTest : public ::testing::TestWithParam<OpenFailure> {};

// Each case is laid out, looked at, opened and looked at again: besides the error number, the open
// must neither create the missing file nor remove what stood there.
TEST_P(OpenFailureTest, RefusesWithoutCreatingAnything) {
  TempFolder folder;
  const std::string path = folder.Join("Quillark.mdb");
  GetParam().lay_out(folder, path);
  struct stat before {};
  // `lstat` looks at the link itself rather than its target, so a link counts as existing whatever
  // it leads to. `before` is there only because the call needs somewhere to write.
  const bool existed = ::lstat(path.c_str(), &before) == 0;

  EXPECT_EQ(ThrownNumber([&] { DBEngine::Get().OpenDatabase(path); }), GetParam().number);

  EXPECT_EQ(folder.Exists("Quillark.mdb"), existed);
  // SQLite names its rollback journal after the database with `-journal` added, so a refused open
  // must not leave one beside the path.
  EXPECT_FALSE(folder.Exists("Quillark.mdb-journal"));
}

// The label completes each name, as in
// `Table/OpenFailureTest.RefusesWithoutCreatingAnything/NoFile`, so a single case can be run by
// filter.
INSTANTIATE_TEST_SUITE_P(Table, OpenFailureTest, ::testing::ValuesIn(kOpenFailures),
                         [](const auto& row) { return std::string(row.param.label); });

TEST(OpenTest, OpensThroughALink) {
  TempFolder folder;
  CreateSampleDatabase(folder.Join("real.db"));
  // The counterpart of the `LinkToFolder` case: a link is judged by what it leads to, and one that
  // leads to a database file opens like the file.
  ASSERT_EQ(::symlink(folder.Join("real.db").c_str(), folder.Join("Quillark.mdb").c_str()), 0);
  Database database = DBEngine::Get().OpenDatabase(folder.Join("Quillark.mdb"));
  EXPECT_TRUE(database.is_open());
}

// Root writes to any file, so the read-only case runs in a child that
// gives up root first; it exits 0 when the open was refused as expected.
TEST(OpenTest, RefusesAFileItCanOnlyRead) {
  TempFolder folder;
  const std::string path = folder.Join("Quillark.mdb");
  CreateSampleDatabase(path);
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  // The child may run as another user, who needs search permission on the folder to reach the file
  // at all. Without it the open would fail for the wrong reason.
  ASSERT_EQ(::chmod(folder.path().c_str(), 0755), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The group goes first, because a process that has given up root may no longer change its
    // group. A child that isn't root is already bound by the file's mode and skips this step.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
    try {
      DBEngine::Get().OpenDatabase(path);
    } catch (const Error& error) {
      // `kCantOpenDatabase` also stands for a missing file or a folder, as the table above shows,
      // so the description is checked too. The child leaves through `_exit`, which runs no
      // destructors or exit handlers of the copied test process.
      const bool read_only = error.number() == en::kCantOpenDatabase &&
                             error.description().find("can only be read") != std::string::npos;
      ::_exit(read_only ? 0 : 3);
    }
    ::_exit(1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // A child ended by a signal has no exit status to read, so this must hold before `WEXITSTATUS`
  // means anything.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: opened, 2: could not drop root, 3: other error";
}

TEST(OpenTest, RefusesADatabaseAnotherProgramIsWriting) {
  TempFolder folder;
  const std::string path = folder.Join("Quillark.mdb");
  CreateSampleDatabase(path);
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
  // `BEGIN IMMEDIATE` takes SQLite's write lock at once, without changing a row, and holds it
  // until the `ROLLBACK` below. The open needs that same lock, so it has to fail.
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);

  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(ThrownNumber([&] { DBEngine::Get().OpenDatabase(path); }), en::kDatabaseLocked);
  // The open may wait a while for the lock but must give up. Ten seconds is the test's ceiling,
  // not the length of the wait.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));

  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  // With the lock let go, the same path opens, so the refusal came from the lock and not from the
  // file.
  EXPECT_TRUE(DBEngine::Get().OpenDatabase(path).is_open());
}

// ---- The sample database ----

class SampleTest : public ::testing::Test {
 protected:
  // The file has to exist before it is opened, since opening never creates one. Each test gets its
  // own folder and a fresh sample, so changes don't carry over from one test to the next.
  SampleTest() {
    CreateSampleDatabase(path_);
    database_ = DBEngine::Get().OpenDatabase(path_);
  }

  // Another program's view: what is committed.
  std::string Cell(const std::string& sql) const { return QueryValue(path_, sql); }
  // Another program's change: the database under test holds the write lock
  // from its opening, so it commits first to let the change through.
  void Sql(const std::string& sql) {
    // The commit also makes durable whatever the test has stored so far, so a later `Rollback`
    // can't undo it. The check lets the helper be used after the database was closed or destroyed.
    if (database_ && database_->is_open()) database_->Commit();
    ExecSql(path_, sql);
  }

  Database& db() { return *database_; }

  // Adds and stores a goal with only its key set, on `goal`.
  static void StoreGoal(Recordset& goal, int32_t id) {
    goal.AddNew();
    goal.Fields("GoalID").SetValue(V::Int32(id));
    goal.Update();
  }

  // The Card cursor on its PrimaryKey, standing on (series, title).
  Recordset CardAt(const std::string& series, const std::string& title) {
    Recordset card = db().OpenRecordset("Card");
    card.SetIndex("PrimaryKey");
    // The index must be chosen before the seek. A seek that finds nothing isn't reported here; the
    // caller has to look at `NoMatch` where that matters.
    card.Seek("=", {V::Text(series), V::Text(title)});
    return card;
  }

  // The order of these three members counts. `path_` is built from `folder_`, and since members
  // are destroyed in reverse, the database is closed before its folder goes. The database is
  // optional so that a test can destroy it early.
  TempFolder folder_;
  std::string path_ = folder_.Join("Quillark.mdb");
  std::optional<Database> database_;
};

TEST_F(SampleTest, MatchesTableAndFieldNamesIgnoringCase) {
  Recordset card = db().OpenRecordset("cARD");
  EXPECT_EQ(card.Fields("encnbr").name(), "EncNbr");
  EXPECT_EQ(card.FieldCount(), 13);
  EXPECT_EQ(ThrownNumber([&] { db().OpenRecordset("Cards"); }), en::kObjectNotFound);
  EXPECT_EQ(ThrownNumber([&] { card.Fields("EncNumber"); }), en::kItemNotFound);
}

TEST_F(SampleTest, NumbersSelectFieldsByDeclaredPosition) {
  Recordset card = db().OpenRecordset("Card");
  // Positions start at 0, so the 13 fields of Card run from 0 to 12 and 13 is just past the end.
  // Any integer type will do, but 1.5 is refused rather than rounded, and Null picks no field.
  EXPECT_EQ(card.Fields(V::Int16(0)).name(), "Series");
  EXPECT_EQ(card.Fields(V::Int32(2)).name(), "EncNbr");
  EXPECT_EQ(card.Fields(V::Byte(12)).name(), "Quantity");
  EXPECT_EQ(ThrownNumber([&] { card.Fields(V::Int32(13)); }), en::kItemNotFound);
  EXPECT_EQ(ThrownNumber([&] { card.Fields(V::Int32(-1)); }), en::kItemNotFound);
  EXPECT_EQ(ThrownNumber([&] { card.Fields(V::Double(1.5)); }), en::kItemNotFound);
  EXPECT_EQ(ThrownNumber([&] { card.Fields(V::Null()); }), en::kItemNotFound);
}

TEST_F(SampleTest, PrimaryKeySeeksBothKeyFieldsIgnoringCase) {
  Recordset card = CardAt("on", "IRONFIST crusher");
  ASSERT_FALSE(card.NoMatch());
  EXPECT_EQ(card.Fields("EncNbr").Value(), V::Int32(38043));
  // The value comes back as the table holds it, not as the seek spelled it.
  EXPECT_EQ(card.Fields("Title").Value(), V::Text("Ironfist Crusher"));

  // One letter more than the stored title, so nothing matches. A failed seek also leaves the
  // cursor on no record: reading a field then throws instead of giving the record found before.
  card.Seek("=", {V::Text("ON"), V::Text("Ironfist Crushers")});
  EXPECT_TRUE(card.NoMatch());
  EXPECT_EQ(ThrownNumber([&] { card.Fields("EncNbr").Value(); }), en::kNoCurrentRecord);
}

TEST_F(SampleTest, SeekLandsOnTheFirstOfEqualKeysInRowidOrder) {
  // The rowids are given out of order on purpose: 900 is inserted first, but 700 is the lowest, so
  // `First` is expected only if equal keys are ordered by rowid and not by insertion.
  Sql("INSERT INTO Card (rowid, Series, Title, EncNbr) VALUES"
      " (900, 'ZZ', 'Third', 5), (700, 'ZZ', 'First', 5), (800, 'ZZ', 'Second', 5);");
  Recordset card = db().OpenRecordset("Card");
  card.SetIndex("EncNbr");
  card.Seek("=", {V::Int32(5)});
  EXPECT_EQ(card.Fields("Title").Value(), V::Text("First"));

  // A leading part of the primary key finds the first record with it.
  card.SetIndex("PrimaryKey");
  // With one of the two key values given, the records for `ZZ` are ordered by title, and `First`
  // comes before `Second` and `Third`. The lower case still matches because Series ignores case.
  card.Seek("=", {V::Text("zz")});
  EXPECT_EQ(card.Fields("Title").Value(), V::Text("First"));
}

TEST_F(SampleTest, SeekFollowsTheIndexCollation) {
  // The two indexes compare differently: the key column declares no collation and so compares
  // bytes, while `ByMeaning` declares `NOCASE`. A seek must take its comparison from the index it
  // uses, not from one rule for all text.
  Sql("CREATE TABLE Word (Spelling TEXT(20) PRIMARY KEY, Meaning TEXT(20));"
      "CREATE INDEX ByMeaning ON Word (Meaning COLLATE NOCASE);"
      "INSERT INTO Word VALUES ('Cat', 'Animal');");
  Recordset word = db().OpenRecordset("Word");
  word.SetIndex("PrimaryKey");  // binary, as the column is declared
  word.Seek("=", {V::Text("cat")});
  EXPECT_TRUE(word.NoMatch());
  word.Seek("=", {V::Text("Cat")});
  EXPECT_FALSE(word.NoMatch());
  word.SetIndex("bymeaning");
  word.Seek("=", {V::Text("ANIMAL")});
  EXPECT_FALSE(word.NoMatch());
}

TEST_F(SampleTest, SettingAMissingIndexFailsAndKeepsTheCurrentOne) {
  Recordset card = db().OpenRecordset("Card");
  card.SetIndex("EncNbr");
  EXPECT_EQ(ThrownNumber([&] { card.SetIndex("Rarity"); }), en::kNotAnIndex);
  // A seek with a single number fits the EncNbr index, so finding a record shows that the refused
  // `SetIndex` left that index in place.
  card.Seek("=", {V::Int32(38000)});
  EXPECT_FALSE(card.NoMatch());

  Sql("CREATE TABLE Loose (Name TEXT(10));");
  Recordset loose = db().OpenRecordset("Loose");
  // A table declared without a primary key has no index under that name. The seek after it fails
  // with the same number because no index was ever chosen on this cursor.
  EXPECT_EQ(ThrownNumber([&] { loose.SetIndex("PrimaryKey"); }), en::kNotAnIndex);
  EXPECT_EQ(ThrownNumber([&] { loose.Seek("=", {V::Text("x")}); }), en::kNotAnIndex);
}

TEST_F(SampleTest, SeekRefusesKeysThatDoNotFit) {
  Recordset card = db().OpenRecordset("Card");
  card.SetIndex("EncNbr");
  // Three kinds of misfit: text that isn't a number for a numeric field, two values for an index
  // of one field, and an operator other than `=`. Each throws, unlike a key that fits but isn't
  // there, which only sets `NoMatch`.
  EXPECT_EQ(ThrownNumber([&] { card.Seek("=", {V::Text("many")}); }), en::kConversion);
  EXPECT_EQ(ThrownNumber([&] { card.Seek("=", {V::Int32(1), V::Int32(2)}); }), en::kConversion);
  EXPECT_EQ(ThrownNumber([&] { card.Seek(">=", {V::Int32(1)}); }), en::kNotSupported);
  // A key longer than its field cannot be stored, so it just finds nothing.
  card.SetIndex("PrimaryKey");
  card.Seek("=", {V::Text("ONSLAUGHT"), V::Text("Ironfist Crusher")});
  EXPECT_TRUE(card.NoMatch());
}

TEST_F(SampleTest, EditNeedsACurrentRecord) {
  Recordset card = db().OpenRecordset("Card");
  // A newly opened cursor stands on no record, and neither does one whose seek failed, so `Edit`
  // is refused in both states.
  EXPECT_EQ(ThrownNumber([&] { card.Edit(); }), en::kNoCurrentRecord);
  card.SetIndex("EncNbr");
  card.Seek("=", {V::Int32(1)});
  ASSERT_TRUE(card.NoMatch());
  EXPECT_EQ(ThrownNumber([&] { card.Edit(); }), en::kNoCurrentRecord);
}

TEST_F(SampleTest, FieldsAreSetOnlyWhileAddingOrEditing) {
  Recordset card = CardAt("ON", "Ironfist Crusher");
  EXPECT_EQ(ThrownNumber([&] { card.Fields("Quantity").SetValue(V::Int16(1)); }),
            en::kUpdateWithoutEdit);
  EXPECT_EQ(ThrownNumber([&] { card.Update(); }), en::kUpdateWithoutEdit);
}

TEST_F(SampleTest, EditWritesOnlyTheFieldsThatWereSet) {
  Recordset card = CardAt("ON", "Ironfist Crusher");
  card.Edit();
  card.Fields("EncNbr").SetValue(V::Int32(38042));
  EXPECT_EQ(card.Fields("EncNbr").Value(), V::Int32(38042));  // the pending value
  card.Update();
  db().Commit();
  // Only EncNbr was set; the quantity of 3 and the artist must come through the update untouched.
  EXPECT_EQ(Cell("SELECT EncNbr || ' ' || Quantity || ' ' || Artist FROM Card"
                 " WHERE Title = 'Ironfist Crusher'"),
            "38042 3 Iain McCaig");
  EXPECT_EQ(card.Fields("EncNbr").Value(), V::Int32(38042));  // read from the table
}

TEST_F(SampleTest, ARefusedValueLeavesTheFieldAsItWas) {
  Recordset card = CardAt("ON", "Ironfist Crusher");
  card.Edit();
  card.Fields("Quantity").SetValue(V::Int16(7));
  // The refused text must not disturb the 7 already pending in Quantity, and the refused `UU`
  // leaves Rarity with its stored `U`. The edit stays open through both refusals, so `Update`
  // writes the 7 and the row reads `7U`.
  EXPECT_EQ(ThrownNumber([&] { card.Fields("Quantity").SetValue(V::Text("lots")); }),
            en::kConversion);
  EXPECT_EQ(ThrownNumber([&] { card.Fields("Rarity").SetValue(V::Text("UU")); }),
            en::kFieldTooSmall);
  card.Update();
  db().Commit();
  EXPECT_EQ(Cell("SELECT Quantity || Rarity FROM Card WHERE Title = 'Ironfist Crusher'"), "7U");
}

// A field's value is written over the last one it was given, in one change
// and from one record to the next, and only what the change set is stored.
TEST_F(SampleTest, EachRecordStoresOnlyWhatItsOwnChangeSet) {
  Recordset series = db().OpenRecordset("Series");
  series.AddNew();
  series.Fields("SeriesCD").SetValue(V::Text("AAA"));
  series.Fields("SeriesName").SetValue(V::Text("A name longer than a short string"));
  series.Fields("ReleaseDate").SetValue(V::FromDate(38000.5));
  // The later value replaces the earlier one within the same change. The text is stored as a date
  // with its time, `2004-01-20 00:00:00`, and nothing of the 38000.5 remains.
  series.Fields("ReleaseDate").SetValue(V::Text("2004-01-20"));
  series.Update();
  series.AddNew();
  V code = V::Text("BBB");
  series.Fields("SeriesCD").SetValue(std::move(code));
  V name = V::Text("Shorter name");
  series.Fields("SeriesName").SetValue(std::move(name));
  // 51 letters are too many for the field, so the pending `Shorter name` stays. This record never
  // sets ReleaseDate and must end up with Null there, not with the date of the record before.
  EXPECT_EQ(
      ThrownNumber([&] { series.Fields("SeriesName").SetValue(V::Text(std::string(51, 'x'))); }),
      en::kFieldTooSmall);
  series.Update();
  db().Commit();
  EXPECT_EQ(Cell("SELECT group_concat(line, ';') FROM (SELECT SeriesCD || '|' || SeriesName ||"
                 " '|' || ifnull(ReleaseDate, 'none') AS line FROM Series"
                 " WHERE SeriesCD IN ('AAA', 'BBB') ORDER BY SeriesCD)"),
            "AAA|A name longer than a short string|2004-01-20 00:00:00;BBB|Shorter name|none");
}

TEST_F(SampleTest, AddNewWritesOnlySetFieldsSoDefaultsApply) {
  Recordset goal = db().OpenRecordset("Goal");
  goal.AddNew();
  // While the record is pending, a field that was not set reads as Null. The table's default of 0
  // appears only once the record is stored, because `Update` leaves unset fields out.
  EXPECT_EQ(goal.Fields("SortOrder").Value(), V::Null());
  goal.Fields("GoalID").SetValue(V::Int16(7));
  goal.Fields("Description").SetValue(V::Text("Every rare"));
  goal.Update();
  db().Commit();
  EXPECT_EQ(Cell("SELECT Description || '|' || SortOrder || '|' || Achieved FROM Goal"
                 " WHERE GoalID = 7"),
            "Every rare|0|0");
}

TEST_F(SampleTest, StoringANewRecordKeepsThePreviousRecordCurrent) {
  Recordset card = CardAt("ON", "Ironfist Crusher");
  card.AddNew();
  card.Fields("Series").SetValue(V::Text("FD"));
  card.Fields("Title").SetValue(V::Text("Beacon of Tomorrows"));
  card.Update();
  // `Update` after `AddNew` doesn't move the cursor: 38043 belongs to the record it stood on
  // before. The new record has to be sought, as the next lines do.
  EXPECT_EQ(card.Fields("EncNbr").Value(), V::Int32(38043));
  card.SetIndex("PrimaryKey");
  card.Seek("=", {V::Text("FD"), V::Text("Beacon of Tomorrows")});
  EXPECT_FALSE(card.NoMatch());
  EXPECT_EQ(card.Fields("Quantity").Value(), V::Int16(0));
}

TEST_F(SampleTest, UpdateRefusedByARuleLeavesTheRecordPending) {
  Recordset card = db().OpenRecordset("Card");
  card.AddNew();
  card.Fields("Series").SetValue(V::Text("FD"));
  // A single pending record goes through three updates. The first lacks a title; the second, `on`
  // with `Ironfist Crusher`, collides with the stored `ON` because the key ignores case; the third
  // succeeds under `FD`. No second `AddNew` is needed, since a refusal keeps the values set so
  // far.
  EXPECT_EQ(ThrownNumber([&] { card.Update(); }), en::kNullKey);
  card.Fields("Title").SetValue(V::Text("Ironfist Crusher"));
  card.Fields("Series").SetValue(V::Text("on"));
  EXPECT_EQ(ThrownNumber([&] { card.Update(); }), SQLITE_CONSTRAINT_PRIMARYKEY);
  card.Fields("Series").SetValue(V::Text("FD"));
  card.Update();
  db().Commit();
  EXPECT_EQ(Cell("SELECT count(*) FROM Card WHERE Title = 'Ironfist Crusher'"), "2");
}

TEST_F(SampleTest, ASeekDropsAnUnstoredChange) {
  Recordset card = CardAt("ON", "Ironfist Crusher");
  card.Edit();
  card.Fields("Quantity").SetValue(V::Int16(9));
  // Even a seek to the very same record ends the edit, so the 9 is lost, `Update` has nothing to
  // store, and the field reads 3 again.
  card.Seek("=", {V::Text("ON"), V::Text("Ironfist Crusher")});
  EXPECT_EQ(ThrownNumber([&] { card.Update(); }), en::kUpdateWithoutEdit);
  EXPECT_EQ(card.Fields("Quantity").Value(), V::Int16(3));
}

TEST_F(SampleTest, ChangingTheRowidKeyKeepsTheRecordCurrent) {
  Sql("CREATE TABLE Numbered (Id INTEGER PRIMARY KEY, Name TEXT(10));"
      "INSERT INTO Numbered VALUES (1, 'one');");
  Recordset numbered = db().OpenRecordset("Numbered");
  numbered.SetIndex("PrimaryKey");
  numbered.Seek("=", {V::Int32(1)});
  numbered.Edit();
  // An `INTEGER PRIMARY KEY` is SQLite's rowid itself, so this update moves the record from rowid
  // 1 to rowid 5. The cursor must follow it, or the read and the second edit below would look for
  // a row that no longer exists.
  numbered.Fields("Id").SetValue(V::Int32(5));
  numbered.Update();
  EXPECT_EQ(numbered.Fields("Id").Value(), V::Int32(5));
  numbered.Edit();
  numbered.Fields("Name").SetValue(V::Text("five"));
  numbered.Update();
  db().Commit();
  EXPECT_EQ(Cell("SELECT Id || Name FROM Numbered"), "5five");
}

TEST_F(SampleTest, EditingARecordThatWasDeletedMeanwhileFails) {
  Recordset card = CardAt("ON", "Ironfist Crusher");
  db().Execute(R"(DELETE FROM Card WHERE Title = "Ironfist Crusher")");
  EXPECT_EQ(ThrownNumber([&] { card.Fields("EncNbr").Value(); }), en::kNoCurrentRecord);
  // `Edit` doesn't notice that the row is gone; `Update` does, and reports it instead of quietly
  // changing nothing or adding the record again.
  card.Edit();
  card.Fields("Quantity").SetValue(V::Int16(1));
  EXPECT_EQ(ThrownNumber([&] { card.Update(); }), en::kNoCurrentRecord);
  db().Commit();
  EXPECT_EQ(Cell("SELECT count(*) FROM Card WHERE Title = 'Ironfist Crusher'"), "0");
}

TEST_F(SampleTest, RefusesTablesItCannotKeepACursorOn) {
  // A `WITHOUT ROWID` table has no rowid for a cursor to hold on to, so it is refused as
  // unsupported. A view isn't a table at all and is reported as not found.
  Sql("CREATE TABLE Keyed (k TEXT PRIMARY KEY, v TEXT) WITHOUT ROWID;"
      "CREATE VIEW Owned AS SELECT * FROM Card WHERE Quantity > 0;");
  EXPECT_EQ(ThrownNumber([&] { db().OpenRecordset("Keyed"); }), en::kNotSupported);
  EXPECT_EQ(ThrownNumber([&] { db().OpenRecordset("Owned"); }), en::kObjectNotFound);
}

// A record whose primary key would hold a Null is refused at `Update`, as the
// home engine's primary key refuses it, and nothing is stored.
struct NullKeyCase {
  const char* label;
  std::function<void(Recordset&)> change;  // on a Card cursor standing on Ironfist Crusher
};

// A key field can end up Null by being set to Null, by being set to Empty, or by never being set
// in a new record. An edit can bring it about only by setting the field.
const NullKeyCase kNullKeyCases[] = {
    {"NewTitleNull",
     [](Recordset& card) {
       card.AddNew();
       card.Fields("Series").SetValue(V::Text("FD"));
       card.Fields("Title").SetValue(V::Null());
     }},
    {"NewTitleEmpty",
     [](Recordset& card) {
       card.AddNew();
       card.Fields("Series").SetValue(V::Text("FD"));
       card.Fields("Title").SetValue(V::Empty());
     }},
    {"NewTitleUnset",
     [](Recordset& card) {
       card.AddNew();
       card.Fields("Series").SetValue(V::Text("FD"));
     }},
    {"EditedSeriesNull",
     [](Recordset& card) {
       card.Edit();
       card.Fields("Series").SetValue(V::Null());
     }},
};

// `SampleTest` already derives from GoogleTest's `Test`, so the parameter comes from
// `WithParamInterface`; `TestWithParam` would bring in a second `Test` base.
class NullKeyTest : public SampleTest, public ::testing::WithParamInterface<NullKeyCase> {};

TEST_P(NullKeyTest, IsRefusedAtUpdate) {
  Recordset card = CardAt("ON", "Ironfist Crusher");
  GetParam().change(card);
  EXPECT_EQ(ThrownNumber([&] { card.Update(); }), en::kNullKey);
  db().Commit();
  EXPECT_EQ(Cell("SELECT count(*) FROM Card WHERE Series IS NULL OR Title IS NULL"), "0");
  // The count stays 1 in the edited case too: the refused change neither removed the record nor
  // altered its title.
  EXPECT_EQ(Cell("SELECT count(*) FROM Card WHERE Title = 'Ironfist Crusher'"), "1");
}

INSTANTIATE_TEST_SUITE_P(Card, NullKeyTest, ::testing::ValuesIn(kNullKeyCases),
                         [](const ::testing::TestParamInfo<NullKeyCase>& param) {
                           return std::string(param.param.label);
                         });

// SQLite would invent a rowid for a record that gives none; the home engine
// never makes up a key the caller did not give.
TEST_F(SampleTest, AnIntegerPrimaryKeyIsNeverInvented) {
  Sql("CREATE TABLE Numbered (Id INTEGER PRIMARY KEY, Name TEXT(10));");
  Recordset numbered = db().OpenRecordset("Numbered");
  numbered.AddNew();
  numbered.Fields("Name").SetValue(V::Text("none"));
  // Leaving Id out and setting it to Null are the two ways SQLite would choose a rowid, so both
  // must be refused. The record stays pending with its name, and giving it 7 then stores `7none`.
  EXPECT_EQ(ThrownNumber([&] { numbered.Update(); }), en::kNullKey);
  numbered.Fields("Id").SetValue(V::Null());
  EXPECT_EQ(ThrownNumber([&] { numbered.Update(); }), en::kNullKey);
  numbered.Fields("Id").SetValue(V::Int32(7));
  numbered.Update();
  db().Commit();
  EXPECT_EQ(Cell("SELECT group_concat(Id || Name) FROM Numbered"), "7none");
}

// Field names match without regard to the case of every letter Windows-1252
// holds, and only of letters.
TEST_F(SampleTest, FieldNamesMatchBeyondAscii) {
  // In Windows-1252 many letter pairs lie 32 apart, but `Š` and `Œ` lie 16 from their small forms
  // and `Ÿ` lies 96, so one offset can't cover them. `×` and `÷` are also 32 apart without being
  // letters, so `÷` must find nothing. `ATHER` checks that accents are not dropped.
  Sql("CREATE TABLE Lore (Name TEXT(10) PRIMARY KEY, \"äther\" TEXT(10), \"Šrot\" TEXT(10), "
      "\"ÿear\" TEXT(10), \"×\" TEXT(10), \"Œuvre\" TEXT(10));");
  Recordset lore = db().OpenRecordset("Lore");
  struct {
    const char* id;
    const char* field;  // nullptr: no field
  } names[] = {
      {"ÄTHER", "äther"}, {"šROT", "Šrot"}, {"ŸEAR", "ÿear"},
      {"œUVRE", "Œuvre"}, {"÷", nullptr},   {"ATHER", nullptr},
  };
  for (const auto& name : names) {
    SCOPED_TRACE(name.id);
    if (name.field) {
      EXPECT_EQ(lore.Fields(name.id).name(), name.field);
    } else {
      EXPECT_EQ(ThrownNumber([&] { lore.Fields(name.id); }), en::kItemNotFound);
    }
  }
}

// Each failure says whether the statement's own content caused it, which
// the run may handle, or the engine beneath it, which it must report.
TEST_F(SampleTest, FailuresSayWhatCausedThem) {
  // Gives an empty optional when nothing is thrown, which equals no `Cause`, so an action that
  // wrongly succeeds fails its expectation.
  auto cause = [](const std::function<void()>& action) -> std::optional<Cause> {
    try {
      action();
    } catch (const Error& error) {
      return error.cause();
    }
    return std::nullopt;
  };
  EXPECT_EQ(cause([&] { db().Execute("UPDATE Nowhere SET x = 1"); }), Cause::kContent);
  EXPECT_EQ(cause([&] { db().Execute("UPDATE Goal SET Nothing = 1"); }), Cause::kContent);
  EXPECT_EQ(cause([&] { db().Execute(R"(INSERT INTO Cycle VALUES (8,"Again"))"); }),
            Cause::kContent);
  EXPECT_EQ(cause([&] { db().OpenRecordset("Nowhere"); }), Cause::kContent);
  EXPECT_EQ(cause([&] { db().OpenRecordset("Card").SetIndex("Nothing"); }), Cause::kContent);
  EXPECT_EQ(cause([&] {
              Recordset goal = db().OpenRecordset("Goal");
              goal.AddNew();
              goal.Fields("SortOrder").SetValue(V::Text("many"));
            }),
            Cause::kContent);

  // Another program writing the database: the opening cannot get the lock
  // within the busy wait.
  db().Close();
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(path_.c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  EXPECT_EQ(cause([&] { DBEngine::Get().OpenDatabase(path_); }), Cause::kEnvironment);
  sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(other);
}

// SQLite's result codes and the updater's own numbers overlap, so each
// failure says whose number it carries: SQLite's where SQLite failed, the
// updater's where the engine's own checks refused.
TEST_F(SampleTest, FailuresSayWhoseNumberTheyCarry) {
  auto thrown = [](const std::function<void()>& action) -> std::optional<Error> {
    try {
      action();
    } catch (const Error& error) {
      return error;
    }
    return std::nullopt;
  };
  // The actions run one after another on the same fixture database. The first three fail inside
  // SQLite and carry its codes; in the last three the engine's own checks refuse.
  const struct {
    const char* label;
    std::function<void()> action;
    ErrorSource source;
    int number;
  } cases[] = {
      {"MissingTableInAStatement", [&] { db().Execute("UPDATE Nowhere SET x = 1"); },
       ErrorSource::kEngine, SQLITE_ERROR},
      {"BrokenKey", [&] { db().Execute(R"(INSERT INTO Cycle VALUES (8,"Again"))"); },
       ErrorSource::kEngine, SQLITE_CONSTRAINT_PRIMARYKEY},
      {"NotADatabase",
       [&] {
         folder_.WriteFile("other.db", std::string(4096, 'x'));
         DBEngine::Get().OpenDatabase(folder_.Join("other.db"));
       },
       ErrorSource::kEngine, SQLITE_NOTADB},
      {"MissingTable", [&] { db().OpenRecordset("Nowhere"); }, ErrorSource::kUpdater,
       en::kObjectNotFound},
      {"TwoStatements", [&] { db().Execute("DELETE FROM Goal; DELETE FROM Cycle"); },
       ErrorSource::kUpdater, en::kNotSupported},
      {"RefusedValue",
       [&] {
         Recordset goal = db().OpenRecordset("Goal");
         goal.AddNew();
         goal.Fields("SortOrder").SetValue(V::Text("many"));
       },
       ErrorSource::kUpdater, en::kConversion},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::optional<Error> error = thrown(c.action);
    // This must stop the test when nothing was thrown, since the next line reads the error through
    // the optional.
    ASSERT_TRUE(error.has_value());
    EXPECT_TRUE(error->Is(c.source, c.number))
        << SourceName(error->source()) << " " << error->number() << ": " << error->description();
  }
}

// ---- Statements ----

TEST_F(SampleTest, ExecuteTakesTheHomeDialect) {
  // Double quotes mark text here, while standard SQL uses them for names. `FALSE` is stored as 0,
  // and `ia` finds `IA` because SeriesCD compares without regard to case.
  db().Execute(R"(UPDATE Series SET LegalE = FALSE WHERE SeriesCD IN ("5E","ia","MR"))");
  db().Commit();
  EXPECT_EQ(Cell("SELECT group_concat(SeriesCD) FROM Series WHERE LegalE = 0"), "5E,IA,MR");
  // A doubled quote inside the text stands for one, and the apostrophe needs no escape although it
  // delimits text in SQLite's own dialect. The stored name is `Urza's "Best"`.
  db().Execute(R"(UPDATE Series SET LegalS = TRUE, SeriesName = "Urza's ""Best""" )"
               R"(WHERE SeriesCD = "DS")");
  db().Commit();
  EXPECT_EQ(Cell("SELECT LegalS || ' ' || SeriesName FROM Series WHERE SeriesCD = 'DS'"),
            "1 Urza's \"Best\"");
  db().Execute(R"(INSERT INTO Cycle VALUES (10,"Mirrodin Cycle"))");
  db().Commit();
  EXPECT_EQ(Cell("SELECT CycleName FROM Cycle WHERE CycleID = 10"), "Mirrodin Cycle");
}

TEST_F(SampleTest, ExecuteFailuresChangeNothing) {
  db().Execute(R"(INSERT INTO Cycle VALUES (10,"Mirrodin Cycle"))");
  EXPECT_EQ(ThrownNumber([&] { db().Execute(R"(INSERT INTO Cycle VALUES (10,"Again"))"); }),
            SQLITE_CONSTRAINT_PRIMARYKEY);
  EXPECT_EQ(ThrownNumber([&] { db().Execute("UPDATE Nowhere SET x = 1"); }), SQLITE_ERROR);
  // The text is refused as a whole, before its first part runs: the sort orders below are still 10
  // and 20. Text with no statement in it and text with an unbound parameter are refused with the
  // same number.
  EXPECT_EQ(ThrownNumber([&] { db().Execute("UPDATE Goal SET SortOrder = 1; DELETE FROM Goal"); }),
            en::kNotSupported);
  EXPECT_EQ(ThrownNumber([&] { db().Execute("  -- nothing\n"); }), en::kNotSupported);
  EXPECT_EQ(ThrownNumber([&] { db().Execute("UPDATE Goal SET SortOrder = ?"); }),
            en::kNotSupported);
  db().Commit();
  EXPECT_EQ(Cell("SELECT group_concat(SortOrder) FROM Goal"), "10,20");
  EXPECT_EQ(Cell("SELECT group_concat(CycleName) FROM Cycle WHERE CycleID = 10"), "Mirrodin Cycle");
  // A trailing semicolon and comment are still one statement.
  db().Execute("UPDATE Goal SET SortOrder = SortOrder + 100; -- shift\n");
  db().Commit();
  EXPECT_EQ(Cell("SELECT group_concat(SortOrder) FROM Goal"), "110,120");
}

// ---- Durability ----

TEST_F(SampleTest, StoredRecordsBecomeDurableAtCommit) {
  Recordset goal = db().OpenRecordset("Goal");
  goal.SetIndex("PrimaryKey");
  goal.Seek("=", {V::Int32(1)});
  goal.Edit();
  goal.Fields("SortOrder").SetValue(V::Int32(99));
  goal.Update();
  // Another program cannot even read before the commit.
  EXPECT_THROW(Cell("SELECT SortOrder FROM Goal WHERE GoalID = 1"), std::runtime_error);
  db().Commit();
  EXPECT_EQ(Cell("SELECT SortOrder FROM Goal WHERE GoalID = 1"), "99");
}

TEST_F(SampleTest, RollbackDropsWhatWasStoredSinceTheCommit) {
  Recordset goal = db().OpenRecordset("Goal");
  StoreGoal(goal, 3);
  db().Commit();
  StoreGoal(goal, 4);
  db().Rollback();
  // `Close` commits what is open, so finding no goal 4 afterwards shows that the rollback left
  // nothing of it to commit.
  db().Close();
  EXPECT_EQ(Cell("SELECT group_concat(GoalID) FROM Goal"), "1,2,3");
}

// Records and statements share the one transaction; a statement that fails
// undoes itself alone.
TEST_F(SampleTest, ExecuteRunsInTheOpenTransaction) {
  Recordset goal = db().OpenRecordset("Goal");
  StoreGoal(goal, 3);
  // Goal 1 exists, so giving goal 3 that number breaks the key. Only the statement is undone; goal
  // 3, stored earlier in the same transaction, must still be there to commit.
  EXPECT_EQ(ThrownNumber([&] { db().Execute("UPDATE Goal SET GoalID = 1 WHERE GoalID = 3"); }),
            SQLITE_CONSTRAINT_PRIMARYKEY);
  db().Commit();
  EXPECT_EQ(Cell("SELECT group_concat(GoalID) FROM Goal"), "1,2,3");

  StoreGoal(goal, 4);
  db().Execute("UPDATE Goal SET SortOrder = 7");
  // The rollback takes back both kinds of change at once: goal 4 from the cursor and the 7s from
  // the statement. Goals 1, 2 and 3 keep the committed sort orders 10, 20 and 0.
  db().Rollback();
  EXPECT_EQ(Cell("SELECT group_concat(GoalID || ':' || SortOrder) FROM Goal"), "1:10,2:20,3:0");
}

// A table is read once in a transaction, and again wherever its
// description may have changed: after a statement that changes the schema,
// a rollback that undoes one, and another program's change after a commit.
TEST_F(SampleTest, ATableIsReadAgainWhereItsSchemaMayHaveChanged) {
  EXPECT_EQ(db().OpenRecordset("Card").FieldCount(), 13);
  db().Execute("UPDATE Card SET Quantity = 1");
  EXPECT_EQ(db().OpenRecordset("card").FieldCount(), 13);
  db().Execute("ALTER TABLE Card ADD COLUMN Extra TEXT");
  EXPECT_EQ(db().OpenRecordset("CARD").Fields("Extra").name(), "Extra");
  // SQLite undoes schema changes along with data, so the column is gone again, and a description
  // of Card remembered from before the rollback would offer a field the table lacks.
  db().Rollback();
  EXPECT_EQ(ThrownNumber([&] { db().OpenRecordset("Card").Fields("Extra"); }), en::kItemNotFound);
  Recordset goal = db().OpenRecordset("Goal");
  StoreGoal(goal, 3);  // a new transaction
  EXPECT_EQ(db().OpenRecordset("Card").FieldCount(), 13);
  // `Sql` commits first, and the other connection then adds the column. The open after it has to
  // notice a change this connection didn't make.
  Sql("ALTER TABLE Card ADD COLUMN Other TEXT");
  EXPECT_EQ(db().OpenRecordset("Card").Fields("Other").name(), "Other");
}

TEST_F(SampleTest, ClosingCommitsAndEndsEveryCursor) {
  Recordset goal = db().OpenRecordset("Goal");
  StoreGoal(goal, 3);
  db().Close();
  EXPECT_FALSE(db().is_open());
  EXPECT_EQ(Cell("SELECT count(*) FROM Goal WHERE GoalID = 3"), "1");
  // A cursor outlives its database as an object but refuses work from then on. Closing it
  // afterwards is still allowed.
  EXPECT_EQ(ThrownNumber([&] { goal.AddNew(); }), en::kObjectClosed);
  EXPECT_EQ(ThrownNumber([&] { db().OpenRecordset("Goal"); }), en::kObjectClosed);
  goal.Close();
  db().Close();  // closing twice is a no-op
}

TEST_F(SampleTest, DestroyingAnOpenDatabaseCommits) {
  {
    Recordset goal = db().OpenRecordset("Goal");
    StoreGoal(goal, 3);
    // The database goes while `goal` still exists, so the recordset's own destructor runs later,
    // at the end of the block, and must cope with a closed database.
    database_.reset();
  }
  EXPECT_EQ(Cell("SELECT count(*) FROM Goal WHERE GoalID = 3"), "1");
}

// A full disk makes SQLite roll the whole transaction back (with a tiny page
// cache it cannot keep the change in memory); the layer says so and starts
// a fresh transaction for the next record instead of counting on the old one.
TEST_F(SampleTest, NoticesWhenSQLiteRollsTheTransactionBack) {
  Sql("CREATE TABLE Bulk (Body LONGTEXT);");
  const int pages = std::stoi(Cell("PRAGMA page_count"));
  // The file may grow by 20 pages only. If pages are 4096 bytes, about one 3000-byte body fits on
  // each, so the loop below fills the file long before its 100 rounds are over.
  db().Execute("PRAGMA max_page_count = " + std::to_string(pages + 20));  // this connection only
  db().Execute("PRAGMA cache_size = 2");
  Recordset bulk = db().OpenRecordset("Bulk");
  auto store = [&](const std::string& body) {
    bulk.AddNew();
    bulk.Fields("Body").SetValue(V::Text(body));
    bulk.Update();
  };
  store("kept");
  db().Commit();
  std::string failure;
  for (int i = 0; i < 100 && failure.empty(); ++i) {
    try {
      store(std::string(3000, 'x'));
    } catch (const Error& error) {
      // SQLite's extended codes keep the primary code in their low byte, so the mask accepts any
      // variant of `SQLITE_FULL`.
      EXPECT_EQ(error.number() & 0xFF, SQLITE_FULL) << error.description();
      failure = error.description();
    }
  }
  ASSERT_FALSE(failure.empty()) << "the disk never filled";
  EXPECT_NE(failure.find("rolled back"), std::string::npos) << failure;
  // The transaction is already gone, so this commit has nothing to store and must not fail. The
  // final `kept,after` shows that no long body survived and that the next record got a working
  // transaction.
  db().Commit();
  store("after");
  db().Commit();
  EXPECT_EQ(Cell("SELECT group_concat(Body) FROM Bulk"), "kept,after");
}

TEST_F(SampleTest, AClosedRecordsetRefusesWork) {
  Recordset card = CardAt("ON", "Ironfist Crusher");
  // The field is taken before the close, so it is still a usable object afterwards. It must report
  // the closed recordset rather than return a value it once read.
  Field quantity = card.Fields("Quantity");
  card.Close();
  EXPECT_EQ(ThrownNumber([&] { quantity.Value(); }), en::kObjectClosed);
  EXPECT_EQ(ThrownNumber([&] { card.Seek("=", {V::Text("ON")}); }), en::kObjectClosed);
  card.Close();
}

}  // namespace
}  // namespace quillark
