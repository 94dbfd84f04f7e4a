// quillark-bench-release: lays out a Quillark folder with a generated
// Fifth Dawn release whose Card file has the given number of rows, for
// measuring whole runs of the updater (scripts/bench.sh).
//
//   quillark-bench-release FOLDER CARDS [--order sequential|random]
//                          [--every-key-exists] [--csv FILE]
//
// --order chooses the order of the Card file's rows (see card_release.h);
// --every-key-exists stores every key of the release in Card beforehand, so
// the run edits every record; --csv also writes the release's Card rows as
// CSV to FILE, for the sqlite3 shell.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <exception>
#include <map>
#include <string>

#include "bench/card_release.h"

int main(int argc, char** argv) {
  using quillark::bench::KeyOrder;
  CLI::App app{"Lays out a Quillark folder with a generated Fifth Dawn release."};
  std::string folder;
  long long cards = 0;
  KeyOrder order = KeyOrder::kSequential;
  bool every_key_exists = false;
  std::string csv;
  app.add_option("FOLDER", folder, "The folder to lay out (created if missing)")->required();
  app.add_option("CARDS", cards, "The number of Card rows")->required()->check(CLI::PositiveNumber);
  const std::map<std::string, KeyOrder> orders = {{"sequential", KeyOrder::kSequential},
                                                  {"random", KeyOrder::kRandom}};
  app.add_option("--order", order, "The order of the Card file's rows")
      ->transform(CLI::CheckedTransformer(orders, CLI::ignore_case));
  app.add_flag("--every-key-exists", every_key_exists,
               "Store every key of the release in Card first, so every row edits a record");
  app.add_option("--csv", csv, "Also write the Card rows as CSV to this file");
  CLI11_PARSE(app, argc, argv);
  try {
    quillark::bench::MakeReleaseFolder(folder, cards, QUILLARK_SAMPLE_DIR,
                                       {.order = order, .every_key_exists = every_key_exists});
    if (!csv.empty()) quillark::bench::WriteCardCsv(csv, cards, 1, order);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "quillark-bench-release: %s\n", error.what());
    return 1;
  }
  return 0;
}
