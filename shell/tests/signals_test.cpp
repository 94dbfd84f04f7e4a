// The requests to stop as POSIX sends them: noted while a watch lives, the
// first one kept, the handlers found before given back.
#include <gtest/gtest.h>
#include <signal.h>

#include <csignal>

#include "shell/signals.h"

namespace quillark {
namespace {

volatile std::sig_atomic_t reached_earlier = 0;
void Earlier(int signal_number) { reached_earlier = signal_number; }

// Installs `Earlier` for the three signals while it lives.
class EarlierHandlers {
 public:
  EarlierHandlers() {
    for (const int s : {SIGINT, SIGTERM, SIGHUP}) std::signal(s, Earlier);
    reached_earlier = 0;
  }
  ~EarlierHandlers() {
    for (const int s : {SIGINT, SIGTERM, SIGHUP}) std::signal(s, SIG_DFL);
  }
};

TEST(SignalsTest, TheFirstRequestIsNotedAndTheEarlierHandlersComeBack) {
  for (const int first : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(first);
    const EarlierHandlers earlier;
    {
      const SignalWatch watch;
      EXPECT_EQ(NotedSignal(), 0);
      std::raise(first);
      std::raise(first == SIGHUP ? SIGINT : SIGHUP);
      EXPECT_EQ(NotedSignal(), first);
      EXPECT_EQ(reached_earlier, 0);
    }
    EXPECT_EQ(NotedSignal(), first);  // kept for the exit status
    std::raise(first);
    EXPECT_EQ(reached_earlier, first);
  }
}

// A watch around a run that may watch again: the inner watch neither
// clears the note nor gives the handlers back, and the outer one gives
// back the handlers found before it.
TEST(SignalsTest, AWatchInsideAnotherChangesNothing) {
  const EarlierHandlers earlier;
  {
    const SignalWatch outer;
    { const SignalWatch inner; }
    std::raise(SIGTERM);
    { const SignalWatch inner; }
    EXPECT_EQ(NotedSignal(), SIGTERM);
    std::raise(SIGINT);
    EXPECT_EQ(reached_earlier, 0);
  }
  std::raise(SIGHUP);
  EXPECT_EQ(reached_earlier, SIGHUP);
}

TEST(SignalsTest, AFreshWatchClearsTheNote) {
  const EarlierHandlers earlier;
  {
    const SignalWatch watch;
    std::raise(SIGHUP);
  }
  const SignalWatch watch;
  EXPECT_EQ(NotedSignal(), 0);
}

TEST(SignalsTest, NamesSignalsAsTheSystemWritesThem) {
  EXPECT_EQ(SignalName(SIGINT), "SIGINT");
  EXPECT_EQ(SignalName(SIGTERM), "SIGTERM");
  EXPECT_EQ(SignalName(SIGHUP), "SIGHUP");
  EXPECT_EQ(SignalName(0), "signal 0");
}

}  // namespace
}  // namespace quillark
