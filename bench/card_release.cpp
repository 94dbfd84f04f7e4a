/*
 * Makes synthetic card releases for benchmarks: a folder with a database, small fixed tables and a
 * Card file of a chosen number of rows, or the same rows as CSV. Each card row is computed from
 * its number and edition alone, so the data file, the CSV file and the rows stored straight into
 * the database agree without sharing any state. Editions keep a row's key and redraw its other
 * data, which is how a load can be made to edit existing records instead of adding new ones. The
 * key order changes only the sequence in which rows are written.
 */
#include "bench/card_release.h"

#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <numeric>
#include <random>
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
  // Each step can be undone (an addition, xor-shifts, products with odd constants, all modulo
  // 2^64), so two different inputs never give the same hash.
  x += 0x9E3779B97F4A7C15ULL;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
  return x ^ (x >> 31);
}

// Uses `h` as a store of digits: the remainder chooses the word and the division removes what was
// used, so the next pick draws on fresh digits. With h = 50 and 24 words, 50 % 24 = 2 takes the
// third word and leaves h = 2. Changing the length of a list therefore also changes the picks that
// follow it.
template <size_t N>
const char* Pick(const char* const (&words)[N], uint64_t& h) {
  const char* word = words[h % N];
  h /= N;
  return word;
}

// 24 adjectives and 24 nouns give only 576 pairs, so larger files repeat the words and need the
// number in the title.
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
// Repeats act as weights: about half the cards get C, a third U and a sixth R.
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
  // Closing writes out what the stream still buffers, so the check has to come after it to notice
  // a failure there, such as a full disk.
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
  // No row count is written, so each row must hold one value for each column, in the order of the
  // identifiers.
  TypedValueWriter writer;
  writer.WriteCount(static_cast<int16_t>(columns.size()));
  for (const char* column : columns) writer.WriteValue(Text(column));
  for (const auto& row : rows) {
    for (const TypedValue& value : row) writer.WriteValue(value);
  }
  WriteFile(path, writer.bytes());
}

// Runs `sql`, which may hold several statements, against the database at `path`, and creates the
// file when it is missing.
void ExecSql(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  int code =
      sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  char* message = nullptr;
  if (code == SQLITE_OK) code = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
  // Copied before the free and the close below, which release the buffers these pointers lead to.
  // `message` is null when the open itself failed; `db` is null only when SQLite could not
  // allocate the connection.
  const std::string why = message != nullptr ? message : (db ? sqlite3_errmsg(db) : "no memory");
  sqlite3_free(message);
  // A connection whose open failed must be closed too, and closing null does nothing.
  sqlite3_close(db);
  if (code != SQLITE_OK) throw std::runtime_error("cannot build " + path + ": " + why);
}

// A CSV field: quoted, with its quotes doubled, when it holds a comma, a
// quote or a line break.
void AppendCsvField(std::string& line, const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) {
    line += text;
    return;
  }
  line += '"';
  // For example, the text a,"b" becomes "a,""b""" in the line.
  for (const char c : text) {
    if (c == '"') line += '"';
    line += c;
  }
  line += '"';
}

// Stores rows 0 to `rows` - 1 of `edition` in the Card table of the
// database at `path`, in one transaction, each value as the engine layer
// stores its field's type: currency as its REAL amount, Boolean as 1 or 0.
void FillCards(const std::string& path, int64_t rows, int edition) {
  sqlite3* db = nullptr;
  // Opened without the create flag, so a missing database is an error here and not a new, empty
  // file. From here on each step runs only while `code` is still SQLITE_OK.
  int code = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
  sqlite3_stmt* insert = nullptr;
  if (code == SQLITE_OK) code = sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  if (code == SQLITE_OK) {
    code = sqlite3_prepare_v2(db,
                              "INSERT INTO Card (Series, Title, EncNbr, Color, Rarity, CardType, "
                              "CastingCost, Strength, Artist, Price, Foil, CardText) VALUES "
                              "(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)",
                              -1, &insert, nullptr);
  }
  auto text = [&insert](int index, const std::string& value) {
    // SQLITE_TRANSIENT makes SQLite take its own copy, so no binding points into `row` after the
    // loop pass that made it.
    sqlite3_bind_text(insert, index, value.data(), static_cast<int>(value.size()),
                      SQLITE_TRANSIENT);
  };
  for (int64_t i = 0; code == SQLITE_OK && i < rows; ++i) {
    const CardRow row = MakeCardRow(i, edition);
    text(1, row.series);
    text(2, row.title);
    sqlite3_bind_int(insert, 3, row.enc_nbr);
    text(4, row.color);
    text(5, row.rarity);
    text(6, row.card_type);
    text(7, row.casting_cost);
    if (row.strength) {
      text(8, *row.strength);
    } else {
      // Bindings survive `sqlite3_reset`, so without this null the card would be stored with the
      // strength of an earlier row.
      sqlite3_bind_null(insert, 8);
    }
    text(9, row.artist);
    // The price is held in ten-thousandths: 12500 is stored as 1.25.
    sqlite3_bind_double(insert, 10, static_cast<double>(row.price_scaled) / 10000.0);
    sqlite3_bind_int(insert, 11, row.foil ? 1 : 0);
    text(12, row.card_text);
    code = sqlite3_step(insert);
    // A good step gives SQLITE_DONE, and the reset turns that into SQLITE_OK so that the loop goes
    // on. Any other result ends the loop and skips the COMMIT, and closing the connection then
    // rolls back every row.
    if (code == SQLITE_DONE) code = sqlite3_reset(insert);
  }
  if (code == SQLITE_OK) code = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  // The message is read before the finalize and the close, and the statement is finalized first
  // because `sqlite3_close` refuses a connection that still has one.
  const std::string why = db ? sqlite3_errmsg(db) : "no memory";
  sqlite3_finalize(insert);
  sqlite3_close(db);
  if (code != SQLITE_OK) throw std::runtime_error("cannot fill " + path + ": " + why);
}

}  // namespace

// Gives the numbers 0 to `rows` - 1, each exactly once, in ascending or shuffled order.
std::vector<int64_t> RowOrder(int64_t rows, KeyOrder order) {
  std::vector<int64_t> numbers(static_cast<size_t>(rows));
  std::iota(numbers.begin(), numbers.end(), int64_t{0});
  if (order == KeyOrder::kRandom) {
    // A fixed seed and a shuffle written out here (std::shuffle's steps are
    // the library's choice), so every run loads the same file.
    std::mt19937_64 random(20260101);
    // A Fisher-Yates shuffle from the end: the last open place is swapped with any place up to and
    // including itself. For three rows, place 2 swaps with one of 0 to 2, then place 1 with 0 or
    // 1. The C++ standard fixes the output of `mt19937_64`, so the order is the same with every
    // library.
    for (size_t i = numbers.size(); i > 1; --i) {
      std::swap(numbers[i - 1], numbers[random() % i]);
    }
  }
  return numbers;
}

CardRow MakeCardRow(int64_t number, int edition) {
  // The edition is left out of this hash, so series, title and number stay the same in every
  // edition and a later edition finds the earlier record by its key.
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
  // The picks eat `h` in this order, so adding, removing or moving one changes the values of the
  // columns after it.
  row.color = Pick(kColors, h);
  row.rarity = Pick(kRarities, h);
  row.card_type = Pick(kTypes, h);
  row.casting_cost = Pick(kCosts, h);
  // Drawn even for a card that is no creature, so the use of `h` does not depend on the card type.
  // Such a card keeps an empty `strength`, which is stored as null.
  const char* strength = Pick(kStrengths, h);
  if (row.card_type.find("Creature") != std::string::npos) row.strength = strength;
  row.artist = Pick(kArtists, h);
  // Gives 0 to 499,750 ten-thousandths, that is 0 to 49.975 in steps of 0.025, so many prices need
  // three decimals.
  row.price_scaled = static_cast<int64_t>(h % 2000) * 250;
  h /= 2000;
  row.foil = h % 8 == 0;
  h /= 8;
  row.card_text = Pick(kSentences, h);
  // Adds none, one or two sentences to the first, so texts differ in length.
  for (int extra = static_cast<int>(h % 3); extra > 0; --extra) {
    row.card_text += " ";
    row.card_text += Pick(kSentences, h);
  }
  return row;
}

// Writes the Card data file and returns its size in bytes. The column header goes into the writer
// once, before the first row, and leaves with the first flush.
uint64_t WriteCardFile(const std::string& path, int64_t rows, int edition, KeyOrder order) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  Check(out, path);
  TypedValueWriter writer;
  writer.WriteCount(static_cast<int16_t>(kCardColumns.size()));
  for (const char* column : kCardColumns) writer.WriteValue(Text(column));
  uint64_t size = 0;
  auto flush = [&] {
    // Takes the collected bytes out of the writer; the fresh writer below starts the next batch
    // from nothing.
    const std::string bytes = writer.Release();
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    Check(out, path);
    size += bytes.size();
    writer = TypedValueWriter();
  };
  for (const int64_t i : RowOrder(rows, order)) {
    const CardRow row = MakeCardRow(i, edition);
    // The values must come in the order of `kCardColumns`, whose identifiers head the file.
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
    // Flushing at 1 MiB keeps memory for file bytes small however many rows are asked for. The
    // test follows a complete row, so a batch never ends inside one.
    if (writer.bytes().size() >= (1 << 20)) flush();
  }
  // Writes the rows left since the last full batch, and with no rows at all still writes the
  // header.
  flush();
  out.close();
  Check(out, path);
  return size;
}

// Writes the rows that `WriteCardFile` would write for the same arguments, in the same order, with
// no header line.
void WriteCardCsv(const std::string& path, int64_t rows, int edition, KeyOrder order) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  Check(out, path);
  std::string line;
  for (const int64_t i : RowOrder(rows, order)) {
    const CardRow row = MakeCardRow(i, edition);
    line.clear();
    for (const std::string* text : {&row.series, &row.title}) {
      AppendCsvField(line, *text);
      line += ',';
    }
    // The loop above left a comma behind the title; from here on each field brings its own comma
    // in front.
    line += std::to_string(row.enc_nbr);
    for (const std::string* text : {&row.color, &row.rarity, &row.card_type, &row.casting_cost}) {
      line += ',';
      AppendCsvField(line, *text);
    }
    line += ',';
    // A card without strength leaves nothing between its two commas.
    if (row.strength) AppendCsvField(line, *row.strength);
    line += ',';
    AppendCsvField(line, row.artist);
    line += ',' + CurrencyText(row.price_scaled) + ',' + (row.foil ? "1" : "0") + ',';
    AppendCsvField(line, row.card_text);
    line += '\n';
    out << line;
  }
  out.close();
  Check(out, path);
}

// Needs schema.sql, collection.sql and release/FD.gif under `sample_dir`. The database is built
// before any cards are stored, since `FillCards` expects the Card table to exist.
void MakeReleaseFolder(const std::string& folder, int64_t cards, const std::string& sample_dir,
                       const ReleaseOptions& options) {
  fs::create_directories(fs::path(folder) / "Graphics" / "Series");
  const std::string database = folder + "/Quillark.mdb";
  // An earlier database would make the schema script run against tables that are already there.
  // Removing a file that does not exist is no error.
  fs::remove(database);
  ExecSql(database,
          ReadFile(sample_dir + "/schema.sql") + ReadFile(sample_dir + "/collection.sql"));
  // Edition 0 here and edition 1 in FDCard.dat share every key, so each loaded row meets a record
  // that already exists.
  if (options.every_key_exists) FillCards(database, cards, 0);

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
  WriteCardFile(folder + "/FDCard.dat", cards, 1, options.order);
  // Overwriting lets the same folder be built again.
  fs::copy_file(sample_dir + "/release/FD.gif", folder + "/FD.gif",
                fs::copy_options::overwrite_existing);
}

}  // namespace quillark::bench
