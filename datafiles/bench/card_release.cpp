/*
 * Generates card rows from hashed row numbers, encodes them with `TypedValueWriter` and lays out a
 * folder around them. `MakeReleaseFolder` drives the rest: it builds the database from SQL
 * scripts, writes four small tables whole, then has `WriteCardFile` stream the large one, row by
 * row, from `MakeCardRow`. Failed writes and SQL errors surface as exceptions, which leave a
 * partly built folder behind.
 */
#include "datafiles/bench/card_release.h"

#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "database/typed_value.h"
#include "datafiles/typed_value_writer.h"

namespace quillark::bench {
namespace {

namespace fs = std::filesystem;

// A well-mixed 64-bit hash of a row number (splitmix64), so neighbouring rows
// get unrelated words.
uint64_t Mix(uint64_t x) {
  // The addition moves row 0 off zero, which the steps below would map to zero again. Those steps
  // are reversible modulo 2^64, so different inputs keep different results.
  x += 0x9E3779B97F4A7C15ULL;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
  return x ^ (x >> 31);
}

// Spends `h` like a number with mixed digits: the remainder picks the word and the quotient is
// left for the next choice. With h = 100, `kColors` (6 words) gives index 4, "Green", and leaves
// 16; `kRarities` then gives index 4, "U", and leaves 2.
template <size_t N>
const char* Pick(const char* const (&words)[N], uint64_t& h) {
  const char* word = words[h % N];
  h /= N;
  return word;
}

constexpr const char* kAdjectives[] = {
    "Auriok",   "Cobalt",    "Thornvault", "Sunspark", "Quillglass", "Mirrorshard",
    "Ironfist", "Darksteel", "Vedalken",   "Krark",    "Myr",        "Silver",
    "Ember",    "Glimmer",   "Razor",      "Spire",    "Tangle",     "Vault",
    "Ardent",   "Blinkmoth", "Copper",     "Dross",    "Furnace",    "Leonin"};
constexpr const char* kNouns[] = {
    "Glassblade", "Lance",  "Insight", "Behemoth", "Sentinel", "Relic",     "Crusher", "Golem",
    "Shaman",     "Drake",  "Warden",  "Oracle",   "Hound",    "Colossus",  "Sliver",  "Engine",
    "Scarab",     "Tyrant", "Herald",  "Lancer",   "Sage",     "Harbinger", "Wurm",    "Pilgrim"};
constexpr const char* kColors[] = {"White", "Blue", "Black", "Red", "Green", "Artifact"};
// Repeated entries act as weights: "C" comes up about three times in six, "U" twice, "R" once.
constexpr const char* kRarities[] = {"C", "C", "C", "U", "U", "R"};
constexpr const char* kTypes[] = {"Creature - Human Soldier",
                                  "Instant",
                                  "Sorcery",
                                  "Artifact Creature - Golem",
                                  "Artifact",
                                  "Enchantment",
                                  "Creature - Beast",
                                  "Artifact - Equipment"};
constexpr const char* kCosts[] = {"W", "1U", "2B", "3R", "4GG", "5", "X", "2WW"};
constexpr const char* kStrengths[] = {"1/1", "2/1", "2/2", "3/4", "6/6", "0/3"};
// Some names carry letters beyond ASCII, so the Windows-1252 decoding is
// part of what is measured, as it is with the real release.
constexpr const char* kArtists[] = {"Renée Calloway",  "Marcus Ferrante", "Ilse Brandvold",
                                    "Tomás Oyelaran",  "Kit Ashworth",    "Jun Takahara",
                                    "Søren Halvorsen", "Ana Peña"};
constexpr const char* kSentences[] = {
    "First strike.",
    "Trample.",
    "Draw three cards, then discard a card.",
    "Vigilance. Sunburst: it gets a +1/+1 counter for each color of mana spent to cast it.",
    "{T}: Add one mana of any color.",
    "Equipped creature gets +1/-1.",
    "When it comes into play, you may search your library for a basic land card.",
    "Deals 3 damage to target creature or player."};

void Check(std::ostream& out, const std::string& path) {
  if (!out) throw std::runtime_error("cannot write " + path);
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffered bytes, so a write that fails only then is still seen by the check
  // below.
  out.close();
  Check(out, path);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

TypedValue Text(std::string s) { return TypedValue::Text(std::move(s)); }

// A small table's data file: the column identifiers, then the rows.
void WriteTable(const std::string& path, std::initializer_list<const char*> columns,
                const std::vector<std::vector<TypedValue>>& rows) {
  TypedValueWriter writer;
  // The count is stored once and rows have no end marker, so each row must hold exactly as many
  // values as there are columns.
  writer.WriteCount(static_cast<int16_t>(columns.size()));
  for (const char* column : columns) writer.WriteValue(Text(column));
  for (const auto& row : rows) {
    for (const TypedValue& value : row) writer.WriteValue(value);
  }
  WriteFile(path, writer.bytes());
}

void ExecSql(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  int code =
      sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  char* message = nullptr;
  if (code == SQLITE_OK) code = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
  // Copies the reason before the next two calls release the memory it points to. A failed open
  // usually still yields a handle, which holds the error text and has to be closed; a null handle
  // means SQLite could not allocate one.
  const std::string why = message != nullptr ? message : (db ? sqlite3_errmsg(db) : "no memory");
  sqlite3_free(message);
  sqlite3_close(db);
  if (code != SQLITE_OK) throw std::runtime_error("cannot build " + path + ": " + why);
}

}  // namespace

CardRow MakeCardRow(int64_t number, int edition) {
  uint64_t h = Mix(static_cast<uint64_t>(number));
  CardRow row;
  row.series = "FD";
  // The number keeps every title unique; the words in front scatter the
  // titles over the index.
  row.title =
      std::string(Pick(kAdjectives, h)) + " " + Pick(kNouns, h) + " " + std::to_string(number + 1);
  row.enc_nbr = static_cast<int32_t>(40001 + number);
  // The data columns depend on the edition too, so an edited row differs.
  h = Mix(static_cast<uint64_t>(number) * 31 + static_cast<uint64_t>(edition));
  row.color = Pick(kColors, h);
  row.rarity = Pick(kRarities, h);
  row.card_type = Pick(kTypes, h);
  row.casting_cost = Pick(kCosts, h);
  // Drawn for every row, though kept only where the type contains "Creature", so that the part of
  // the hash left for later columns does not depend on the type.
  const char* strength = Pick(kStrengths, h);
  if (row.card_type.find("Creature") != std::string::npos) row.strength = strength;
  row.artist = Pick(kArtists, h);
  // Gives 0 to 499750 in steps of 250, that is 0.0000 to 49.9750 in steps of 0.0250.
  row.price_scaled = static_cast<int64_t>(h % 2000) * 250;
  h /= 2000;
  row.foil = h % 8 == 0;
  h /= 8;
  row.card_text = Pick(kSentences, h);
  // The number of extra sentences is fixed before the loop, where `Pick` changes `h`. The text has
  // one to three sentences, and one may repeat.
  for (int extra = static_cast<int>(h % 3); extra > 0; --extra) {
    row.card_text += " ";
    row.card_text += Pick(kSentences, h);
  }
  return row;
}

uint64_t WriteCardFile(const std::string& path, int64_t rows, int edition) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  Check(out, path);
  TypedValueWriter writer;
  writer.WriteCount(static_cast<int16_t>(kCardColumns.size()));
  for (const char* column : kCardColumns) writer.WriteValue(Text(column));
  uint64_t size = 0;
  // Moves the encoded bytes to disk and starts a new writer, so memory holds about one chunk. Only
  // the first chunk begins with the column header; later ones continue the rows directly.
  auto flush = [&] {
    const std::string bytes = writer.Release();
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    Check(out, path);
    size += bytes.size();
    writer = TypedValueWriter();
  };
  for (int64_t i = 0; i < rows; ++i) {
    const CardRow row = MakeCardRow(i, edition);
    // The twelve values follow `kCardColumns` one for one; a change to either must be made in
    // both, or values land under the wrong columns.
    writer.WriteValue(Text(row.series));
    writer.WriteValue(Text(row.title));
    writer.WriteValue(TypedValue::Int32(row.enc_nbr));
    writer.WriteValue(Text(row.color));
    writer.WriteValue(Text(row.rarity));
    writer.WriteValue(Text(row.card_type));
    writer.WriteValue(Text(row.casting_cost));
    writer.WriteValue(row.strength ? Text(*row.strength) : TypedValue::Null());
    writer.WriteValue(Text(row.artist));
    writer.WriteValue(TypedValue::FromCurrency(row.price_scaled));
    writer.WriteValue(TypedValue::Boolean(row.foil));
    writer.WriteValue(Text(row.card_text));
    // Tested between rows, so a chunk passes 1 MiB by less than one row.
    if (writer.bytes().size() >= (1 << 20)) flush();
  }
  // Writes the last partial chunk, or the header alone when `rows` is 0.
  flush();
  out.close();
  Check(out, path);
  return size;
}

void MakeReleaseFolder(const std::string& folder, int64_t cards, const std::string& sample_dir) {
  fs::create_directories(fs::path(folder) / "Graphics" / "Series");
  const std::string database = folder + "/Quillark.mdb";
  // `ExecSql` opens an existing database as it is, so the scripts would otherwise run against
  // tables from an earlier run. Removing a file that is not there is no error.
  fs::remove(database);
  ExecSql(database,
          ReadFile(sample_dir + "/schema.sql") + ReadFile(sample_dir + "/collection.sql"));

  using V = TypedValue;
  WriteTable(folder + "/FDGoal.dat", {"GoalID", "Description", "SortOrder"},
             {{V::Int32(2), Text("Four of every Mirrodin and Fifth Dawn common"), V::Int32(20)},
              {V::Int32(3), Text("Complete Fifth Dawn"), V::Int32(30)},
              {V::Int32(4), Text("A foil of every Fifth Dawn rare"), V::Int32(40)}});
  WriteTable(
      folder + "/FDSeries.dat",
      {"SeriesCD", "SeriesName", "ReleaseDate", "CardCount", "LegalE", "LegalS", "SortOrder"},
      {{Text("FD"), Text("Fifth Dawn"), V::FromDate(38142), V::Int16(165), V::Boolean(true),
        V::Boolean(true), V::Int32(160)}});
  WriteTable(folder + "/FDSpell.dat", {"Title", "SpellType", "CastingCost", "RulesText"},
             {{Text("Sunspark Lance"), Text("Instant"), Text("R"),
               Text("Sunspark Lance deals 3 damage to target creature or player.")},
              {Text("Quillglass Insight"), Text("Sorcery"), Text("1U"),
               Text("Draw three cards, then discard a card.")}});
  WriteTable(
      folder + "/FDCreature.dat", {"Title", "CreatureType", "Power", "Toughness", "RulesText"},
      {{Text("Auriok Glassblade"), Text("Human Soldier"), V::Byte(2), V::Byte(1),
        Text("First strike")},
       {Text("Thornvault Behemoth"), Text("Beast"), V::Byte(6), V::Byte(6), Text("Trample")}});
  WriteCardFile(folder + "/FDCard.dat", cards, 1);
  // Without the overwrite option, a second run into the same folder would throw here.
  fs::copy_file(sample_dir + "/release/FD.gif", folder + "/FD.gif",
                fs::copy_options::overwrite_existing);
}

}  // namespace quillark::bench
