// The data file reader and writer: every read of the format, the end flag
// exactly where the loader tests it, the Windows-1252 texts, and the
// refusal of bytes that are not a data file.
#include "datafiles/typed_value_reader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "base/error.h"
#include "datafiles/typed_value_writer.h"
#include "testing/data_file_builder.h"
#include "testing/test_support.h"

namespace quillark {
namespace {

using ::testing::HasSubstr;
using namespace quillark::testing;

// One step of a case: a read and what it must give.
struct Read {
  // The two Fails kinds expect an Error in place of a result. A case must have such a step last,
  // because the test ends its pass at the first refused read and would skip whatever followed.
  enum Op { kCount, kValue, kCountFails, kValueFails };
  Op op;
  int16_t count = 0;
  TypedValue value;
  // Checked after each read that succeeds. It becomes true only through a read that finds no bytes
  // left; the read that takes the file's last byte leaves it false.
  bool at_end = false;
  std::string error;  // part of the refusal's description
  // Damaged bytes are the default. CountCut and ValueCut put kIncompleteFile here, so a file that
  // stops too early is told apart from one whose bytes are wrong.
  int number = error_number::kBadFileFormat;
};

Read Count(int16_t n) { return {Read::kCount, n, {}, false, {}}; }
// An empty file is no error: the very first count read gives 0 and sets the flag in one step,
// whereas a stored count of 0 leaves the flag clear.
Read CountAtEnd() { return {Read::kCount, 0, {}, true, {}}; }
Read Value(TypedValue v) { return {Read::kValue, 0, std::move(v), false, {}}; }
// A value read that meets the end of the file: Empty, and the flag set.
Read EndOfFile() { return {Read::kValue, 0, Empty(), true, {}}; }
// The false for at_end has no effect here, since the flag is not looked at after a refused read.
Read CountFails(std::string error) { return {Read::kCountFails, 0, {}, false, std::move(error)}; }
Read ValueFails(std::string error) { return {Read::kValueFails, 0, {}, false, std::move(error)}; }
// A read that meets the end of the file inside its item.
Read CountCut(std::string error) {
  return {Read::kCountFails, 0, {}, false, std::move(error), error_number::kIncompleteFile};
}
// The expected text names two offsets, where the file ends and where the cut value starts. With a
// text "ON" (2 bytes of code, 2 of length, 2 of characters) and then a lone type code, the value
// starts at byte 6 and the file ends at byte 8.
Read ValueCut(std::string error) {
  return {Read::kValueFails, 0, {}, false, std::move(error), error_number::kIncompleteFile};
}

struct ReaderCase {
  const char* label;
  // A plain literal stops at its first zero byte when it becomes a string, so payloads holding
  // zeros are given with an explicit length.
  std::string bytes;
  std::vector<Read> reads;
};
// GoogleTest finds this by argument type and prints the label instead of the whole case, whose
// bytes can run past 32,000.
void PrintTo(const ReaderCase& c, std::ostream* os) { *os << c.label; }

const std::string kFileName = "FDCard.dat";

// Offsets in the refusals point at the value's type code, not at the field that is wrong: after a
// two-byte Null, a text with a bad length is reported at byte 2, though the length itself sits at
// byte 4. A letter after a hex escape is written as an escape too (\xE9\x41), because a plain A
// would be read as another hex digit.
const ReaderCase kReaderCases[] = {
    {"header only: the flag stays clear after the last identifier",
     DataFile().Columns({"Series", "Title", "Artist"}).bytes(),
     {Count(3), Value(Text("Series")), Value(Text("Title")), Value(Text("Artist")), EndOfFile()}},
    {"empty file: the count reads as 0 at the end", "", {CountAtEnd(), EndOfFile()}},
    {"one byte only: the file ends inside the count",
     "\x01",
     {CountCut("is incomplete: it ends at byte 1, inside its column count.")}},
    {"count 0: a header with no identifiers", Le16(0), {Count(0), EndOfFile()}},
    {"count 32767", Le16(32767), {Count(32767)}},
    {"negative count", Le16(0xFFFF), {CountFails("negative column count -1 at byte 0")}},
    {"count -32768", Le16(0x8000), {CountFails("negative column count -32768 at byte 0")}},
    {"empty text: the next value starts right after its count",
     DataFile().Value(Text("")).Value(Int16(7)).bytes(),
     {Value(Text("")), Value(Int16(7)), EndOfFile()}},
    {"Null and Empty take two bytes each",
     Code(1) + Code(0) + Code(2) + Le16(5),
     {Value(Null()), Value(Empty()), Value(Int16(5)), EndOfFile()}},
    {"Boolean 0xFFFF is true", Code(11) + Le16(0xFFFF), {Value(Boolean(true)), EndOfFile()}},
    {"Boolean 0 is false", Code(11) + Le16(0), {Value(Boolean(false))}},
    {"Boolean 1 is taken as true", Code(11) + Le16(1), {Value(Boolean(true))}},
    {"int16 is signed little-endian", Code(2) + "\xFE\xFF", {Value(Int16(-2))}},
    {"int32 is little-endian",
     Code(3) + std::string("\x78\x56\x34\x12", 4),
     {Value(Int32(0x12345678))}},
    {"int32 negative", Code(3) + "\xFF\xFF\xFF\xFF", {Value(Int32(-1))}},
    {"single is IEEE little-endian",
     Code(4) + std::string("\x00\x00\xC0\x3F", 4),
     {Value(Single(1.5f))}},
    {"double is IEEE little-endian",
     Code(5) + std::string("\x00\x00\x00\x00\x00\x00\x04\xC0", 8),
     {Value(Double(-2.5))}},
    {"currency is the amount times 10000",
     Code(6) + std::string("\x10\x27\0\0\0\0\0\0", 8),
     {Value(Currency(10000))}},
    {"currency negative", Code(6) + std::string(8, '\xFF'), {Value(Currency(-1))}},
    {"date is days since 30 December 1899",
     Code(7) + std::string("\0\0\0\0\0\x88\xE3\x40", 8),
     {Value(Date(40000.0))}},
    {"byte is unsigned", Code(17) + "\xFF", {Value(Byte(255)), EndOfFile()}},
    {"text bytes are Windows-1252",
     RawText("\x80\x9F\xE9\x41"),
     {Value(Text("\u20AC\u0178\u00E9A"))}},
    {"the five undefined bytes become C1 controls",
     RawText("\x81\x8D\x8F\x90\x9D"),
     {Value(Text("\u0081\u008D\u008F\u0090\u009D"))}},
    {"a text of 32767 bytes",
     RawText(std::string(32767, 'q')),
     {Value(Text(std::string(32767, 'q'))), EndOfFile()}},
    {"cut after a type code",
     Code(8) + Le16(2) + "ON" + Code(3),
     {Value(Text("ON")), ValueCut("it ends at byte 8, inside the value that starts at byte 6.")}},
    {"cut inside a fixed payload",
     Code(5) + "\x01\x02\x03",
     {ValueCut("it ends at byte 5, inside the value that starts at byte 0.")}},
    {"cut inside a text's count",
     Code(8) + "\x05",
     {ValueCut("it ends at byte 3, inside the value")}},
    {"cut inside a text's bytes",
     Code(8) + Le16(5) + "ab",
     {ValueCut("it ends at byte 6, inside the value")}},
    {"cut inside the first code", "\x08", {ValueCut("it ends at byte 1, inside the value")}},
    {"unknown type code",
     Code(1) + Code(9) + Le16(0),
     {Value(Null()), ValueFails("unknown type code 9 at byte 2")}},
    {"decimal is not a kind of the format",
     Code(14) + std::string(14, '\0'),
     {ValueFails("unknown type code 14 at byte 0")}},
    {"array of texts is not a kind of the format",
     Code(0x2008),
     {ValueFails("unknown type code 8200 at byte 0")}},
    {"text length 32768",
     Code(1) + Code(8) + Le16(0x8000),
     {Value(Null()), ValueFails("text length 32768, longer than 32767 at byte 2")}},
    {"text length 65535",
     Code(8) + Le16(0xFFFF),
     {ValueFails("text length 65535, longer than 32767 at byte 0")}},
};

class ReaderCaseTest : public ::testing::TestWithParam<ReaderCase> {};

// Each case is read twice: value by value, and into one value that every
// read writes over (a text at first, so that texts are decoded into a
// buffer that held another), which a refused read leaves as it was.
TEST_P(ReaderCaseTest, ReadsAsExpected) {
  const ReaderCase& c = GetParam();
  Sandbox sandbox;
  sandbox.folder.WriteFile(kFileName, c.bytes);
  for (const bool into_one : {false, true}) {
    SCOPED_TRACE(into_one ? "into one value" : "value by value");
    // A new reader for each pass starts again at byte 0 of the same file.
    TypedValueReader reader(sandbox.files, sandbox.folder.Join(kFileName));
    TypedValue into = Text(std::string(40, 'z'));
    for (size_t i = 0; i < c.reads.size(); ++i) {
      SCOPED_TRACE("read " + std::to_string(i));
      const Read& expected = c.reads[i];
      bool refused = false;
      switch (expected.op) {
        case Read::kCount:
          EXPECT_EQ(reader.ReadCount(), expected.count);
          break;
        case Read::kValue:
          if (into_one) {
            reader.ReadValue(into);
            EXPECT_EQ(into, expected.value) << expected.value.DebugString();
          } else {
            EXPECT_EQ(reader.ReadValue(), expected.value) << expected.value.DebugString();
          }
          break;
        case Read::kCountFails:
        case Read::kValueFails: {
          refused = true;
          // Copied just before the failing read, so it holds what the earlier steps left. In the
          // pass into one value, the case cut after a type code has "ON" here, and "ON" must
          // survive the refusal.
          const TypedValue before = into;
          try {
            if (expected.op == Read::kCountFails) {
              reader.ReadCount();
            } else if (into_one) {
              reader.ReadValue(into);
            } else {
              reader.ReadValue();
            }
            ADD_FAILURE() << "the read was not refused";
          } catch (const Error& e) {
            EXPECT_EQ(e.number(), expected.number);
            EXPECT_THAT(e.description(), HasSubstr(expected.error));
            EXPECT_THAT(e.description(), HasSubstr(sandbox.folder.Join(kFileName)));
          }
          EXPECT_EQ(into, before);
          break;
        }
      }
      // A break inside the switch would leave only the switch, so the flag carries the refusal out
      // to the loop.
      if (refused) break;
      EXPECT_EQ(reader.AtEnd(), expected.at_end);
    }
  }
}

// This has to stay below kReaderCases: both are set up at program start in the order they are
// written, and ValuesIn copies the array at that moment. Labels must also give distinct test
// names, as GoogleTest rejects duplicates.
INSTANTIATE_TEST_SUITE_P(Format, ReaderCaseTest, ::testing::ValuesIn(kReaderCases),
                         [](const auto& c) { return testing::CaseName(c.param.label); });

TEST(TypedValueReaderTest, MissingFileIsAnError) {
  Sandbox sandbox;
  // The constructor itself must throw; no read is needed to notice that the file is absent.
  EXPECT_THROW(TypedValueReader(sandbox.files, sandbox.folder.Join(kFileName)), Error);
}

// Every kind, with the values at the edges of its range, comes back from
// the writer's bytes exactly as it went in.
TEST(TypedValueWriterTest, EveryKindRoundTrips) {
  // Starts at 1, so the text holds 255 characters; the zero byte is covered by the Windows-1252
  // test below. The counter is an int because a char could not reach 256.
  std::string every_character;
  for (int b = 1; b < 256; ++b) every_character += static_cast<char>(b);
  const std::vector<TypedValue> values = {
      Empty(),
      Null(),
      Int16(std::numeric_limits<int16_t>::min()),
      Int16(std::numeric_limits<int16_t>::max()),
      Int32(std::numeric_limits<int32_t>::min()),
      Int32(std::numeric_limits<int32_t>::max()),
      Single(-0.1f),
      Single(std::numeric_limits<float>::infinity()),
      Double(1.0 / 3.0),
      Double(-1e300),
      Currency(std::numeric_limits<int64_t>::min()),
      Currency(std::numeric_limits<int64_t>::max()),
      Date(-1.25),  // 29 December 1899, 06:00
      Date(38023.5),
      Text(""),
      Text("Fifth Dawn"),
      Text(DecodeWindows1252(every_character)),
      Text(std::string(32767, 'z')),
      Text([] {  // the limit counts the file's bytes, not UTF-8's
        // 32767 characters of two bytes each make 65534 bytes of UTF-8, yet exactly the 32767
        // bytes the file allows.
        std::string s;
        for (int i = 0; i < 32767; ++i) s += "\u00E9";
        return s;
      }()),
      Boolean(true),
      Boolean(false),
      Byte(0),
      Byte(255),
  };
  TypedValueWriter writer;
  writer.WriteCount(static_cast<int16_t>(values.size()));
  for (const TypedValue& v : values) writer.WriteValue(v);

  Sandbox sandbox;
  sandbox.folder.WriteFile(kFileName, writer.bytes());
  TypedValueReader reader(sandbox.files, sandbox.folder.Join(kFileName));
  EXPECT_EQ(reader.ReadCount(), static_cast<int16_t>(values.size()));
  for (const TypedValue& v : values) {
    EXPECT_EQ(reader.ReadValue(), v) << v.DebugString();
    // The first value is a stored Empty, equal to what a read at the end returns, so only the flag
    // can tell the two apart. It must stay clear even after the last value.
    EXPECT_FALSE(reader.AtEnd());
  }
  // Compared before the extra read: the values together must have used up every byte written.
  EXPECT_EQ(reader.offset(), writer.bytes().size());
  reader.ReadValue();
  EXPECT_TRUE(reader.AtEnd());
}

TEST(TypedValueWriterTest, BooleanTrueIsAllBitsSet) {
  TypedValueWriter writer;
  writer.WriteValue(Boolean(true));
  // The bytes are compared directly because a round trip could not show a difference: the reader
  // also takes a stored 1 as true.
  EXPECT_EQ(writer.bytes(), Code(11) + "\xFF\xFF");
}

struct RefusedText {
  const char* label;
  std::string utf8;
};

// Refusals come from three causes: a character without a byte in the code page, malformed UTF-8,
// and a length over the limit. The last two entries are one byte over 32767 as stored, although
// the second of them is 65536 bytes long in UTF-8.
const RefusedText kRefusedTexts[] = {
    {"U+0080 has no byte (0x80 is the euro sign)", "\u0080"},
    {"U+0100 is outside the code page", "\u0100"},
    {"a character outside the basic plane", "\U0001F0A1"},
    {"a stray continuation byte", "\x80"},
    {"an overlong encoding of a slash", "\xC0\xAF"},
    {"an encoded surrogate", "\xED\xA0\x80"},
    {"a sequence cut short", "ab\xE2\x82"},
    {"32768 bytes", std::string(32768, 'x')},
    {"32768 characters of two bytes in UTF-8 but one in the file",
     [] {
       std::string s;
       for (int i = 0; i < 32768; ++i) s += "\u00E9";
       return s;
     }()},
};

TEST(TypedValueWriterTest, RefusesTextsTheFormatCannotHold) {
  for (const RefusedText& c : kRefusedTexts) {
    SCOPED_TRACE(c.label);
    TypedValueWriter writer;
    // Gives the writer something to keep, so the check after the refusal covers earlier output as
    // well.
    writer.WriteValue(Int16(1));
    const std::string before = writer.bytes();
    EXPECT_THROW(writer.WriteValue(Text(c.utf8)), Error);
    // Not even the type code of the refused text may remain, or a caller that catches the error
    // and writes on would produce a file whose values are out of step.
    EXPECT_EQ(writer.bytes(), before);
  }
}

TEST(Windows1252Test, EveryByteDecodesAndEncodesBack) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  const std::string utf8 = DecodeWindows1252(all);
  // A round trip alone would also pass with two characters swapped in both directions, hence the
  // fixed pairs that follow.
  EXPECT_EQ(EncodeWindows1252(utf8), all);
  // Bytes below 0x80 and from 0xA0 are the characters of their own number.
  EXPECT_EQ(DecodeWindows1252("\x41\xA0\xFF"), "A\u00A0\u00FF");
  EXPECT_EQ(DecodeWindows1252("\x80\x8A\x99\x9F"), "\u20AC\u0160\u2122\u0178");
  // ASCII is passed over a word at a time: a high byte right after a whole
  // word, or in the tail behind two, is still decoded.
  EXPECT_EQ(DecodeWindows1252("Auriok G\xE9"), "Auriok G\u00E9");
  // The accented byte has index 18, behind 16 plain bytes that make two words of 8, and too few
  // bytes follow to fill a third.
  EXPECT_EQ(DecodeWindows1252("Fifth Dawn, by Ren\xE9 C"), "Fifth Dawn, by Ren\u00E9 C");
}

// Values that straddle the reader's buffer come back whole: large texts
// at odd offsets among many small values, beyond several buffers' worth.
TEST(TypedValueReaderTest, StreamsAFileLargerThanItsBuffer) {
  // An Int32 takes 6 bytes, a Byte 3 and each large text 32771, so the odd sizes keep shifting
  // where values fall. The eight texts, at i = 1, 5001 and so on to 35001, bring the file to
  // 542170 bytes.
  std::vector<TypedValue> values;
  for (int i = 0; i < 40000; ++i) {
    values.push_back(Int32(i));
    if (i % 5000 == 1) values.push_back(Text(std::string(32767, static_cast<char>('a' + i % 26))));
    if (i % 3 == 0) values.push_back(Byte(static_cast<uint8_t>(i)));
  }
  TypedValueWriter writer;
  for (const TypedValue& v : values) writer.WriteValue(v);
  // Stops the test if the file is 262144 bytes or less, since a small file would prove little
  // about refilling.
  ASSERT_GT(writer.bytes().size(), 4u * 64 * 1024);

  Sandbox sandbox;
  sandbox.folder.WriteFile(kFileName, writer.bytes());
  TypedValueReader reader(sandbox.files, sandbox.folder.Join(kFileName));
  for (size_t i = 0; i < values.size(); ++i) {
    // Stops at the first mismatch; once one value is out of step, those after it would mostly fail
    // too and bury the index that matters.
    ASSERT_EQ(reader.ReadValue(), values[i]) << "value " << i;
  }
  // The last value is a Byte, as 39999 is divisible by 3. Reading it uses up the file, but only
  // the next read may set the flag.
  EXPECT_FALSE(reader.AtEnd());
  EXPECT_EQ(reader.ReadValue(), Empty());
  EXPECT_TRUE(reader.AtEnd());
}

}  // namespace
}  // namespace quillark
