// What the fuzz targets share beyond the test doubles of testing/ (a file
// system held in memory, a desktop that answers OK): the report of a broken
// promise.
#pragma once

#include <cstdio>
#include <cstdlib>

#include "testing/memory_file_system.h"
#include "testing/quiet_desktop.h"

namespace quillark::fuzzing {

using testing::MemoryFileSystem;
using testing::QuietDesktop;
using testing::Reads;

// Stops the process the way a sanitizer report does, so libFuzzer keeps the
// input: a broken promise of the code under test.
[[noreturn]] inline void Broken(const char* what) {
  std::fprintf(stderr, "==fuzz== broken promise: %s\n", what);
  std::abort();
}

}  // namespace quillark::fuzzing
