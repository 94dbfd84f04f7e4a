// quillark-bench-release: lays out a Quillark folder with a generated
// Fifth Dawn release whose Card file has the given number of rows, for
// measuring whole runs of the updater (scripts/bench.sh).
//
//   quillark-bench-release FOLDER CARDS
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "datafiles/bench/card_release.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "Usage: quillark-bench-release FOLDER CARDS\n");
    return 2;
  }
  char* end = nullptr;
  const long long cards = std::strtoll(argv[2], &end, 10);
  if (*end != '\0' || cards < 1) {
    std::fprintf(stderr, "quillark-bench-release: CARDS must be a positive number\n");
    return 2;
  }
  try {
    quillark::bench::MakeReleaseFolder(argv[1], cards, QUILLARK_SAMPLE_DIR);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "quillark-bench-release: %s\n", error.what());
    return 1;
  }
  return 0;
}
