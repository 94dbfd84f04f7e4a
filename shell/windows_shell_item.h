// The file-system path of an item of Windows' shell, such as the folder the
// picker returns.
//
// The shell's own name for an item (IShellItem::GetDisplayName with
// SIGDN_FILESYSPATH) may be cut at MAX_PATH with success reported all the
// same: Wine's gives the first 259 characters of a longer path, which name
// another folder or none. A name that long is therefore made again from the
// path of the folder that holds the item (found the same way) and the
// item's own name in that folder, which are each shorter.
#pragma once

#include <windows.h>
// <windows.h> first: the header below builds on it.
#include <shobjidl.h>

#include <optional>
#include <string>

namespace quillark {

// The path of `item`, without the extended-length prefix; none when the
// item is not in the file system or the shell cannot name it.
std::optional<std::wstring> ShellItemPath(IShellItem& item);

}  // namespace quillark
