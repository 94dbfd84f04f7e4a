// The probe of a named display: a server that replies answers, one that
// accepts and stays silent is given up within the patience, and a name
// where nothing listens is told apart at once.
#include "shell/display_probe.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "shell/tests/listening_socket.h"
#include "testing/test_support.h"

namespace quillark {
namespace {

using namespace std::chrono_literals;
using testing::ListeningSocket;
using Clock = std::chrono::steady_clock;

// Runs ProbeX11Display and ProbeWaylandDisplay against ListeningSocket servers. One table takes
// both probes through the three answers, timing each call and, where the server replied, comparing
// the bytes it recorded with the expected request; a second test feeds names that lead to no
// server. The patience is both the argument given to each probe and the yardstick for the time it
// took, so changing it moves the limits too.
constexpr auto kPatience = 400ms;

// Builds the request by hand in the machine's own byte order: object 1 is the display, the second
// word carries the message size 12 in its upper half and opcode 0 (sync) in its lower, and 2 is
// the new callback's id.
std::string WaylandSync() {
  const uint32_t words[3] = {1, 12u << 16, 2};
  return std::string(reinterpret_cast<const char*>(words), sizeof words);
}

TEST(DisplayProbeTest, TellsAnsweringSilentAndUnreachableServersApart) {
  struct Case {
    const char* label;
    bool wayland;
    std::optional<ListeningSocket::Reply> server;  // nothing: no server at all
    DisplayAnswer expected;
  } cases[] = {
      {"x11 answers", false, ListeningSocket::Reply::kOneByte, DisplayAnswer::kAnswers},
      {"x11 silent", false, ListeningSocket::Reply::kNever, DisplayAnswer::kSilent},
      {"x11 none", false, std::nullopt, DisplayAnswer::kUnreachable},
      {"wayland answers", true, ListeningSocket::Reply::kOneByte, DisplayAnswer::kAnswers},
      {"wayland silent", true, ListeningSocket::Reply::kNever, DisplayAnswer::kSilent},
      {"wayland none", true, std::nullopt, DisplayAnswer::kUnreachable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    testing::TempFolder runtime;
    std::unique_ptr<ListeningSocket> server;
    std::string x11_name = ":0";
    if (c.wayland && c.server) {
      server = std::make_unique<ListeningSocket>(runtime.Join("wayland-0"), false, *c.server);
    } else if (c.server) {
      testing::FakeX11Display fake = testing::ListenAsX11Display(*c.server);
      server = std::move(fake.socket);
      x11_name = fake.name;
    } else {
      // A display number whose sockets a moment ago held a server no more.
      testing::FakeX11Display gone = testing::ListenAsX11Display(ListeningSocket::Reply::kNever);
      // The socket of gone closes at the end of this block, before the probe runs, and the name
      // outlives it. The Wayland case passes here too but ignores the name.
      x11_name = gone.name;
    }
    const Clock::time_point start = Clock::now();
    const DisplayAnswer answer = c.wayland
                                     ? ProbeWaylandDisplay("wayland-0", runtime.path(), kPatience)
                                     : ProbeX11Display(x11_name + ".0", kPatience);
    const auto took = Clock::now() - start;
    EXPECT_EQ(answer, c.expected);
    if (c.expected == DisplayAnswer::kSilent) {
      EXPECT_GE(took, kPatience);
      EXPECT_LT(took, kPatience + 2s);
    } else {
      EXPECT_LT(took, kPatience) << "waited although the answer was clear at once";
    }
    if (c.expected == DisplayAnswer::kAnswers) {
      // No waiting is needed: the server records the request before it writes the reply byte, so
      // an answered probe implies a recorded request.
      ASSERT_EQ(server->requests().size(), 1u);
      const std::string request = server->requests().front();
      if (c.wayland) {
        EXPECT_EQ(request, WaylandSync());
      } else {
        // The connection setup: byte order, protocol 11.0, no authorisation.
        ASSERT_EQ(request.size(), 12u);
        // The length is passed because the literal holds zero bytes; without it the string would
        // end after the l.
        EXPECT_EQ(request, std::string("l\0\x0b\0\0\0\0\0\0\0\0\0", 12));
      }
    }
  }
}

TEST(DisplayProbeTest, NamesThatPointNowhereAreUnreachable) {
  for (const char* name : {"", "nothing", ":", ":x", ":1234567", "unix/:"}) {
    EXPECT_EQ(ProbeX11Display(name, kPatience), DisplayAnswer::kUnreachable) << name;
  }
  EXPECT_EQ(ProbeWaylandDisplay("wayland-0", "", kPatience), DisplayAnswer::kUnreachable);
}

}  // namespace
}  // namespace quillark
