#include "shell/desktop.h"

namespace quillark {

std::unique_ptr<Desktop> NewDefaultDesktop() { return NewConsoleDesktop(); }

}  // namespace quillark
