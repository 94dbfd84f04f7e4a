// The mapping of the home engine's SQL onto SQLite's, token by token.
#include "database/internal/sql_dialect.h"

#include <gtest/gtest.h>

#include <string>

namespace quillark::engine_detail {
namespace {

// Feeds each home statement to MapHomeDialect and compares the result with the SQLite text beside
// it. The rows cover both what must change (double-quoted texts, TRUE and FALSE as whole words)
// and what must pass through, such as comments, bracketed names and single-quoted texts. Each row
// is a separate test that shares nothing with the others.
struct MappingCase {
  const char* label;
  const char* home;    // as the updater writes it
  const char* sqlite;  // as SQLite is given it
};

// Requoting works both ways: Urza's gains a second single quote, while the doubled double quotes
// around hi shrink to one each. In the row ending "a"" the last two quotes are a doubled pair, so
// the text never closes and stays as written. A line comment ends at the newline, so the FALSE
// after it becomes 0.
const MappingCase kMappings[] = {
    {"DoubleQuotedTexts", R"(UPDATE Series SET LegalE = FALSE WHERE SeriesCD IN ("5E","IA"))",
     "UPDATE Series SET LegalE = 0 WHERE SeriesCD IN ('5E','IA')"},
    {"TextWithSpace", R"(INSERT INTO Cycle VALUES (10,"Mirrodin Cycle"))",
     "INSERT INTO Cycle VALUES (10,'Mirrodin Cycle')"},
    {"TrueAnyCase", "SET a = true, b = True, c = TRUE", "SET a = 1, b = 1, c = 1"},
    {"SingleQuoteInsideDoubleQuoted", R"(VALUES ("Urza's Saga"))", "VALUES ('Urza''s Saga')"},
    {"DoubledDoubleQuote", R"(VALUES ("say ""hi"""))", R"(VALUES ('say "hi"'))"},
    {"EmptyText", R"(VALUES (""))", "VALUES ('')"},
    {"SingleQuotedKeptWithWordsInside", "VALUES ('TRUE \"x\"')", "VALUES ('TRUE \"x\"')"},
    {"BracketedIdentifierKept", "SELECT [True], [a\"b] FROM t", "SELECT [True], [a\"b] FROM t"},
    {"BackquotedIdentifierKept", "SELECT `false` FROM t", "SELECT `false` FROM t"},
    {"WordsContainingTrue", "SELECT TrueName, IsFalse, FALSE_ FROM t",
     "SELECT TrueName, IsFalse, FALSE_ FROM t"},
    {"LineComment", "SELECT 1 -- \"not a text\" TRUE\n, FALSE",
     "SELECT 1 -- \"not a text\" TRUE\n, 0"},
    {"BlockComment", "SELECT /* \"x\" TRUE */ TRUE", "SELECT /* \"x\" TRUE */ 1"},
    {"UnclosedTextLeftForSqlite", R"(VALUES ("open)", R"(VALUES ("open)"},
    {"UnclosedAfterDoubledQuote", R"(VALUES ("a"")", R"(VALUES ("a"")"},
    {"NumberWithLetters", "SELECT 1e5, 0x1F", "SELECT 1e5, 0x1F"},
};

class MappingTest : public ::testing::TestWithParam<MappingCase> {};

// Whole statements are compared, so blanks and untouched tokens must come through character for
// character.
TEST_P(MappingTest, MapsToSqlite) { EXPECT_EQ(MapHomeDialect(GetParam().home), GetParam().sqlite); }

INSTANTIATE_TEST_SUITE_P(Table, MappingTest, ::testing::ValuesIn(kMappings),
                         [](const auto& row) { return std::string(row.param.label); });

}  // namespace
}  // namespace quillark::engine_detail
