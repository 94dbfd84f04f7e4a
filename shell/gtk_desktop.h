// The desktop shell on a Linux desktop: GTK 3 message dialogs and the busy
// pointer over them.
//
// Each box is a modal dialog of its own with the title as its window title,
// the application icon as its window icon, no message icon, and the buttons
// OK, or Cancel and OK, OK being the default button. The box is gone from the
// screen before ShowMessage returns, so long work that follows does not leave
// a frozen dialog behind.
#pragma once

#include <memory>

#include "shell/desktop.h"

namespace quillark {

// Returns the GTK desktop when a display is named (DISPLAY or
// WAYLAND_DISPLAY) and GTK can open it; nullptr otherwise, and then nothing
// has been shown. GTK is initialised once per process and keeps the C locale,
// so number and text handling elsewhere in the program is unchanged.
std::unique_ptr<Desktop> NewGtkDesktop();

}  // namespace quillark
