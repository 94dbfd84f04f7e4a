/*
 * Every card value here is computed from a hash of its row number and an edition. MakeCardRow
 * builds the row, and CardValues turns it into typed values in the column order of the chosen
 * CardKinds. The data file, the CSV and the filled database all take their rows from CardValues,
 * so they agree value for value, while Columns gives the matching names and SQL types.
 * MakeReleaseFolder puts the pieces together in a fixed order: the sample database, then a
 * replacement Card table, then its rows, then the data files. File and SQLite failures surface as
 * exceptions.
 */
#include "testing/card_release.h"

#include <sqlite3.h>

#include <charconv>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <numeric>
#include <random>
#include <span>
#include <stdexcept>
#include <vector>

#include "database/ole_date.h"
#include "database/typed_value.h"
#include "datafiles/typed_value_writer.h"
#include "testing/file_bytes.h"

namespace quillark::testing {
namespace {

namespace fs = std::filesystem;

// A well-mixed 64-bit hash of a row number (splitmix64), so neighbouring rows
// get unrelated words.
uint64_t Mix(uint64_t x) {
  // Unsigned arithmetic wraps modulo 2^64, which the mixing relies on. Each step can be undone, so
  // different inputs give different hashes.
  x += 0x9E3779B97F4A7C15ULL;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
  return x ^ (x >> 31);
}

// Uses `h` as a store of choices: the remainder picks the word and the quotient is left for the
// next pick. With h = 100 and 24 words, the index is 4 and h becomes 4. The order of the calls is
// therefore part of the generated data: moving, adding or dropping one changes every later pick
// from the same hash.
template <size_t N>
const char* Pick(const char* const (&words)[N], uint64_t& h) {
  const char* word = words[h % N];
  h /= N;
  return word;
}

// The length of a list is the divisor in Pick, so adding or removing a word changes this pick and
// also the ones taken after it from the same hash.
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
// The repeats are weights: C comes up in about three rows of six, U in two and R in one.
constexpr const char* kRarities[] = {"C", "C", "C", "U", "U", "R"};
// MakeCardRow looks for the word "Creature" in these to decide whether a row has a strength; three
// of the eight hold it.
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
// Some sentences hold commas, so the CSV output needs its quoting.
constexpr const char* kSentences[] = {
    "First strike.",
    "Trample.",
    "Draw three cards, then discard a card.",
    "Vigilance. Sunburst: it gets a +1/+1 counter for each color of mana spent to cast it.",
    "{T}: Add one mana of any color.",
    "Equipped creature gets +1/-1.",
    "When it comes into play, you may search your library for a basic land card.",
    "Deals 3 damage to target creature or player."};

// A stream keeps its failed state and does not throw by default, so one call after several writes
// reports a failure in any of them.
void Check(std::ostream& out, const std::string& path) {
  if (!out) throw std::runtime_error("cannot write " + path);
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing writes out what is still buffered, so a failure such as a full disk may show only
  // here; the check has to come after it.
  out.close();
  Check(out, path);
}

TypedValue Text(std::string s) { return TypedValue::Text(std::move(s)); }

// A small table's data file: the column identifiers, then the rows.
void WriteTable(const std::string& path, std::initializer_list<const char*> columns,
                const std::vector<std::vector<TypedValue>>& rows) {
  // The column count is the only count written, with no mark between rows. Each row must therefore
  // hold one value per column, in column order, which the caller sees to.
  TypedValueWriter writer;
  writer.WriteCount(static_cast<int16_t>(columns.size()));
  for (const char* column : columns) writer.WriteValue(Text(column));
  for (const auto& row : rows) {
    for (const TypedValue& value : row) writer.WriteValue(value);
  }
  WriteFile(path, writer.bytes());
}

// Runs all the statements in `sql`, creating the database when it is missing, and stops at the
// first one that fails. Statements before it stay committed unless `sql` opens a transaction
// itself.
void ExecSql(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  int code =
      sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  char* message = nullptr;
  if (code == SQLITE_OK) code = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
  // Copied into a string before the message is freed and the connection closed, since both texts
  // belong to SQLite. A failed open still gives a connection to ask, except when memory ran out.
  const std::string why = message != nullptr ? message : (db ? sqlite3_errmsg(db) : "no memory");
  sqlite3_free(message);
  sqlite3_close(db);
  if (code != SQLITE_OK) throw std::runtime_error("cannot build " + path + ": " + why);
}

// A CSV field: quoted, with its quotes doubled, when it holds a comma, a
// quote or a line break.
void AppendCsvField(std::string& line, const std::string& text) {
  // A text without these characters goes in as it is. Otherwise 1/1, "x" becomes "1/1, ""x""", and
  // line breaks stay as they are inside the quotes.
  if (text.find_first_of(",\"\r\n") == std::string::npos) {
    line += text;
    return;
  }
  line += '"';
  for (const char c : text) {
    if (c == '"') line += '"';
    line += c;
  }
  line += '"';
}

// A Card column: its name, its declared type in the every-kind schema, the
// type SQLite stores its values as, and whether a row may leave it Null.
struct CardColumn {
  const char* name;
  // Empty for the release's columns, which use the sample's own Card table and never reach
  // CardSchema.
  const char* declared;
  // Used for the temporary table of FloorScript, where the column type turns the imported CSV text
  // into numbers.
  const char* stored;
  // Makes FloorScript turn an empty CSV field back into a Null.
  bool nullable;
};

// The order of each of these column tables must match the list CardValues returns for the same
// kinds, position by position. Nothing checks it: a column moved in one place only would put
// values under the wrong name.
constexpr CardColumn kReleaseColumns[] = {
    {"Series", "", "TEXT", false},      {"Title", "", "TEXT", false},
    {"EncNbr", "", "INTEGER", false},   {"Color", "", "TEXT", false},
    {"Rarity", "", "TEXT", false},      {"CardType", "", "TEXT", false},
    {"CastingCost", "", "TEXT", false}, {"Strength", "", "TEXT", true},
    {"Artist", "", "TEXT", false},      {"Price", "", "REAL", false},
    {"Foil", "", "INTEGER", false},     {"CardText", "", "TEXT", false},
};

constexpr CardColumn kEveryKindColumns[] = {
    {"Series", "TEXT(4) COLLATE NOCASE NOT NULL", "TEXT", false},
    {"Title", "TEXT(100) COLLATE NOCASE NOT NULL", "TEXT", false},
    {"Copies", "SMALLINT", "INTEGER", false},
    {"EncNbr", "LONG", "INTEGER", false},
    {"Weight", "SINGLE", "REAL", false},
    {"Rating", "DOUBLE", "REAL", false},
    {"Price", "CURRENCY", "REAL", false},
    {"Printed", "DATETIME", "TEXT", false},
    {"Foil", "BIT NOT NULL DEFAULT 0", "INTEGER", false},
    {"Grade", "BYTE", "INTEGER", false},
    {"Artist", "TEXT(50)", "TEXT", false},
    {"CardText", "LONGTEXT", "TEXT", false},
};

// Short rows: little text, so that SQLite's own work per row is small and
// the load's per-row cost shows.
constexpr CardColumn kShortRowColumns[] = {
    {"Series", "TEXT(4) COLLATE NOCASE NOT NULL", "TEXT", false},
    {"Title", "TEXT(100) COLLATE NOCASE NOT NULL", "TEXT", false},
    {"EncNbr", "LONG", "INTEGER", false},
    {"Rarity", "TEXT(1)", "TEXT", false},
    {"Price", "CURRENCY", "REAL", false},
    {"Grade", "BYTE", "INTEGER", false},
    {"Weight", "SINGLE", "REAL", false},
    {"Rating", "DOUBLE", "REAL", false},
    {"Foil", "BIT NOT NULL DEFAULT 0", "INTEGER", false},
    {"Printed", "DATETIME", "TEXT", false},
    {"Artist", "TEXT(25)", "TEXT", false},
    {"Copies", "SMALLINT", "INTEGER", false},
};

// The span points into arrays that last as long as the program, so callers may keep it. The
// release's columns are returned after the switch, so every path returns a value.
std::span<const CardColumn> Columns(CardKinds kinds) {
  switch (kinds) {
    case CardKinds::kEveryKind:
      return kEveryKindColumns;
    case CardKinds::kShortRows:
      return kShortRowColumns;
    case CardKinds::kRelease:
      break;
  }
  return kReleaseColumns;
}

// The Card table of `kinds` (not the release's), in place of the sample's.
std::string CardSchema(CardKinds kinds) {
  // Needs an existing Card table to drop, so the sample's schema must have run first. Quantity is
  // added here and not in the column tables because no data file carries it; its default lets an
  // insert leave it out. The key (Series, Title) is what FloorScript's ON CONFLICT names.
  std::string sql = "DROP TABLE Card; CREATE TABLE Card (";
  for (const CardColumn& column : Columns(kinds)) {
    sql += std::string(column.name) + " " + column.declared + ", ";
  }
  return sql +
         "Quantity SMALLINT NOT NULL DEFAULT 0, PRIMARY KEY (Series, Title)); "
         "CREATE INDEX EncNbr ON Card (EncNbr);";
}

// Shortest text that reads back as the same double.
std::string RealText(double value) {
  // The shortest form of a double takes at most 24 characters, so the buffer cannot run out and
  // the error code needs no look. std::to_chars writes no terminator, hence the string built from
  // two pointers.
  char buffer[32];
  return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
}

// `value` as the database stores it, written as a CSV field.
void AppendStored(std::string& line, const TypedValue& value) {
  switch (value.kind()) {
    case ValueKind::kEmpty:
    case ValueKind::kNull:
      return;
    case ValueKind::kBoolean:
      line += value.boolean() ? "1" : "0";
      return;
    case ValueKind::kInt16:
    case ValueKind::kInt32:
    case ValueKind::kByte:
      // The cast makes std::to_string print a whole number, without decimals.
      line += std::to_string(static_cast<int64_t>(*value.AsNumber()));
      return;
    case ValueKind::kSingle:
      // The text is that of the single widened to a double, so 0.1f would give
      // 0.10000000149011612. The generated weights are eighths, which come out short, such as
      // 12.125.
      line += RealText(value.single());
      return;
    case ValueKind::kDouble:
      line += RealText(value.real());
      return;
    case ValueKind::kCurrency:
      line += CurrencyText(value.currency_scaled());
      return;
    case ValueKind::kDate:
      line += FormatOleDate(value.date_days()).value();
      return;
    case ValueKind::kText:
      AppendCsvField(line, value.text());
      return;
  }
}

// Binds `value` as the database stores it; `keep` holds a date's text
// until the statement is stepped.
void BindStoredValue(sqlite3_stmt* statement, int index, const TypedValue& value,
                     std::string& keep) {
  switch (value.kind()) {
    case ValueKind::kEmpty:
    case ValueKind::kNull:
      sqlite3_bind_null(statement, index);
      return;
    case ValueKind::kBoolean:
      sqlite3_bind_int(statement, index, value.boolean() ? 1 : 0);
      return;
    case ValueKind::kInt16:
    case ValueKind::kInt32:
    case ValueKind::kByte:
      sqlite3_bind_int64(statement, index, static_cast<int64_t>(*value.AsNumber()));
      return;
    case ValueKind::kSingle:
    case ValueKind::kDouble:
      sqlite3_bind_double(statement, index, *value.AsNumber());
      return;
    case ValueKind::kCurrency:
      // The scaled amount counts ten-thousandths: 12500 is stored as 1.25.
      sqlite3_bind_double(statement, index, static_cast<double>(value.currency_scaled()) / 10000.0);
      return;
    case ValueKind::kDate:
      // SQLITE_STATIC makes SQLite read the text in place at the step, so it must outlive this
      // call. `keep` holds a single text, so a row may have at most one date; a second would
      // overwrite the first before it is stored.
      keep = FormatOleDate(value.date_days()).value();
      sqlite3_bind_text(statement, index, keep.data(), static_cast<int>(keep.size()),
                        SQLITE_STATIC);
      return;
    case ValueKind::kText:
      // Not copied by SQLite either: the row's values must stay alive and unchanged until the
      // statement is stepped, as they do in FillCards.
      sqlite3_bind_text(statement, index, value.text().data(),
                        static_cast<int>(value.text().size()), SQLITE_STATIC);
      return;
  }
}

// Stores rows 0 to `rows` - 1 of `edition` in the Card table of the
// database at `path`, in one transaction, each value as the engine layer
// stores its field's type.
void FillCards(const std::string& path, int64_t rows, int edition, CardKinds kinds) {
  // The column names and their placeholders are built side by side from the same table, so
  // parameter N always belongs to the Nth value of CardValues.
  std::string names, marks;
  for (const CardColumn& column : Columns(kinds)) {
    names += std::string(names.empty() ? "" : ", ") + column.name;
    marks += marks.empty() ? "?" : ", ?";
  }
  const std::string sql = "INSERT INTO Card (" + names + ") VALUES (" + marks + ")";
  sqlite3* db = nullptr;
  // Opened without the create flag, so a missing database is an error and not a new, empty file.
  int code = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
  sqlite3_stmt* insert = nullptr;
  // One transaction for all rows spares a commit per row. It also means that after a failure
  // nothing is kept, since closing the connection rolls back what was not committed.
  if (code == SQLITE_OK) code = sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  if (code == SQLITE_OK) code = sqlite3_prepare_v2(db, sql.c_str(), -1, &insert, nullptr);
  std::string keep;
  // `code` carries the first failure through to the end: each later step runs only while it is
  // SQLITE_OK.
  for (int64_t i = 0; code == SQLITE_OK && i < rows; ++i) {
    const std::vector<TypedValue> values = CardValues(i, edition, kinds);
    for (size_t c = 0; c < values.size(); ++c) {
      // SQLite numbers parameters from 1, the vector from 0.
      BindStoredValue(insert, static_cast<int>(c + 1), values[c], keep);
    }
    code = sqlite3_step(insert);
    // A finished insert answers SQLITE_DONE, and the reset turns that back into the SQLITE_OK the
    // loop needs. The reset keeps the old bindings, which point into values about to go, but the
    // next row binds every parameter again before it steps.
    if (code == SQLITE_DONE) code = sqlite3_reset(insert);
  }
  if (code == SQLITE_OK) code = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  // Read before the statement and the connection go, since the message belongs to the connection.
  const std::string why = db ? sqlite3_errmsg(db) : "no memory";
  // Must come before the close, which refuses while a statement is still open. It does nothing on
  // null, as when the open or the prepare failed.
  sqlite3_finalize(insert);
  sqlite3_close(db);
  if (code != SQLITE_OK) throw std::runtime_error("cannot fill " + path + ": " + why);
}

}  // namespace

std::vector<int64_t> RowOrder(int64_t rows, KeyOrder order) {
  // `rows` must not be negative, as the cast would turn it into a huge size. The whole order is
  // held in memory, 8 bytes a row.
  std::vector<int64_t> numbers(static_cast<size_t>(rows));
  std::iota(numbers.begin(), numbers.end(), int64_t{0});
  if (order == KeyOrder::kRandom) {
    // A fixed seed and a shuffle written out here (std::shuffle's steps are
    // the library's choice), so every run loads the same file.
    std::mt19937_64 random(20260101);
    // Each turn settles the last open place with one of the i numbers still open, itself included:
    // with three rows, i = 3 picks among places 0 to 2, then i = 2 among 0 and 1. With no rows or
    // one, nothing is swapped.
    for (size_t i = numbers.size(); i > 1; --i) {
      std::swap(numbers[i - 1], numbers[random() % i]);
    }
  }
  return numbers;
}

CardRow MakeCardRow(int64_t number, int edition) {
  // Hashed from the number alone, so the title, and with it the key, is the same in every edition.
  uint64_t h = Mix(static_cast<uint64_t>(number));
  CardRow row;
  row.series = "FD";
  // The number keeps every title unique; the words in front scatter the
  // titles over the index.
  row.title =
      std::string(Pick(kAdjectives, h)) + " " + Pick(kNouns, h) + " " + std::to_string(number + 1);
  // Row 0 gets 40001. The sum must fit 32 bits, so row numbers may go up to 2147443646.
  row.enc_nbr = static_cast<int32_t>(40001 + number);
  // The data columns depend on the edition too, so an edited row differs.
  h = Mix(static_cast<uint64_t>(number) * 31 + static_cast<uint64_t>(edition));
  // From here on each column takes its share of `h` in turn, so the order of these lines fixes the
  // data. The divisors multiply to about 9 × 10^11, far below 2^64, so the hash does not run dry
  // before the last sentence.
  row.color = Pick(kColors, h);
  row.rarity = Pick(kRarities, h);
  row.card_type = Pick(kTypes, h);
  row.casting_cost = Pick(kCosts, h);
  // Picked for every row, creature or not, so that each row uses up the same share of the hash and
  // the later columns do not hang on the card type.
  const char* strength = Pick(kStrengths, h);
  if (row.card_type.find("Creature") != std::string::npos) row.strength = strength;
  row.artist = Pick(kArtists, h);
  // Steps of 250 ten-thousandths, from 0 to 49.975: a remainder of 101 gives 25250, a price of
  // 2.525.
  row.price_scaled = static_cast<int64_t>(h % 2000) * 250;
  h /= 2000;
  // About one row in eight is a foil.
  row.foil = h % 8 == 0;
  h /= 8;
  row.card_text = Pick(kSentences, h);
  // Adds up to two more sentences, so a text has one to three, and the same one may come twice.
  for (int extra = static_cast<int>(h % 3); extra > 0; --extra) {
    row.card_text += " ";
    row.card_text += Pick(kSentences, h);
  }
  return row;
}

std::vector<std::string> CardColumns(CardKinds kinds) {
  std::vector<std::string> names;
  for (const CardColumn& column : Columns(kinds)) names.emplace_back(column.name);
  return names;
}

std::vector<TypedValue> CardValues(int64_t number, int edition, CardKinds kinds) {
  const CardRow row = MakeCardRow(number, edition);
  if (kinds == CardKinds::kRelease) {
    return {Text(row.series),
            Text(row.title),
            TypedValue::Int32(row.enc_nbr),
            Text(row.color),
            Text(row.rarity),
            Text(row.card_type),
            Text(row.casting_cost),
            row.strength ? Text(*row.strength) : TypedValue::Null(),
            Text(row.artist),
            TypedValue::FromCurrency(row.price_scaled),
            TypedValue::Boolean(row.foil),
            Text(row.card_text)};
  }
  // Reals that are short binary fractions, so that the floor's CSV carries
  // them exactly; a time of day to the second.
  uint64_t h = Mix(static_cast<uint64_t>(number) * 131 + static_cast<uint64_t>(edition));
  // These columns have a hash of their own, with another multiplier than MakeCardRow's, so they do
  // not follow the colour or the price.
  if (kinds == CardKinds::kShortRows) {
    // Eighths from 0 to 124.875, which a float holds exactly: 97 gives 12.125.
    const float weight = static_cast<float>(h % 1000) / 8.0f;
    h /= 1000;
    // Sixteenths up to 6249.9375, also exact.
    const double rating = static_cast<double>(h % 100000) / 16.0;
    h /= 100000;
    // Whole days only, so the short rows' dates carry no time of day.
    const double printed = 36000.0 + static_cast<double>(h % 7000);
    h /= 7000;
    std::string artist = row.artist;
    // The size counts bytes, and the longest artist name takes 16 in UTF-8, so this only pads and
    // never cuts a letter in two. A longer name added to the list would need to stay within 25.
    artist.resize(25, ' ');
    // The last two draws read separate parts of `h` without changing it: with h = 1000, the byte
    // is 1000 % 256 = 232 and the final integer is 1000 / 256 % 100 = 3.
    return {Text(row.series),
            Text(row.title),
            TypedValue::Int32(row.enc_nbr),
            Text(row.rarity.substr(0, 1)),
            TypedValue::FromCurrency(row.price_scaled),
            TypedValue::Byte(static_cast<uint8_t>(h % 256)),
            TypedValue::Single(weight),
            TypedValue::Double(rating),
            TypedValue::Boolean(row.foil),
            TypedValue::FromDate(printed),
            Text(artist),
            TypedValue::Int16(static_cast<int16_t>(h / 256 % 100))};
  }
  const auto copies = static_cast<int16_t>(h % 100);
  h /= 100;
  const float weight = static_cast<float>(h % 1000) / 8.0f;
  h /= 1000;
  const double rating = static_cast<double>(h % 100000) / 16.0;
  h /= 100000;
  // The whole part is the day and the fraction the time, in seconds of 86400. With h = 7000 *
  // 43200 + 5, the day is 36005 and the time noon, so the value is 36005.5.
  const double printed =
      36000.0 + static_cast<double>(h % 7000) + static_cast<double>(h / 7000 % 86400) / 86400.0;
  h /= 7000 * 86400ULL;
  return {Text(row.series),
          Text(row.title),
          TypedValue::Int16(copies),
          TypedValue::Int32(row.enc_nbr),
          TypedValue::Single(weight),
          TypedValue::Double(rating),
          TypedValue::FromCurrency(row.price_scaled),
          TypedValue::FromDate(printed),
          TypedValue::Boolean(row.foil),
          TypedValue::Byte(static_cast<uint8_t>(h % 256)),
          Text(row.artist),
          Text(row.card_text)};
}

uint64_t WriteCardFile(const std::string& path, int64_t rows, int edition, KeyOrder order,
                       CardKinds kinds) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  Check(out, path);
  TypedValueWriter writer;
  const std::vector<std::string> columns = CardColumns(kinds);
  // The same opening as in WriteTable: the column count, then the names. It is written once,
  // before the first row, and so lands in the first block only.
  writer.WriteCount(static_cast<int16_t>(columns.size()));
  for (const std::string& column : columns) writer.WriteValue(Text(column));
  uint64_t size = 0;
  // Moves what the writer has gathered to the file, adds it to the size to return, and starts a
  // fresh writer. The blocks simply follow one another in the file, so where they are cut leaves
  // no trace in it.
  auto flush = [&] {
    const std::string bytes = writer.Release();
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    Check(out, path);
    size += bytes.size();
    writer = TypedValueWriter();
  };
  for (const int64_t i : RowOrder(rows, order)) {
    for (const TypedValue& value : CardValues(i, edition, kinds)) writer.WriteValue(value);
    // Tested between rows, so the memory for output stays near 1 MiB plus one row however many
    // rows are asked for.
    if (writer.bytes().size() >= (1 << 20)) flush();
  }
  // Writes the rest below 1 MiB, and the column names when there are no rows at all.
  flush();
  out.close();
  Check(out, path);
  return size;
}

void WriteCardCsv(const std::string& path, int64_t rows, int edition, KeyOrder order,
                  CardKinds kinds) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  Check(out, path);
  std::string line;
  for (const int64_t i : RowOrder(rows, order)) {
    line.clear();
    for (const TypedValue& value : CardValues(i, edition, kinds)) {
      // The comma depends on the line already having text. That works because the first column,
      // Series, is never empty; an empty first field would lose its comma and shift the row.
      if (!line.empty()) line += ',';
      AppendStored(line, value);
    }
    line += '\n';
    // Not checked line by line: a failed stream stays failed, and the check after the close finds
    // it.
    out << line;
  }
  out.close();
  Check(out, path);
}

std::string FloorScript(CardKinds kinds) {
  // The script relies on `.bail on`: the shell stops at the first error, so COMMIT is not reached
  // and nothing is kept. The table is created before the import, which then takes the first CSV
  // line as data and not as column names.
  std::string temp, names, selected, assignments;
  for (const CardColumn& column : Columns(kinds)) {
    const std::string name = column.name;
    // The two key columns find the record to update, so they are left out of the assignments.
    const bool key = name == "Series" || name == "Title";
    temp += (temp.empty() ? "" : ", ") + name + " " + column.stored;
    names += (names.empty() ? "" : ", ") + name;
    // The import stores an empty field as an empty text, never as Null. A nullable column is
    // therefore read as NULLIF(Strength, ''), so that the floor stores the same Null as the
    // loader's data file carries.
    selected +=
        (selected.empty() ? "" : ", ") + (column.nullable ? "NULLIF(" + name + ", '')" : name);
    // Gives, for example, "Color = excluded.Color", where `excluded` is the row that could not be
    // inserted. Quantity is not listed, so an existing record keeps its own.
    if (!key) assignments += (assignments.empty() ? "" : ", ") + name + " = excluded." + name;
  }
  // WHERE true: without it SQLite would read ON CONFLICT as a join's ON.
  return ".bail on\nBEGIN;\nCREATE TEMP TABLE cards (" + temp +
         ");\n.import --csv cards.csv cards\nINSERT INTO Card (" + names + ") SELECT " + selected +
         " FROM cards WHERE true ON CONFLICT (Series, Title) DO UPDATE SET " + assignments +
         ";\nCOMMIT;\n";
}

void MakeReleaseFolder(const std::string& folder, int64_t cards, const std::string& sample_dir,
                       const ReleaseOptions& options) {
  // Makes missing parents too and accepts folders already there. The filesystem calls throw
  // filesystem_error, which is a std::runtime_error.
  fs::create_directories(fs::path(folder) / "Graphics" / "Series");
  const std::string database = folder + "/Quillark.mdb";
  // An old database would still hold its tables and rows when the schema runs; a missing one is no
  // error here.
  fs::remove(database);
  ExecSql(database, ReadFileBytes(sample_dir + "/schema.sql") +
                        ReadFileBytes(sample_dir + "/collection.sql"));
  // After the sample's script, since it drops the Card table made there, and before the fill,
  // which needs the new columns.
  if (options.kinds != CardKinds::kRelease) ExecSql(database, CardSchema(options.kinds));
  // Edition 0 here and edition 1 in FDCard.dat share their keys but draw their data from different
  // hashes, which is what makes each release row an edit.
  if (options.every_key_exists) FillCards(database, cards, 0, options.kinds);

  using V = TypedValue;
  // The four small tables are the same whatever the options and the number of cards.
  WriteTable(folder + "/FDGoal.dat", {"GoalID", "Description", "SortOrder"},
             {{V::Int32(2), Text("Four of every Mirrodin and Fifth Dawn common"), V::Int32(20)},
              {V::Int32(3), Text("Complete Fifth Dawn"), V::Int32(30)},
              {V::Int32(4), Text("A foil of every Fifth Dawn rare"), V::Int32(40)}});
  WriteTable(
      folder + "/FDSeries.dat",
      {"SeriesCD", "SeriesName", "ReleaseDate", "CardCount", "LegalE", "LegalS", "SortOrder"},
      {{Text("FD"), Text("Fifth Dawn"), V::FromDate(38142), V::Int16(165), V::Boolean(true),
        V::Boolean(true), V::Int32(160)}});
  // These titles, and those in FDCreature.dat, have no number at the end, while every generated
  // Card title has one, so they match no generated card.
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
  WriteCardFile(folder + "/FDCard.dat", cards, 1, options.order, options.kinds);
  // Without the overwrite option the copy would fail on a folder laid out before; the data files
  // are likewise replaced.
  fs::copy_file(sample_dir + "/release/FD.gif", folder + "/FD.gif",
                fs::copy_options::overwrite_existing);
}

}  // namespace quillark::testing
