// The declared-type conversion table, case by case, on a real SQLite file:
// a value is set into a field of a declared type and stored; SQLite then
// holds the expected value (as quote() prints it), or the assignment is
// refused with the expected error, and the field reads back as expected.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "base/error.h"
#include "database/database.h"
#include "testing/test_support.h"

namespace quillark {
namespace {

using testing::QueryValue;
using testing::TempFolder;
namespace en = error_number;

// Checks conversion from two directions: one table sets typed values into a column of a declared
// type, and the other has plain SQL store a literal and reads it back through the engine. Each
// case creates table T in a fresh folder, opens the file, takes a cursor on T and looks at field f
// of the row with id 1. The SQL setup has to come before the opening, because the engine holds the
// write lock from then on. Cases share no state, so a case can be added or dropped without
// touching the others.
struct ConversionCase {
  const char* label;
  const char* declared;                 // the field's declared type
  TypedValue value;                     // set into the field
  // Compared as exact text, so the stored type counts as well as the value: quote() prints an
  // integer as 3, a real as -1.0 and a text between single quotes.
  std::string stored;                   // quote() of the stored value, when stored
  // Zero selects the storing path of the test, so an expected error number has to be other than 0.
  int refused;                          // the error number when refused, else 0
  // With nullopt the test ends at the stored form. A field expected to read back as Null needs
  // V::Null() here, which does get compared.
  std::optional<TypedValue> read_back;  // the field's value read back, when checked
};

// Leaves `refused` at 0, which sends the case down the storing path. The read-back check is
// optional because several cases are only about the stored form, such as the rounding of 2.5 in
// currency to 2.
ConversionCase Stores(const char* label, const char* declared, TypedValue value, std::string stored,
                      std::optional<TypedValue> read_back = std::nullopt) {
  return {label, declared, std::move(value), std::move(stored), 0, std::move(read_back)};
}

// The empty `stored` and the absent `read_back` are placeholders: the test returns after the
// refusal and compares neither.
ConversionCase Refuses(const char* label, const char* declared, TypedValue value, int number) {
  return {label, declared, std::move(value), "", number, std::nullopt};
}

using V = TypedValue;

// Currency counts ten-thousandths: 25000 is 2.5 and rounds to the even 2, 35000 is 3.5 and rounds
// to 4, and -35001 is -3.5001, past the half, so it gives -4. True is -1 as a number, which fits
// SMALLINT but overflows BYTE, while Boolean fields store it as 1. For a date such as -1.25, the
// day part -1 gives 1899-12-29 and the fraction 0.25, taken without its sign, gives 06:00.
const ConversionCase kCases[] = {
    // Boolean fields hold 1 or 0.
    Stores("BitTrue", "BIT", V::Boolean(true), "1", V::Boolean(true)),
    Stores("BitFalse", "BIT", V::Boolean(false), "0", V::Boolean(false)),
    Stores("BooleanFromNonZeroNumber", "BOOLEAN", V::Int32(5), "1", V::Boolean(true)),
    Stores("YesNoFromZero", "YESNO", V::Int16(0), "0", V::Boolean(false)),
    Stores("LogicalFromTextTrue", "LOGICAL", V::Text("true"), "1", V::Boolean(true)),
    Stores("BitFromTextFalse", "bit", V::Text(" False "), "0"),
    Stores("BitFromNumericText", "BIT", V::Text("-1"), "1"),
    Refuses("BitFromOtherText", "BIT", V::Text("maybe"), en::kConversion),

    // Integers round half to even; out of range is refused.
    Stores("ByteFromInt", "BYTE", V::Int32(200), "200", V::Byte(200)),
    Refuses("ByteOverflow", "BYTE", V::Int16(256), en::kOverflow),
    Refuses("ByteNegative", "TINYINT", V::Int16(-1), en::kOverflow),
    Refuses("ByteFromTrueIsMinusOne", "BYTE", V::Boolean(true), en::kOverflow),
    Stores("TinyintHalfToEven", "TINYINT", V::Double(2.5), "2", V::Byte(2)),
    Stores("SmallintHalfToEvenUp", "SMALLINT", V::Double(3.5), "4", V::Int16(4)),
    Stores("SmallintNegativeHalf", "SMALLINT", V::Double(-2.5), "-2"),
    Refuses("SmallintOverflow", "SMALLINT", V::Int32(40000), en::kOverflow),
    Stores("ShortFromPaddedText", "SHORT", V::Text(" 12 "), "12", V::Int16(12)),
    Stores("SmallintFromTrue", "SMALLINT", V::Boolean(true), "-1", V::Int16(-1)),
    Stores("LongFromInt16", "LONG", V::Int16(-300), "-300", V::Int32(-300)),
    Stores("LongFromCurrencyHalfDown", "LONG", V::FromCurrency(25000), "2"),
    Stores("LongFromCurrencyHalfUp", "LONG", V::FromCurrency(35000), "4"),
    Stores("LongFromNegativeCurrency", "LONG", V::FromCurrency(-35001), "-4"),
    Stores("LongFromText", "LONG", V::Text("38043"), "38043", V::Int32(38043)),
    Stores("LongFromExponentText", "INT4", V::Text("1e3"), "1000"),
    Stores("LongFromDate", "LONG", V::FromDate(38043.75), "38044"),
    Stores("CounterFromByte", "COUNTER", V::Byte(7), "7", V::Int32(7)),
    Refuses("LongOverflow", "LONG", V::Double(3e9), en::kOverflow),
    Refuses("LongFromNonNumericText", "LONG", V::Text("12abc"), en::kConversion),
    Refuses("LongFromEmptyText", "LONG", V::Text(""), en::kConversion),
    Refuses("LongFromHexText", "LONG", V::Text("0x1F"), en::kConversion),
    Refuses("LongFromNaN", "LONG", V::Double(std::nan("")), en::kOverflow),
    Stores("IntegerKeepsBigText", "INTEGER", V::Text("9007199254740993"), "9007199254740993",
           V::Double(9007199254740993.0)),
    Stores("IntegerReadsInt32WhereItFits", "INT", V::Double(-70000), "-70000", V::Int32(-70000)),
    Stores("BigintBeyondInt32ReadsDouble", "BIGINT", V::Double(5e9), "5000000000", V::Double(5e9)),
    Refuses("BigintOverflow", "BIGINT", V::Double(1e19), en::kOverflow),

    // Reals.
    Stores("DoubleFromSingle", "DOUBLE", V::Single(0.5f), "0.5", V::Double(0.5)),
    Stores("RealFromText", "REAL", V::Text("2.25"), "2.25", V::Double(2.25)),
    Stores("FloatFromTrue", "FLOAT", V::Boolean(true), "-1.0", V::Double(-1)),
    Stores("DoubleFromCurrency", "DOUBLE", V::FromCurrency(12345), "1.2345"),
    Stores("SingleReadsAsReal", "SINGLE", V::Double(1.25), "1.25", V::Double(1.25)),
    Stores("DecimalWithSize", "DECIMAL(10,2)", V::Double(0.75), "0.75", V::Double(0.75)),
    Refuses("RealFromText", "REAL", V::Text("abc"), en::kConversion),
    Refuses("DoubleInfinity", "DOUBLE", V::Double(std::numeric_limits<double>::infinity()),
            en::kOverflow),
    Refuses("DoubleNaN", "DOUBLE", V::Double(std::nan("")), en::kConversion),

    // Currency holds the amount.
    Stores("CurrencyFromCurrency", "CURRENCY", V::FromCurrency(45000), "4.5",
           V::FromCurrency(45000)),
    Stores("CurrencyRoundsToFourDecimals", "MONEY", V::Double(1.23456), "1.2346",
           V::FromCurrency(12346)),
    Stores("CurrencyFromText", "CURRENCY", V::Text("2.25"), "2.25", V::FromCurrency(22500)),
    Stores("CurrencyWholeAmount", "CURRENCY", V::Int32(3), "3", V::FromCurrency(30000)),
    Refuses("CurrencyFromText", "CURRENCY", V::Text("$3"), en::kConversion),

    // Dates are texts; the integer part of the day count is the day (toward
    // zero), the fraction without its sign the time of day.
    Stores("DateFromDate", "DATETIME", V::FromDate(38043.5), "'2004-02-26 12:00:00'",
           V::FromDate(38043.5)),
    Stores("DateEpoch", "DATE", V::FromDate(0), "'1899-12-30 00:00:00'"),
    Stores("DateNegativeDayAndTime", "DATETIME", V::FromDate(-1.25), "'1899-12-29 06:00:00'",
           V::FromDate(-1.25)),
    Stores("DateNegativeFractionOnly", "DATETIME", V::FromDate(-0.5), "'1899-12-30 12:00:00'"),
    Stores("DateRoundsToTheSecond", "DATETIME", V::FromDate(38043 + 1.4 / 86400),
           "'2004-02-26 00:00:01'"),
    Stores("DateRoundsIntoNextDay", "DATETIME", V::FromDate(1.9999999), "'1900-01-01 00:00:00'"),
    Stores("DateRoundsIntoNextDayBeforeEpoch", "DATETIME", V::FromDate(-1.9999999),
           "'1899-12-30 00:00:00'"),
    Stores("DateFromDayNumber", "DATETIME", V::Int32(2), "'1900-01-01 00:00:00'", V::FromDate(2)),
    Stores("DateFromIsoText", "DATETIME", V::Text("2004-02-06"), "'2004-02-06 00:00:00'",
           V::FromDate(38023)),
    Stores("DateFromIsoTextWithT", "TIME", V::Text("2004-02-06T13:45"), "'2004-02-06 13:45:00'"),
    Stores("DateFromIsoTextWithSeconds", "DATETIME", V::Text("2004-02-06 13:45:07"),
           "'2004-02-06 13:45:07'"),
    Refuses("DateFromOtherText", "DATETIME", V::Text("06/02/2004"), en::kConversion),
    Refuses("DateFromImpossibleDay", "DATETIME", V::Text("2004-02-30"), en::kConversion),
    Refuses("DateFromBadTime", "DATETIME", V::Text("2004-02-06 24:00"), en::kConversion),
    Refuses("DateAfterYear9999", "DATETIME", V::Double(3e6), en::kOverflow),
    Refuses("DateFromBoolean", "DATETIME", V::Boolean(true), en::kConversion),

    // Texts: numbers and Booleans become their plain text; the size counts
    // characters, not bytes.
    Stores("TextFromText", "TEXT(4)", V::Text("ON"), "'ON'", V::Text("ON")),
    Stores("TextFullSize", "TEXT(4)", V::Text("ABCD"), "'ABCD'"),
    Refuses("TextTooLong", "TEXT(4)", V::Text("ABCDE"), en::kFieldTooSmall),
    Stores("TextCountsCharacters", "text(4)", V::Text("\xC3\x86\xC3\x98\xC3\x85\xC3\xA9"),
           "'\xC3\x86\xC3\x98\xC3\x85\xC3\xA9'"),
    Refuses("VarcharTooLong", "VARCHAR ( 2 )", V::Text("abc"), en::kFieldTooSmall),
    Refuses("CharTooLongAfterConversion", "CHAR(3)", V::Int32(1234), en::kFieldTooSmall),
    Stores("TextFromInt", "TEXT(10)", V::Int32(-7), "'-7'", V::Text("-7")),
    Stores("TextFromDouble", "TEXT(20)", V::Double(1.5), "'1.5'"),
    Stores("TextFromDoubleFifteenDigits", "TEXT(20)", V::Double(0.1 + 0.2), "'0.3'"),
    Stores("TextFromSingleSevenDigits", "TEXT(20)", V::Single(0.1f), "'0.1'"),
    Stores("TextFromBoolean", "TEXT(10)", V::Boolean(true), "'True'", V::Text("True")),
    Stores("TextFromCurrency", "TEXT(10)", V::FromCurrency(12500), "'1.25'"),
    Stores("TextFromNegativeCurrency", "TEXT(10)", V::FromCurrency(-1), "'-0.0001'"),
    Stores("TextFromDate", "TEXT(20)", V::FromDate(38043.5), "'2004-02-26 12:00:00'"),
    Stores("LongtextUnlimited", "LONGTEXT", V::Text(std::string(300, 'x')),
           "'" + std::string(300, 'x') + "'"),
    Stores("ClobIsText", "CLOB", V::Text("rules"), "'rules'", V::Text("rules")),

    // Null and Empty store NULL everywhere.
    Stores("NullIntoLong", "LONG", V::Null(), "NULL", V::Null()),
    Stores("EmptyIntoText", "TEXT(4)", V::Empty(), "NULL", V::Null()),
    Stores("NullIntoDate", "DATETIME", V::Null(), "NULL", V::Null()),

    // An unknown or missing type keeps each value's natural SQLite type.
    Stores("UntypedInt", "", V::Int16(12), "12", V::Int32(12)),
    Stores("UntypedBoolean", "", V::Boolean(true), "-1", V::Int32(-1)),
    Stores("UntypedCurrency", "", V::FromCurrency(15000), "1.5", V::Double(1.5)),
    Stores("UntypedDate", "", V::FromDate(0), "'1899-12-30 00:00:00'"),
    Stores("UnknownTypeText", "JSON", V::Text("{}"), "'{}'", V::Text("{}")),
};

class ConversionTest : public ::testing::TestWithParam<ConversionCase> {};

// A refusal is expected from SetValue itself, so such a case ends before Update. An accepted value
// is checked first through SQL, then through the engine when the case asks for it.
TEST_P(ConversionTest, StoresOrRefuses) {
  const ConversionCase& c = GetParam();
  TempFolder folder;
  const std::string path = folder.Join("conversion.db");
  // An empty declared type leaves just the column name "f", which SQLite accepts as a column
  // without a type; that is how the untyped cases are made.
  testing::ExecSql(path,
                   std::string("CREATE TABLE T (id INTEGER PRIMARY KEY, f ") + c.declared + ");");
  Database database = DBEngine::Get().OpenDatabase(path);
  Recordset table = database.OpenRecordset("T");
  table.AddNew();
  // The key has to be given, as Update refuses a record whose integer primary key was not set. The
  // same 1 finds the row again below.
  table.Fields("id").SetValue(V::Int32(1));
  if (c.refused != 0) {
    try {
      table.Fields("f").SetValue(c.value);
      // Reached only when SetValue did not throw. FAIL() records the failure and returns from the
      // test, so the checks below don't run on a value that should have been refused.
      FAIL() << c.value.DebugString() << " was accepted";
    } catch (const Error& error) {
      // An exception of another type is not caught here and fails the test through GoogleTest's
      // own handling.
      EXPECT_EQ(error.number(), c.refused) << error.description();
    }
    // The record begun by AddNew is abandoned without an Update, so nothing of it is stored.
    return;
  }
  table.Fields("f").SetValue(c.value);
  table.Update();
  // QueryValue opens the file by its path, and the engine's lock keeps other connections from
  // reading until the commit.
  database.Commit();
  // For example, true set into FLOAT must give "-1.0": a stored integer would print as "-1" and
  // fail, though the two numbers are equal.
  EXPECT_EQ(QueryValue(path, "SELECT quote(f) FROM T"), c.stored);
  if (c.read_back) {
    // Storing a new record does not make it the current one, so the cursor needs an index and a
    // Seek before it can read the row.
    table.SetIndex("PrimaryKey");
    table.Seek("=", {V::Int32(1)});
    // An assertion that ends the test, because reading a field after a Seek without a match
    // throws.
    ASSERT_FALSE(table.NoMatch());
    // The change is already stored, so this value comes from the table and not from the pending
    // record.
    EXPECT_EQ(table.Fields("f").Value(), *c.read_back);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, ConversionTest, ::testing::ValuesIn(kCases), [](const auto& row) {
  // The prefix keeps the names unique, as GoogleTest requires: RealFromText and CurrencyFromText
  // each occur twice in the table, once stored and once refused.
  return std::string(row.param.refused == 0 ? "Stores" : "Refuses") + row.param.label;
});

// Values that another program stored read back as the field's kind where
// they can, and as their own kind otherwise; reading never fails.
struct ReadCase {
  const char* label;
  const char* declared;
  // Pasted into the INSERT as it stands, so a text has to bring its own single quotes, as 'soon'
  // does.
  const char* literal;  // SQL for the stored value
  // Where the stored value does not fit the field's kind, this is the value in a kind that can
  // hold it: 300 is beyond a byte's 255, so a BYTE field gives Int32(300).
  TypedValue expected;
};

// 5000000000 is above the Int32 limit of 2147483647, so the LONG field reads as a Double. The half
// second in the date case adds 0.5 / 86400 of a day to 38043.5, so reading keeps a fraction that
// storing would round to the second.
const ReadCase kReadCases[] = {
    {"LongBeyondInt32", "LONG", "5000000000", V::Double(5e9)},
    {"BitAnyNonZero", "BIT", "7", V::Boolean(true)},
    {"ByteOutOfRange", "BYTE", "300", V::Int32(300)},
    {"DateWithFractionOfSecond", "DATETIME", "'2004-02-26 12:00:00.500'",
     V::FromDate(38043.5 + 0.5 / 86400)},
    {"DateNotADate", "DATETIME", "'soon'", V::Text("soon")},
    // MEMO has SQLite's NUMERIC affinity, which stores a numeric text as a number.
    {"MemoHoldingNumber", "MEMO", "'42'", V::Text("42")},
    {"CurrencyAmount", "CURRENCY", "4.5", V::FromCurrency(45000)},
    {"LongHoldingText", "LONG", "'n/a'", V::Text("n/a")},
};

class ReadTest : public ::testing::TestWithParam<ReadCase> {};

// The row is written by plain SQL because SetValue would convert or refuse these values before
// they reached the file.
TEST_P(ReadTest, ReadsAsFieldKind) {
  const ReadCase& c = GetParam();
  TempFolder folder;
  const std::string path = folder.Join("read.db");
  // The column's affinity still acts on the literal during this INSERT, so SQLite may change its
  // type before the engine sees it.
  testing::ExecSql(path, std::string("CREATE TABLE T (id INTEGER PRIMARY KEY, f ") + c.declared +
                             "); INSERT INTO T VALUES (1, " + c.literal + ");");
  Database database = DBEngine::Get().OpenDatabase(path);
  Recordset table = database.OpenRecordset("T");
  table.SetIndex("PrimaryKey");
  table.Seek("=", {V::Int32(1)});
  // No separate check of NoMatch is needed: if the Seek had found nothing, Value() would throw and
  // the test would fail.
  EXPECT_EQ(table.Fields("f").Value(), c.expected);
}

// The labels in this table differ from one another, so they serve as test names without a prefix.
INSTANTIATE_TEST_SUITE_P(Table, ReadTest, ::testing::ValuesIn(kReadCases),
                         [](const auto& row) { return std::string(row.param.label); });

}  // namespace
}  // namespace quillark
