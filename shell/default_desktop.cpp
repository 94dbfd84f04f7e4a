// The choice of desktop: Windows' own on Windows; elsewhere real dialogs
// where the program was built with GTK and a display answers, the console
// everywhere else. The updater takes no setting for this; the environment
// alone decides.
#include <utility>

#include "shell/desktop.h"
#include "shell/progress_under_test.h"

#ifdef QUILLARK_HAVE_GTK
#include "shell/gtk_module.h"
#endif

namespace quillark {

std::unique_ptr<Desktop> NewDefaultDesktop() {
#ifdef _WIN32
  return WithProgressUnderTest(NewWindowsDesktop());
#else
#ifdef QUILLARK_HAVE_GTK
  if (std::unique_ptr<Desktop> desktop = LoadGtkDesktop()) {
    return WithProgressUnderTest(std::move(desktop));
  }
#endif
  return WithProgressUnderTest(NewConsoleDesktop());
#endif
}

}  // namespace quillark
