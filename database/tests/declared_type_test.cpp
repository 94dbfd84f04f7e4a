// Declared type names, as a column definition spells them, read as field
// kinds: pure, without a database.
#include "database/internal/declared_type.h"

#include <gtest/gtest.h>

#include <string>

namespace quillark::engine_detail {
namespace {

// Runs ParseDeclaredType over a table of spellings and holds both halves of its answer, the field
// kind and the text size, to what the row expects. Each row becomes a test of its own, named by
// its label, so a failure points at one spelling. The rows share no state and their order carries
// no meaning. A further spelling needs a row with its own label, not a new test body.
struct DeclaredCase {
  const char* label;
  const char* declared;
  FieldKind kind;
  int max_chars;  // the text size it keeps, 0 for none
};

// Leaving max_chars out still asserts something: the row then expects 0, so LONG(4) has to come
// back as kInt32 with its 4 dropped.
DeclaredCase Kind(const char* label, const char* declared, FieldKind kind, int max_chars = 0) {
  return {label, declared, kind, max_chars};
}

using K = FieldKind;

// The whole name decides, once letter case and the blanks around it are set aside: LONG is kInt32,
// yet LONGER and LONG TEXT are kAny. The size limit lies at the largest int: 2147483647 is kept,
// and one more counts as no size.
const DeclaredCase kCases[] = {
    // The names the home engine writes.
    Kind("Bit", "BIT", K::kBoolean),
    Kind("YesNo", "YESNO", K::kBoolean),
    Kind("Byte", "BYTE", K::kByte),
    Kind("Smallint", "SMALLINT", K::kInt16),
    Kind("Short", "SHORT", K::kInt16),
    Kind("Long", "LONG", K::kInt32),
    Kind("Counter", "COUNTER", K::kInt32),
    Kind("Single", "SINGLE", K::kReal),
    Kind("Double", "DOUBLE", K::kReal),
    Kind("Currency", "CURRENCY", K::kCurrency),
    Kind("Money", "MONEY", K::kCurrency),
    Kind("Datetime", "DATETIME", K::kDate),
    Kind("Time", "TIME", K::kDate),
    Kind("SizedText", "TEXT(50)", K::kText, 50),
    Kind("UnsizedText", "TEXT", K::kText),
    Kind("Longtext", "LONGTEXT", K::kText),
    Kind("Memo", "MEMO", K::kText),
    // SQLite's own names.
    Kind("Integer", "INTEGER", K::kInt64),
    Kind("Int", "INT", K::kInt64),
    Kind("Bigint", "BIGINT", K::kInt64),
    Kind("Real", "REAL", K::kReal),
    Kind("Varchar", "VARCHAR(255)", K::kText, 255),
    Kind("Char", "CHAR(2)", K::kText, 2),
    Kind("Clob", "CLOB", K::kText),
    // Odd spellings of known names.
    Kind("SmallLetters", "smallint", K::kInt16),
    Kind("MixedCase", "DateTime", K::kDate),
    Kind("BlanksAround", " \tLong\r\n", K::kInt32),
    Kind("BlanksInsideTheSize", "VARCHAR ( 20 )", K::kText, 20),
    Kind("SizeWithSign", "TEXT(+5)", K::kText, 5),
    Kind("UnclosedSize", "TEXT(50", K::kText, 50),
    Kind("TwoNumbersKeepTheFirst", "CHAR(10, 2)", K::kText, 10),
    Kind("PrecisionIsNoSize", "DECIMAL(10,2)", K::kReal),
    Kind("SizeOfAnUnsizedText", "MEMO(10)", K::kText),
    Kind("SizeOfANumber", "LONG(4)", K::kInt32),
    // Sizes that limit nothing.
    Kind("ZeroSize", "TEXT(0)", K::kText),
    Kind("NegativeSize", "TEXT(-3)", K::kText),
    Kind("EmptySize", "TEXT()", K::kText),
    Kind("WordSize", "TEXT(max)", K::kText),
    Kind("SizeBeyondInt", "TEXT(2147483648)", K::kText),
    Kind("LargestSize", "TEXT(2147483647)", K::kText, 2147483647),
    // Names it does not know, and no name: each value keeps its own type.
    Kind("NoType", "", K::kAny),
    Kind("OnlyBlanks", "   ", K::kAny),
    Kind("Unknown", "JSON", K::kAny),
    Kind("NearMissOfInt", "INT8", K::kAny),
    Kind("NearMissOfLong", "LONGER", K::kAny),
    Kind("TwoWords", "LONG TEXT", K::kAny),
    Kind("KnownNameInsideAnother", "TINYTEXT", K::kAny),
};

class DeclaredTypeTest : public ::testing::TestWithParam<DeclaredCase> {};

TEST_P(DeclaredTypeTest, GivesTheFieldKind) {
  const DeclaredCase& c = GetParam();
  const FieldType type = ParseDeclaredType(c.declared);
  EXPECT_EQ(type.kind, c.kind) << c.declared;
  // Checked for number kinds too, so the 10 of DECIMAL(10,2) must not turn up as a text size.
  EXPECT_EQ(type.max_chars, c.max_chars) << c.declared;
}

// GoogleTest builds the test names from the labels, so each must be unique and free of blanks and
// punctuation.
INSTANTIATE_TEST_SUITE_P(Table, DeclaredTypeTest, ::testing::ValuesIn(kCases),
                         [](const auto& row) { return std::string(row.param.label); });

}  // namespace
}  // namespace quillark::engine_detail
