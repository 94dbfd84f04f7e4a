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
//   the progress refreshed on the screen, until a file at PATH exists or a
//   request to stop is noted (shell/signals.h), whichever comes first; the
//   run then goes on, and gives way to the request at its next point. With
//   QUILLARK_TEST_PROGRESS_HOLD_TABLE=NAME, only the progress of the table
//   shown as NAME ("Card", not "Card (read for the preview)") holds.
// - QUILLARK_TEST_HELD=FILE: a run makes an empty file at FILE once it
//   holds (here or at another hold of a test build, `HoldUntil`), for a
//   test that cannot see the progress (the Windows tool's preview shows
//   none).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "shell/desktop.h"

namespace quillark {

// `desktop`, or, in a test build told so by the environment, a desktop that
// forwards to it at the pace above. Never fails.
std::unique_ptr<Desktop> WithProgressUnderTest(std::unique_ptr<Desktop> desktop);

// The hold itself, for the other holds of a test build: makes the file that
// QUILLARK_TEST_HELD names, then waits until a file at `gate` exists or a
// request to stop is noted, calling `meanwhile` (if any) every 50 ms.
// Defined in a test build only.
void HoldUntil(const std::string& gate, const std::function<void()>& meanwhile = {});

}  // namespace quillark
