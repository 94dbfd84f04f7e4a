// UTF-8 as every part reads it, and the letter-case fold that stands on it:
// a malformed byte is never taken for a character, so it folds with nothing.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "base/letter_case.h"
#include "base/utf8.h"
#include "testing/test_support.h"

namespace quillark {
namespace {

// One call of `DecodeUtf8` from offset 0: the bytes, the character expected (nullopt for a
// refusal), and where the offset must stand afterwards.
struct DecodeCase {
  const char* label;
  std::string bytes;
  std::optional<char32_t> character;
  size_t advance;  // bytes taken
};
// GoogleTest finds this overload by argument-dependent lookup and shows the label for a failing
// case.
void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.label; }

// Every refused row expects an advance of 1, however many of its bytes look like one sequence. The
// overlong A, C1 81, carries the bits of 0x41, which is below 0x80, the least value a two-byte
// form may hold.
const DecodeCase kDecodeCases[] = {
    {"ASCII", "A", U'A', 1},
    {"two bytes", "\xC3\xA9", U'\u00E9', 2},
    {"three bytes", "\xE2\x82\xAC", U'\u20AC', 3},
    {"four bytes", "\xF0\x9F\x83\x8F", U'\U0001F0CF', 4},
    {"the last scalar value", "\xF4\x8F\xBF\xBF", U'\U0010FFFF', 4},
    {"a stray continuation byte", "\x80", std::nullopt, 1},
    {"an overlong A", "\xC1\x81", std::nullopt, 1},
    {"an overlong three-byte form", "\xE0\x80\x80", std::nullopt, 1},
    {"a surrogate", "\xED\xA0\x80", std::nullopt, 1},
    {"past U+10FFFF", "\xF4\x90\x80\x80", std::nullopt, 1},
    {"cut short by the end", "\xE2\x82", std::nullopt, 1},
    {"broken by an ASCII byte", "\xC3\x41", std::nullopt, 1},
    {"a lead byte of five", "\xF8\x88\x80\x80\x80", std::nullopt, 1},
};

class DecodeTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeTest, TakesOneCharacterOrOneByte) {
  const DecodeCase& c = GetParam();
  size_t at = 0;
  EXPECT_EQ(DecodeUtf8(c.bytes, at), c.character);
  // The advance matters on a refusal too: a caller that loops over a text, as `EqualsIgnoringCase`
  // does, would never end if the offset stood still.
  EXPECT_EQ(at, c.advance);
}

INSTANTIATE_TEST_SUITE_P(Utf8, DecodeTest, ::testing::ValuesIn(kDecodeCases),
                         [](const auto& c) { return testing::CaseName(c.param.label); });

TEST(Utf8Test, EveryScalarValueEncodesAndDecodesBack) {
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    // Surrogates are not scalar values and `AppendUtf8` asserts against them, so the loop jumps
    // over the whole block D800 to DFFF.
    if (c == 0xD800) c = 0xE000;
    std::string bytes;
    AppendUtf8(bytes, c);
    size_t at = 0;
    // ASSERT stops at the first bad value, where EXPECT could report over a million.
    ASSERT_EQ(DecodeUtf8(bytes, at), c) << static_cast<uint32_t>(c);
    ASSERT_EQ(at, bytes.size()) << static_cast<uint32_t>(c);
    ASSERT_EQ(CountUtf8Characters(bytes), 1u) << static_cast<uint32_t>(c);
  }
}

TEST(Utf8Test, CountsCharactersNotBytes) {
  EXPECT_EQ(CountUtf8Characters(""), 0u);
  // One, two, three and four bytes in turn: 10 bytes, 4 characters.
  EXPECT_EQ(CountUtf8Characters("R\xC3\xA9\xE2\x82\xAC\xF0\x9F\x83\x8F"), 4u);
}

struct FoldCase {
  const char* label;
  const char* a;
  const char* b;
  bool equal;
};
void PrintTo(const FoldCase& c, std::ostream* os) { *os << c.label; }

// The times sign (D7) and the division sign (F7) lie 0x20 apart, just like the letter pairs around
// them, so a fold by range alone would wrongly join them. A lone C3 stands as 0x110000 + 0xC3,
// beyond every character, so it cannot equal U+00E3.
const FoldCase kFoldCases[] = {
    {"ASCII letters", "PrimaryKey", "PRIMARYKEY", true},
    {"Latin-1 letters", "\xC3\x84THER", "\xC3\xA4ther", true},  // ÄTHER, äther
    {"the letters of 0x80 to 0x9F", "\xC5\xA0\xC5\x92\xC5\xBD\xC5\xB8",
     "\xC5\xA1\xC5\x93\xC5\xBE\xC3\xBF", true},                      // ŠŒŽŸ, šœžÿ
    {"the times sign is no letter", "\xC3\x97", "\xC3\xB7", false},  // ×, ÷
    {"a letter Windows-1252 lacks", "\xC4\x80", "\xC4\x81", false},  // Ā, ā
    {"a prefix", "Card", "Cards", false},
    {"an overlong A is not a", "\xC1\x81", "a", false},
    {"a malformed byte matches itself", "x\xFFy", "X\xFFY", true},
    {"a malformed byte matches no character", "\xC3", "\xC3\xA3", false},
};

class FoldTest : public ::testing::TestWithParam<FoldCase> {};

TEST_P(FoldTest, ComparesAsTheHomePlatformDoes) {
  const FoldCase& c = GetParam();
  EXPECT_EQ(EqualsIgnoringCase(c.a, c.b), c.equal);
  // Asked both ways round, since the result must not depend on which text is the shorter or the
  // malformed one.
  EXPECT_EQ(EqualsIgnoringCase(c.b, c.a), c.equal);
}

INSTANTIATE_TEST_SUITE_P(LetterCase, FoldTest, ::testing::ValuesIn(kFoldCases),
                         [](const auto& c) { return testing::CaseName(c.param.label); });

}  // namespace
}  // namespace quillark
