// Which conditions stand as one condition after WHERE: a `;` or a comment
// outside the literals is refused, one inside them is part of the literal.
#include "database/sql_condition.h"

#include <gtest/gtest.h>

#include <string>

namespace quillark {
namespace {

// Passes each condition to ConditionRefusal, which answers with a reason or with nullopt when the
// condition may stand. A row with a null refusal expects nullopt; the others give words that the
// reason must contain. The rows are independent, and each runs as a test named by its label.
struct ConditionCase {
  const char* label;
  // A std::string with an explicit length, because the Nul row holds a zero byte at its 14th of 17
  // characters, where a C string would end.
  std::string condition;
  const char* refusal;  // words of the reason; nullptr: taken
};

// Positions in the reasons count from 1: Series = 'FD' fills characters 1 to 13, so the semicolon
// after it is character 14. An unclosed text runs to the end, so a semicolon in it belongs to the
// literal.
const ConditionCase kConditions[] = {
    {"Plain", "Series = 'FD'", nullptr},
    {"Subquery", "Title IN (SELECT Title FROM Card WHERE Series = 'FD')", nullptr},
    {"SemicolonInText", "Title = 'Dawn; Dusk'", nullptr},
    {"SemicolonAfterDoubledQuote", "Title = 'Urza''s; Saga'", nullptr},
    {"SemicolonInQuotedIdentifier", "\"a;b\" = 1 AND [c;d] = 2 AND `e;f` = 3", nullptr},
    {"CommentMarksInText", "CardText LIKE '%--%' OR CardText LIKE '%/*%'", nullptr},
    {"MinusOfANegative", "EncNbr - -1 > 0", nullptr},
    {"Division", "Price / 2 > 1", nullptr},
    {"SecondStatement", "Series = 'FD'; DELETE FROM Card",
     "`;` (character 14): a `;` and a second statement are refused"},
    {"TrailingSemicolon", "Series = 'FD';", "(character 14)"},
    {"SemicolonAfterAText", "Title = 'a;b' ; SELECT 1", "(character 15)"},
    {"LineComment", "Series = 'FD' -- the new set", "a comment, -- (character 15)"},
    {"BlockComment", "Series = 'FD' /* the new set */", "a comment, /* (character 15)"},
    {"SemicolonInAComment", "Series = 'FD' -- ; DELETE", "a comment, --"},
    {"UnclosedText", "Title = 'open; DELETE FROM Card", nullptr},
    {"Nul", std::string("Series = 'FD'\0; x", 17), "NUL"},
};

class ConditionTest : public ::testing::TestWithParam<ConditionCase> {};

TEST_P(ConditionTest, RefusesASemicolonOrCommentOutsideTheLiterals) {
  const ConditionCase& c = GetParam();
  const std::optional<std::string> refusal = ConditionRefusal(c.condition);
  if (c.refusal == nullptr) {
    EXPECT_EQ(refusal, std::nullopt);
  } else {
    // Stops the test here when there is no reason, since the next line dereferences it.
    ASSERT_TRUE(refusal.has_value());
    EXPECT_NE(refusal->find(c.refusal), std::string::npos) << *refusal;
  }
}

INSTANTIATE_TEST_SUITE_P(Conditions, ConditionTest, ::testing::ValuesIn(kConditions),
                         [](const auto& row) { return std::string(row.param.label); });

}  // namespace
}  // namespace quillark
