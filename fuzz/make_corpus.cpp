// Writes the fuzz targets' seed corpus: small data files, sound and
// damaged, each showing one thing the format or the loader meets, and the
// choices of generated schemas.
//
//   make_fuzz_corpus <folder>   writes <folder>/reader/*, <folder>/loader/*
//                               and <folder>/schema/*
//
// A loader seed is a table's number (0 Goal, 1 Series, 2 Spell, 3 Creature,
// 4 Card) followed by that table's data file. The corpus is committed; run
// this again after changing it (the `fuzz_corpus` target does).
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "testing/data_file_builder.h"
#include "testing/generated_schema.h"

namespace quillark::testing {
namespace {

namespace fs = std::filesystem;

// Creates the folder with its parents and replaces a file of the same name; seeds under other
// names stay, so a renamed seed leaves its old file behind. Binary mode and the explicit size keep
// zero bytes and line ends as they are. A file that does not open ends the program with status 1.
void Write(const fs::path& folder, const std::string& name, const std::string& bytes) {
  fs::create_directories(folder);
  std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    std::fprintf(stderr, "cannot write %s\n", (folder / name).c_str());
    std::exit(1);
  }
}

// One row with eleven values under eleven columns; a kind added here needs a column as well.
// -70000 does not fit 16 bits, and the text mixes characters of one, two and three UTF-8 bytes.
std::string EveryKind() {
  return DataFile()
      .Columns({"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k"})
      .Row({Empty(), Null(), Int16(-2), Int32(-70000), Single(1.5f), Double(-2.25),
            Currency(123456789), Date(38142.5), Text("caf\xC3\xA9 \xE2\x82\xAC"), Boolean(true),
            Byte(255)})
      .bytes();
}

// These seeds carry no table number, because the reader target takes its whole input as the data
// file.
void WriteReaderCorpus(const fs::path& folder) {
  Write(folder, "empty.dat", "");
  Write(folder, "one-byte.dat", "\x01");
  Write(folder, "count-only.dat", DataFile().Count(3).bytes());
  // The reader target reads on to the end whatever the count says, so the value after a count of
  // zero is still read.
  Write(folder, "count-zero-with-values.dat", DataFile().Count(0).Value(Int16(7)).bytes());
  Write(folder, "negative-count.dat", DataFile().Count(-1).bytes());
  Write(folder, "header-no-rows.dat",
        DataFile().Columns({"Title", "SpellType", "RulesText"}).bytes());
  Write(folder, "every-kind.dat", EveryKind());
  Write(folder, "empty-text.dat", DataFile().Count(2).Value(Text("")).Value(Text("x")).bytes());
  // Raw puts these bytes in as they stand. They are not valid UTF-8, as 0x80 cannot begin a
  // character.
  Write(folder, "high-bytes.dat",
        DataFile().Count(1).Raw(RawText("\x80\x81\x8D\x8F\x90\x9D\x9F\xA0\xFF")).bytes());
  // 0xFFFF is -1 in 16 bits and encodes back to itself. 0x0001 also reads as true but encodes back
  // differently, which is the case the reader target compares with a freshly encoded true.
  Write(folder, "boolean-odd-pattern.dat",
        DataFile().Count(1).Raw(Code(11) + Le16(0x0001)).Raw(Code(11) + Le16(0xFFFF)).bytes());
  Write(folder, "cut-after-code.dat", DataFile().Count(1).Raw(Code(5)).bytes());
  // Three is less than the eight bytes of a double, so the file ends inside the number.
  Write(folder, "cut-in-payload.dat", DataFile().Count(1).Value(Double(1.0)).CutBy(3).bytes());
  Write(folder, "cut-in-text.dat", DataFile().Count(1).Value(Text("Fifth Dawn")).CutBy(4).bytes());
  // A sound value comes first, so the code is met by a reader already under way.
  Write(folder, "unknown-code.dat", DataFile().Count(1).Value(Int16(1)).Raw(Code(9)).bytes());
  Write(folder, "code-above-table.dat", DataFile().Count(1).Raw(Code(0x2008)).bytes());
  // 0x8000 is 32768, one more than a signed 16-bit number holds, and no text follows it.
  Write(folder, "text-too-long.dat", DataFile().Count(1).Raw(Code(8) + Le16(0x8000)).bytes());
  Write(folder, "long-text.dat", DataFile().Count(1).Value(Text(std::string(3000, 'q'))).bytes());
}

// A loader seed: the table's number, then the file.
std::string For(char table, const DataFile& file) { return std::string(1, table) + file.bytes(); }

void WriteLoaderCorpus(const fs::path& folder) {
  // Raw byte values, not the digits '0' to '4'. For builds its prefix by length, so Goal's zero
  // byte is kept. The numbers must stay those the loader target expects, or a seed reaches another
  // table.
  constexpr char kGoal = 0, kSeries = 1, kSpell = 2, kCreature = 3, kCard = 4;
  Write(folder, "goal.bin",
        For(kGoal, DataFile()
                       .Columns({"GoalID", "Description", "SortOrder", "Achieved"})
                       .Row({Int32(2), Text("Four of every common"), Int32(25), Boolean(false)})
                       .Row({Int32(3), Text("Complete Fifth Dawn"), Int32(30), Boolean(true)})));
  Write(folder, "goal-refused-key.bin",
        For(kGoal, DataFile().Columns({"GoalID", "SortOrder"}).Row({Text("three"), Int32(1)})));
  Write(folder, "series.bin",
        For(kSeries, DataFile()
                         .Columns({"SeriesCD", "SeriesName", "ReleaseDate", "CardCount", "LegalE",
                                   "LegalS", "SortOrder"})
                         .Row({Text("FD"), Text("Fifth Dawn"), Date(38142), Int16(165),
                               Boolean(true), Boolean(true), Int32(160)})
                         .Row({Text("mr"), Text("Mirage"), Date(35346), Int16(350), Boolean(false),
                               Null(), Int32(60)})));
  // Columns named by number, in mixed integer kinds. Counted from zero in the list of series.bin,
  // 3 is CardCount (165) and 6 is SortOrder (160); -1 and 99 fall outside that list of seven.
  Write(folder, "series-numeric-ids.bin",
        For(kSeries, DataFile()
                         .ColumnIds({Int16(0), Int16(1), Int32(3), Byte(6), Int16(-1), Int16(99)})
                         .Row({Text("FD"), Text("Fifth Dawn"), Int16(165), Int32(160), Text("x"),
                               Text("y")})));
  Write(folder, "spell.bin",
        For(kSpell, DataFile()
                        .Columns({"Title", "SpellType", "CastingCost", "RulesText"})
                        .Row({Text("Fist of Suns"), Text("Artifact"), Text("3"),
                              Text("You may pay WUBRG rather than pay the mana cost.")})));
  // The unknown column stands between two known ones, so SpellType gets its own value only if the
  // place of Nonsense is counted.
  Write(folder, "spell-unknown-column.bin",
        For(kSpell, DataFile()
                        .Columns({"Title", "Nonsense", "SpellType"})
                        .Row({Text("Skullclamp"), Int16(1), Text("Artifact")})));
  // A double quote ends a quoted SQL name and a single quote ends a string, so both the header and
  // a value hold text that would alter a statement it was pasted into.
  Write(folder, "spell-injection.bin",
        For(kSpell, DataFile()
                        .Columns({"Title", "SpellType\"; DROP TABLE Card; --"})
                        .Row({Text("x'); DROP TABLE Spell; --"), Text("y")})));
  // Both rows have the same Title and CreatureType. The second changes the numbers' kinds: 300 is
  // too large for a byte and 2.5 has a fraction.
  Write(folder, "creature.bin",
        For(kCreature,
            DataFile()
                .Columns({"Title", "CreatureType", "Power", "Toughness"})
                .Row({Text("Bringer of the Red Dawn"), Text("Bringer"), Byte(5), Byte(5)})
                .Row({Text("Bringer of the Red Dawn"), Text("Bringer"), Int16(300), Double(2.5)})));
  Write(folder, "card.bin",
        For(kCard, DataFile()
                       .Columns({"Series", "Title", "EncNbr", "Color", "Rarity", "Price", "Foil",
                                 "Quantity"})
                       .Row({Text("FD"), Text("Bringer of the Red Dawn"), Int32(40001), Text("Red"),
                             Text("R"), Currency(37500), Boolean(false), Int16(1)})
                       .Row({Text("ds"), Text("SKULLCLAMP"), Int32(39502), Text("Artifact"),
                             Text("U"), Currency(30000), Boolean(true), Null()})));
  Write(
      folder, "card-keys-only.bin",
      For(kCard, DataFile().Columns({"Series", "Title"}).Row({Text("FD"), Text("Fist of Suns")})));
  // The header names one column but two values follow, so the second falls where the next row
  // would begin.
  Write(folder, "card-one-column.bin",
        For(kCard, DataFile().Columns({"Series"}).Row({Text("FD"), Text("Fist of Suns")})));
  // The file stops inside the second row but between two values, so the reader meets a plain end,
  // not a value cut short.
  Write(folder, "card-cut-in-keys.bin",
        For(kCard, DataFile()
                       .Columns({"Series", "Title", "EncNbr"})
                       .Row({Text("FD"), Text("Fist of Suns"), Int32(40002)})
                       .Value(Text("FD"))));
  Write(folder, "card-null-key.bin",
        For(kCard,
            DataFile().Columns({"Series", "Title", "EncNbr"}).Row({Null(), Null(), Int32(1)})));
  Write(folder, "card-bad-values.bin",
        For(kCard, DataFile()
                       .Columns({"Series", "Title", "EncNbr", "Price", "Quantity", "Rarity"})
                       .Row({Text("FD"), Text("Odd Card"), Double(1e300),
                             Double(-std::numeric_limits<double>::infinity()), Text("many"),
                             Text("too long for one letter")})
                       .Row({Int16(5), Date(-657434.5), Date(2958465.99),
                             Single(std::numeric_limits<float>::quiet_NaN()), Currency(-1),
                             Boolean(true)})));
  // The bad code follows a complete row, so the error comes after there is something to store.
  Write(folder, "card-bad-code.bin",
        For(kCard, DataFile()
                       .Columns({"Series", "Title", "EncNbr"})
                       .Row({Text("FD"), Text("Fist of Suns"), Int32(40002)})
                       .Raw(Code(9))));
  Write(folder, "goal-header-only.bin", For(kGoal, DataFile().Columns({"GoalID"})));
}

// Choices from a seed, each written down as a byte, so that ByteChoices
// reading those bytes makes the same choices.
class RecordedChoices : public Choices {
 public:
  explicit RecordedChoices(uint64_t seed) : seeded_(seed) {}
  // Each choice is kept as one byte, so n must not exceed 256: a choice of 260 would be written as
  // 4 and replay differently.
  uint32_t Below(uint32_t n) override {
    const uint32_t choice = seeded_.Below(n);
    bytes_ += static_cast<char>(choice);
    return choice;
  }
  const std::string& bytes() const { return bytes_; }

 private:
  SeededChoices seeded_;
  std::string bytes_;
};

// A schema seed: the choices of one of the test command's first cases.
void WriteSchemaCorpus(const std::filesystem::path& folder) {
  for (uint64_t seed = 1; seed <= 16; ++seed) {
    // A new recorder for each seed, so that a file holds the choices of its own case alone.
    RecordedChoices choices(seed);
    // The case itself is dropped; it is generated for the choices it asks for. A change to their
    // order or number makes the committed seeds stand for other cases.
    GenerateCase(choices);
    Write(folder, std::string("seed-") + std::to_string(seed) + ".bin", choices.bytes());
  }
}

}  // namespace
}  // namespace quillark::testing

int main(int argc, char** argv) {
  // Wrong usage returns 2, apart from the 1 of a failed write.
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_fuzz_corpus <folder>\n");
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  quillark::testing::WriteReaderCorpus(folder / "reader");
  quillark::testing::WriteLoaderCorpus(folder / "loader");
  quillark::testing::WriteSchemaCorpus(folder / "schema");
  return 0;
}
