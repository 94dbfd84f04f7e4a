// What makes a folder a Quillark folder to the updater: it holds the
// database, Quillark.mdb or Quillark.mde, as an ordinary file, its name
// found as the run finds every name (letter case aside). The folder
// chooser uses it to refuse a folder the run could not work in.
#pragma once

#include <optional>
#include <string>

#include "shell/file_system.h"

namespace quillark {

// The names of the Quillark database, in the order the run looks for
// them: the first that is an ordinary file is the database.
inline constexpr const char* kDatabaseNames[] = {"Quillark.mdb", "Quillark.mde"};

// The path of the database in `folder` (an absolute path): the first of
// `kDatabaseNames` that is an ordinary file there, else the last, whose
// opening then says why it cannot be opened. Names are resolved as the run
// resolves every name.
std::string DatabasePath(FileSystem& files, const std::string& folder);

// Nothing when `folder` (an absolute path) holds the database under either
// name; otherwise the reason, in words for the collector who chose it.
// Never throws: a folder that cannot be read holds nothing.
std::optional<std::string> WhyNotAQuillarkFolder(FileSystem& files, const std::string& folder);

}  // namespace quillark
