// The console's Ctrl+C on Windows (under Wine in the test command): noted
// while the watch lives, and the run gives way at its next point. One test
// in a process of its own, since the note outlives the watch.
#include <gtest/gtest.h>
#include <windows.h>

#include <csignal>
#include <string>

#include "base/error.h"
#include "update/interruption.h"

namespace quillark {
namespace {

TEST(WindowsInterruptionTest, CtrlCIsNotedAndTheRunGivesWay) {
  // A console of this process's own, so that the event reaches no other.
  ::FreeConsole();
  ASSERT_TRUE(::AllocConsole());
  const SignalWatch watch;
  EXPECT_EQ(InterruptingSignal(), 0);
  EXPECT_NO_THROW(ThrowIfInterrupted());
  ASSERT_TRUE(::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0));
  // The handler runs on a thread of the system's making.
  for (int i = 0; i < 250 && InterruptingSignal() == 0; ++i) ::Sleep(20);
  EXPECT_EQ(InterruptingSignal(), SIGINT);
  try {
    ThrowIfInterrupted();
    ADD_FAILURE() << "no interruption thrown";
  } catch (const Error& error) {
    EXPECT_TRUE(IsInterruption(error));
    EXPECT_EQ(error.cause(), Cause::kEnvironment);
    EXPECT_EQ(error.description(), "interrupted by SIGINT");
  }
}

}  // namespace
}  // namespace quillark
