#include "tools/quillark_dat/moves_under_test.h"

#ifdef QUILLARK_TEST_SEAMS
#include <cstdlib>

#include "shell/progress_under_test.h"
#endif

namespace quillark::dat {

#ifdef QUILLARK_TEST_SEAMS

void AfterMoveUnderTest() {
  // A process cuts once: the first move is the first call.
  static bool moved_before = false;
  if (moved_before) return;
  moved_before = true;
  const char* gate = std::getenv("QUILLARK_TEST_MOVES_HOLD");
  if (gate != nullptr && *gate != '\0') HoldUntil(gate);
}

#else

void AfterMoveUnderTest() {}

#endif

}  // namespace quillark::dat
