// Generated Fifth Dawn releases of any size, for the loader's benchmark and
// the whole-run measurements.
//
// A generated Card file has the twelve columns the real release ships:
// the two keys (Series, Title) and ten data columns, EncNbr to CardText.
// Quantity, the thirteenth field of Card, is the collector's own count and is
// never part of a release. Every row is a pure function of its number and an
// edition, so two runs of a benchmark load the same bytes; a later edition
// keeps the keys and changes the data, which is what an edited release looks
// like. Titles are spread over the key space rather than sorted, so records
// land all over the primary index as they do in a real release.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace quillark::bench {

inline constexpr std::array<const char*, 12> kCardColumns = {
    "Series",      "Title",    "EncNbr", "Color", "Rarity", "CardType",
    "CastingCost", "Strength", "Artist", "Price", "Foil",   "CardText"};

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

// Row `number` (0-based) of a generated release of edition `edition`.
CardRow MakeCardRow(int64_t number, int edition);

// Writes a Card data file of rows 0 to `rows` - 1 of `edition` to `path`,
// replacing any file there, through the real `TypedValueWriter`; memory stays
// small whatever the size. Returns the file's size in bytes. Throws
// std::runtime_error when the file cannot be written.
uint64_t WriteCardFile(const std::string& path, int64_t rows, int edition);

// Lays out a Quillark folder at `folder` (created if missing) as a user has
// it before the update: "Quillark.mdb" with the sample schema and
// collection, an empty "Graphics/Series" folder, the five release data files
// ("FDCard.dat" with `cards` rows, the other four small) and "FD.gif".
// `sample_dir` is the source tree's sample folder. Throws std::runtime_error
// on any failure.
void MakeReleaseFolder(const std::string& folder, int64_t cards, const std::string& sample_dir);

}  // namespace quillark::bench
