// The desktop shell on a Linux desktop: GTK 3 message dialogs and the busy
// pointer over them, the folder chooser and the progress window.
//
// Each box is a top-level window of its own (in the taskbar and the window
// list, raised and focused when it appears) with the title as its window
// title, the application icon as its window icon, no message icon, and the
// buttons OK, or Cancel and OK, OK being the default button. ShowMessage
// waits for the answer, and the box is gone from the screen before it
// returns, so long work that follows does not leave a frozen dialog behind.
// The folder chooser refuses, staying open, a folder its check refuses.
#pragma once

#include "shell/desktop.h"

namespace quillark {

// The GTK desktop, when GTK can open the display that DISPLAY or
// WAYLAND_DISPLAY names; nullptr otherwise, and then nothing has been shown.
// GTK is initialised once per process and keeps the C locale, so number and
// text handling elsewhere in the program is unchanged.
//
// This is the entry of the GTK module (see gtk_module.h): the program finds
// it by this unmangled name once it has loaded the module, and owns the
// result.
extern "C" Desktop* QuillarkNewGtkDesktop();

}  // namespace quillark
