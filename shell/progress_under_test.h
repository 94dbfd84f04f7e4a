// The progress of a long load as the tests of the built programs need it:
// shown whatever the machine's speed, and held on the screen for as long as
// the test looks at it. The tests make their own time here instead of
// guessing it from an amount of work.
//
// Only a test build reads these (QUILLARK_TESTS=ON); in any other build
// `WithProgressUnderTest` returns its desktop as it is, and the program
// keeps the default pace.
//
// - QUILLARK_TEST_PROGRESS_AT_ONCE (any value): the progress shows from a
//   load's start and at each look (every 1024 rows), not after a second.
// - QUILLARK_TEST_PROGRESS_HOLD=PATH: the same pace, and the first progress
//   that shows half a table's file read or more holds the run where it is,
//   the progress refreshed on the screen, until a file at PATH exists. The
//   run gives way to nothing else meanwhile. With
//   QUILLARK_TEST_PROGRESS_HOLD_TABLE=NAME, only the progress of the table
//   shown as NAME ("Card", not "Card (read for the preview)") holds.
#pragma once

#include <memory>

#include "shell/desktop.h"

namespace quillark {

// `desktop`, or, in a test build told so by the environment, a desktop that
// forwards to it at the pace above. Never fails.
std::unique_ptr<Desktop> WithProgressUnderTest(std::unique_ptr<Desktop> desktop);

}  // namespace quillark
