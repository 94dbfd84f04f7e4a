/*
 * Gives the program one shared steady clock, built on the first call to SystemClock, whose sleep
 * blocks only the calling thread.
 */
#include "shell/clock.h"

#include <thread>

namespace quillark {
namespace {

class SteadyClock : public Clock {
 public:
  std::chrono::steady_clock::time_point Now() override { return std::chrono::steady_clock::now(); }
  void SleepFor(std::chrono::steady_clock::duration duration) override {
    std::this_thread::sleep_for(duration);
  }
};

}  // namespace

Clock& SystemClock() {
  static SteadyClock clock;
  return clock;
}

}  // namespace quillark
