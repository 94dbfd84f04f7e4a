// A cut's moves as the tests of the built tool need them: held at the
// moment a test sends its request to stop, so that the test makes that
// moment instead of guessing it.
//
// Only a test build reads this (QUILLARK_TESTS=ON); in any other build
// `AfterMoveUnderTest` does nothing.
//
// - QUILLARK_TEST_MOVES_HOLD=PATH: the first move of a cut into its folder
//   (the new folder moved in whole, or the first file moved into an
//   existing one) is followed by a hold until a file at PATH exists or a
//   request to stop is noted; the cut then goes on, and gives way to the
//   request at once. QUILLARK_TEST_HELD names the file made once it holds
//   (shell/progress_under_test.h).
#pragma once

namespace quillark::dat {

// Called after each move of a cut; holds after the first as told above.
void AfterMoveUnderTest();

}  // namespace quillark::dat
