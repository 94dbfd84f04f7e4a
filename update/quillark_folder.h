// What makes a folder a Quillark folder to the updater: it holds the
// database, Quillark.mdb or Quillark.mde, as an ordinary file, its name
// found as the run finds every name (letter case aside). The folder
// chooser uses it to refuse a folder the run could not work in.
#pragma once

#include <optional>
#include <string>

#include "shell/file_system.h"

namespace quillark {

// Nothing when `folder` (an absolute path) holds the database under either
// name; otherwise the reason, in words for the collector who chose it.
// Never throws: a folder that cannot be read holds nothing.
std::optional<std::string> WhyNotAQuillarkFolder(FileSystem& files, const std::string& folder);

}  // namespace quillark
