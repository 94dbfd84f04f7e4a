// The GTK desktop as a module loaded on demand.
//
// GTK and the libraries it brings (on Debian 12, 67 besides those the
// program loads anyway) cost a process tens of milliseconds to load, and a
// run on a terminal needs none of them. So the
// GTK desktop (gtk_desktop.cpp) is built as a shared module of its own,
// the module's bytes are compiled into the program, and the program loads
// it from memory only when a display is named. A copy of the updater in
// any folder thus still shows its dialogs, and runs on a machine without
// GTK, on the terminal.
#pragma once

#include <memory>

#include "shell/desktop.h"

namespace quillark {

// The GTK desktop when a display is named (DISPLAY or WAYLAND_DISPLAY), one
// of them answers within a few seconds (see display_probe.h), the module
// loads (GTK is installed) and GTK can open that display; nullptr otherwise,
// and then nothing has been shown. When a display is named but the dialogs
// cannot be shown, one line on standard error says why. Never throws.
std::unique_ptr<Desktop> LoadGtkDesktop();

}  // namespace quillark
