// Fuzz target: the engine's fast paths against its plain path on schemas
// and releases drawn from the input (testing/generated_schema.h, a byte a
// choice). Each case is loaded into a fresh database with the fast paths
// off and then on; both loads must end the same way, leave the data file as
// the other does, and leave the same records in every table, rowids
// included. The seeds in fuzz/corpus/schema are the choices of the first
// cases the test command draws.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "fuzz/fuzz_support.h"
#include "testing/generated_schema.h"

namespace quillark::fuzzing {
namespace {

// A scratch folder for the database, in memory when the machine has one,
// as every load syncs.
struct Scratch {
  std::string folder;
  std::string database;

  Scratch() {
    const std::string base = ::access("/dev/shm", W_OK) == 0
                                 ? "/dev/shm"
                                 : std::filesystem::temp_directory_path().string();
    std::string pattern = base + "/quillark-schema-fuzz-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) Broken("cannot make a scratch folder");
    folder = pattern;
    database = folder + "/Quillark.mdb";
  }
  ~Scratch() {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
};

}  // namespace
}  // namespace quillark::fuzzing

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quillark::testing;
  using quillark::fuzzing::Broken;
  static const quillark::fuzzing::Scratch scratch;
  ByteChoices choices(data, size);
  const GeneratedCase c = GenerateCase(choices);
  const std::optional<CaseEnding> plain = LoadCase(c, scratch.database, false);
  const std::optional<CaseEnding> fast = LoadCase(c, scratch.database, true);
  if (plain.has_value() != fast.has_value()) Broken("SQLite took the schema only once");
  if (!plain) return 0;
  if (plain->by_key) Broken("the engine stores by key with its fast paths off");
  if (!(*plain == *fast)) Broken("the fast paths stored otherwise than the plain path");
  return 0;
}
