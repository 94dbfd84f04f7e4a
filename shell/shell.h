// The platform as the updater sees it: a desktop for the user and a file
// system. A `Shell` only refers to its two halves; whoever builds it owns
// them and keeps them alive for as long as the shell is used.
#pragma once

#include "shell/desktop.h"
#include "shell/file_system.h"

namespace quillark {

struct Shell {
  Desktop& desktop;
  FileSystem& files;
};

}  // namespace quillark
