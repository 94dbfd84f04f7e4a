// Generated Fifth Dawn releases of any size, for the loader's benchmark,
// the whole-run measurements and the tests of long loads.
//
// A generated Card file has the twelve columns the real release ships:
// the two keys (Series, Title) and ten data columns, EncNbr to CardText.
// Quantity, the thirteenth field of Card, is the collector's own count and is
// never part of a release. Every row is a pure function of its number and an
// edition, so two runs of a benchmark load the same bytes; a later edition
// keeps the keys and changes the data, which is what an edited release looks
// like. Titles are spread over the key space rather than sorted, so records
// land all over the primary index as they do in a real release.
//
// A file lists its rows in one of two orders. In the sequential order rows
// come by number, as EncNbr rises; their titles begin with one of 576 word
// pairs, so a load writes at a few hundred places of the primary index, each
// moving forwards. In the random order the same rows come shuffled (always
// the same way for a given count), so every row lands at an unrelated place
// of both indexes: the worst case for SQLite's page cache.
//
// Besides the release's own Card file there is an every-kind one: a Card
// table of another schema whose twelve columns carry every kind a data file
// holds (16- and 32-bit integers, single and double reals, currency, dates,
// Booleans, bytes, texts), so that every conversion of the load is measured,
// and a short-row one of the same kinds with a one-letter and a 25-character
// text beside the keys, where SQLite's work per row is small and the
// load's own per-row cost shows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "database/typed_value.h"

namespace quillark::testing {

// One Card row as the release carries it, in native form.
struct CardRow {
  std::string series;
  std::string title;
  int32_t enc_nbr;
  std::string color;
  std::string rarity;
  std::string card_type;
  std::string casting_cost;
  std::optional<std::string> strength;  // creatures only; Null in the file otherwise
  std::string artist;
  int64_t price_scaled;  // currency: the amount times 10000
  bool foil;
  std::string card_text;
};

enum class KeyOrder { kSequential, kRandom };

// Which Card file: the release's, the every-kind one, or the short-row one.
enum class CardKinds { kRelease, kEveryKind, kShortRows };

// The Card columns of `kinds`, in file order, the two keys first.
std::vector<std::string> CardColumns(CardKinds kinds);

// The values of row `number` of `edition` as the file carries them, in the
// order of `CardColumns(kinds)`.
std::vector<TypedValue> CardValues(int64_t number, int edition, CardKinds kinds);

// Row `number` (0-based) of a generated release of edition `edition`.
CardRow MakeCardRow(int64_t number, int edition);

// The row numbers 0 to `rows` - 1 in `order`.
std::vector<int64_t> RowOrder(int64_t rows, KeyOrder order);

// Writes a Card data file of rows 0 to `rows` - 1 of `edition`, in `order`,
// to `path`, replacing any file there, through the real `TypedValueWriter`.
// Returns the file's size in bytes. Throws std::runtime_error when the file
// cannot be written.
uint64_t WriteCardFile(const std::string& path, int64_t rows, int edition,
                       KeyOrder order = KeyOrder::kSequential,
                       CardKinds kinds = CardKinds::kRelease);

// Writes the same rows as `WriteCardFile` as CSV (UTF-8, no header line),
// in the order of `CardColumns(kinds)` and each value as the database
// stores it: a currency as its amount, a date as its stored text, a Boolean
// as 1 or 0, a Null as an empty field. This is what the sqlite3 shell
// imports for the whole-run floor.
void WriteCardCsv(const std::string& path, int64_t rows, int edition, KeyOrder order,
                  CardKinds kinds = CardKinds::kRelease);

// The whole-run floor for `kinds` as a script of the sqlite3 shell, run in
// the Quillark folder with the rows in cards.csv: SQLite's own fastest way
// to store them, an import into a temporary table and one INSERT ... ON
// CONFLICT DO UPDATE, in one transaction.
std::string FloorScript(CardKinds kinds);

// What `MakeReleaseFolder` lays out besides the release.
struct ReleaseOptions {
  KeyOrder order = KeyOrder::kSequential;
  // Card already holds every key of the release, with edition 0's data
  // (stored in row order whatever `order` is), so every row of the release
  // edits its record.
  bool every_key_exists = false;
  // The every-kind Card file, whose Card table replaces the sample's.
  CardKinds kinds = CardKinds::kRelease;
};

// Lays out a Quillark folder at `folder` (created if missing) as a user has
// it before the update: "Quillark.mdb" with the sample schema and
// collection, an empty "Graphics/Series" folder, the five release data files
// ("FDCard.dat" with `cards` rows of edition 1, the other four small) and
// "FD.gif". `sample_dir` is the source tree's sample folder. Throws
// std::runtime_error on any failure.
void MakeReleaseFolder(const std::string& folder, int64_t cards, const std::string& sample_dir,
                       const ReleaseOptions& options = {});

}  // namespace quillark::testing
