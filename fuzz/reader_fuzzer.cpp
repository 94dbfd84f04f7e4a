// Fuzz target: the data-file reader on arbitrary bytes.
//
// Each input is read as a data file twice, once with whole reads and once a
// few bytes at a time; both must give the same values, offsets and ending.
// Every value read whole must be the exact bytes it came from, as the
// writer encodes it (a Boolean other than 0 and -1 reads as true, so it is
// compared as written again). Beyond that the reader must end every input
// with the end flag (at the last byte only) or an `Error` (an input cut
// inside a value is incomplete), never a crash, a hang or a leak.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "datafiles/typed_value_reader.h"
#include "datafiles/typed_value_writer.h"
#include "fuzz/fuzz_support.h"

namespace quillark::fuzzing {
namespace {

// Encodes `value` as a data file holds it.
std::string Encode(const TypedValue& value) {
  TypedValueWriter writer;
  writer.WriteValue(value);
  return writer.Release();
}

// What one reading of the input gave: each value's bytes as re-encoded
// with its offsets, then how the reading ended.
std::string ReadAll(const std::string& input, Reads reads) {
  MemoryFileSystem files(reads);
  files.Put("FDCard.dat", input);
  std::string trace;
  try {
    TypedValueReader reader(files, MemoryFileSystem::Path("FDCard.dat"));
    const int16_t count = reader.ReadCount();
    trace += "count " + std::to_string(count) + "\n";
    // Each value takes two bytes at least, so this bounds a reader that
    // stopped moving.
    for (size_t reads_left = input.size() / 2 + 2; !reader.AtEnd(); --reads_left) {
      if (reads_left == 0) Broken("the reader does not reach the end");
      const uint64_t start = reader.offset();
      const TypedValue value = reader.ReadValue();
      const uint64_t end = reader.offset();
      if (end > input.size() || end < start) Broken("offset outside the file");
      if (reader.AtEnd()) {
        if (!value.is_empty()) Broken("a read that met the end yields a value");
        // A value cut short is refused; only the end between two values
        // sets the flag.
        if (end != input.size()) Broken("the end flag set before the last byte");
        break;
      }
      std::string bytes = Encode(value);
      std::string original = input.substr(start, end - start);
      if (value.kind() == ValueKind::kBoolean && original.size() == 4 &&
          (original[2] != 0 || original[3] != 0)) {
        original = Encode(TypedValue::Boolean(true));
      }
      if (bytes != original) Broken("a value read does not encode back to its bytes");
      trace += std::to_string(start) + ".." + std::to_string(end) + " " + bytes + "\n";
    }
    trace += "end at " + std::to_string(reader.offset()) + "\n";
  } catch (const Error& error) {
    trace += "error " + std::to_string(error.number()) + " " + error.description() + "\n";
  }
  return trace;
}

}  // namespace
}  // namespace quillark::fuzzing

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quillark::fuzzing;
  const std::string input(reinterpret_cast<const char*>(data), size);
  if (ReadAll(input, Reads::kWhole) != ReadAll(input, Reads::kShort)) {
    Broken("short reads change what the reader gives");
  }
  return 0;
}
