// Folder paths as Windows gives them: UTF-8 in the program, UTF-16 in every
// call, so that a name any code page lacks is reached all the same.
#include <windows.h>

#include <optional>
#include <string>

#include "base/windows_text.h"
#include "shell/file_system.h"
#include "shell/windows_file_system.h"

namespace quillark {

std::optional<std::string> FolderPath(const std::string& name) {
  if (name.empty()) return std::nullopt;
  std::wstring path = ExtendedPath(name);
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    return std::nullopt;
  }
  // The path as ApplicationFolder gives one: without the extended-length
  // prefix, and "C:" for a drive's root.
  if (path.rfind(L"\\\\?\\UNC\\", 0) == 0) {
    path = L"\\\\" + path.substr(8);
  } else if (path.rfind(L"\\\\?\\", 0) == 0) {
    path = path.substr(4);
  }
  while (!path.empty() && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
  return Utf8FromUtf16(path);
}

}  // namespace quillark
