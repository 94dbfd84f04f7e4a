// quillark-bench-release: lays out a Quillark folder with a generated
// Fifth Dawn release whose Card file has the given number of rows, for
// measuring whole runs of the updater (bench/bench.py).
//
//   quillark-bench-release FOLDER CARDS [--order sequential|random]
//                          [--kinds release|every-kind|short-rows]
//                          [--every-key-exists] [--csv FILE] [--floor FILE]
//
// --order chooses the order of the Card file's rows (see card_release.h);
// --every-key-exists stores every key of the release in Card beforehand, so
// the run edits every record; --csv also writes the release's Card rows as
// CSV to FILE, and --floor the script of the sqlite3 shell that stores them
// (the whole-run floor); --kinds chooses the release's Card file or the
// every-kind one or the short-row one (see card_release.h).
#include <CLI/CLI.hpp>

#include <cstdio>
#include <exception>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>

#include "testing/card_release.h"

int main(int argc, char** argv) {
  using quillark::testing::CardKinds;
  using quillark::testing::KeyOrder;
  CLI::App app{"Lays out a Quillark folder with a generated Fifth Dawn release."};
  std::string folder;
  long long cards = 0;
  KeyOrder order = KeyOrder::kSequential;
  bool every_key_exists = false;
  std::string csv;
  std::string floor;
  CardKinds kinds = CardKinds::kRelease;
  app.add_option("FOLDER", folder, "The folder to lay out (created if missing)")->required();
  app.add_option("CARDS", cards, "The number of Card rows")->required()->check(CLI::PositiveNumber);
  const std::map<std::string, KeyOrder> orders = {{"sequential", KeyOrder::kSequential},
                                                  {"random", KeyOrder::kRandom}};
  app.add_option("--order", order, "The order of the Card file's rows")
      ->transform(CLI::CheckedTransformer(orders, CLI::ignore_case));
  app.add_flag("--every-key-exists", every_key_exists,
               "Store every key of the release in Card first, so every row edits a record");
  app.add_option("--csv", csv, "Also write the Card rows as CSV to this file");
  app.add_option("--floor", floor, "Also write the sqlite3 shell's script storing the CSV rows");
  const std::map<std::string, CardKinds> all_kinds = {{"release", CardKinds::kRelease},
                                                      {"every-kind", CardKinds::kEveryKind},
                                                      {"short-rows", CardKinds::kShortRows}};
  app.add_option("--kinds", kinds,
                 "The Card file: the release's, one of every kind, or one of short rows")
      ->transform(CLI::CheckedTransformer(all_kinds, CLI::ignore_case));
  CLI11_PARSE(app, argc, argv);
  try {
    quillark::testing::MakeReleaseFolder(
        folder, cards, QUILLARK_SAMPLE_DIR,
        {.order = order, .every_key_exists = every_key_exists, .kinds = kinds});
    if (!csv.empty()) quillark::testing::WriteCardCsv(csv, cards, 1, order, kinds);
    if (!floor.empty()) {
      std::ofstream out(floor, std::ios::trunc);
      out << quillark::testing::FloorScript(kinds);
      if (!out.flush()) throw std::runtime_error("cannot write " + floor);
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "quillark-bench-release: %s\n", error.what());
    return 1;
  }
  return 0;
}
