// The time the file system waits on: a seam, so that a test makes its own
// time rather than guessing it.
#pragma once

#include <chrono>

namespace quillark {

class Clock {
 public:
  virtual ~Clock() = default;

  // The time now, on a clock that never goes back.
  virtual std::chrono::steady_clock::time_point Now() = 0;

  // Returns once `duration` has passed on this clock.
  virtual void SleepFor(std::chrono::steady_clock::duration duration) = 0;
};

// The machine's own steady clock; lives as long as the program.
Clock& SystemClock();

}  // namespace quillark
