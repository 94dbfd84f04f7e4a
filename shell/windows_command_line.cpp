#include "shell/command_line.h"

#include <windows.h>
// After <windows.h>, whose types it uses.
#include <shellapi.h>

#include <memory>
#include <new>

#include "base/windows_text.h"

namespace quillark {
namespace {

struct LocalFreeDeleter {
  void operator()(LPWSTR* arguments) const { ::LocalFree(arguments); }
};

}  // namespace

std::vector<std::string> CommandLineArguments(int, char**) {
  int count = 0;
  const std::unique_ptr<LPWSTR, LocalFreeDeleter> arguments(
      ::CommandLineToArgvW(::GetCommandLineW(), &count));
  // It fails only for want of memory.
  if (!arguments) throw std::bad_alloc();
  std::vector<std::string> utf8;
  utf8.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) utf8.push_back(Utf8FromUtf16(arguments.get()[i]));
  return utf8;
}

}  // namespace quillark
