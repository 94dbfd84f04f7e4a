// Whether a named display answers, asked within a bounded time before GTK
// is loaded.
//
// Xlib and the Wayland client library wait without end for a server that
// accepts a connection and then says nothing (a hung X server, a stale
// forwarded display), so the updater would hang before its question. The
// probe opens a connection of its own, sends the protocol's first request
// and waits at most `patience` for the first byte of any reply: a refusal
// (no authorisation, say) is an answer too, as it shows a live server. It
// then closes its connection; GTK opens its own.
#pragma once

#include <chrono>
#include <string>

namespace quillark {

enum class DisplayAnswer {
  kAnswers,      // a server replied in time
  kSilent,       // a connection was made (or is still being made) but no reply came in time
  kUnreachable,  // nothing listens where the name points, or the name means nothing
};

// Probes the X display `name` as DISPLAY names it: "[protocol/][host]:number[.screen]".
// An empty host, "unix" or the protocol "unix" is the local socket
// (Linux's abstract socket first, then /tmp/.X11-unix/X<number>); any other
// host is TCP port 6000 + number. Never throws.
DisplayAnswer ProbeX11Display(const std::string& name, std::chrono::milliseconds patience);

// Probes the Wayland compositor `name` as WAYLAND_DISPLAY names it: an
// absolute socket path, or a name in `runtime_folder` (XDG_RUNTIME_DIR).
// Never throws.
DisplayAnswer ProbeWaylandDisplay(const std::string& name, const std::string& runtime_folder,
                                  std::chrono::milliseconds patience);

}  // namespace quillark
