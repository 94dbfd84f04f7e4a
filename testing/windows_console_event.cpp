// windows_console_event HELD TEMP PROGRAM [ARGUMENT...]: runs PROGRAM on a
// console of this helper's own, with the helper's standard input, output
// and error and with TMP and TEMP naming the folder TEMP, and once a file
// at HELD exists presses Ctrl+C in that console: the console control event
// goes to every process on it, and the helper ignores its own so as to
// wait for PROGRAM's end. The exit status is PROGRAM's; 2 for a wrong
// command line, 3 when PROGRAM cannot be started or ends before HELD
// appears, 4 when the event cannot be sent (3 and 4 said on standard
// error). Ctrl+C alone: Wine 8's GenerateConsoleCtrlEvent refuses
// CTRL_BREAK_EVENT (error 6).
#include <windows.h>

#include <cstdio>
#include <string>

#include "shell/windows_handle.h"

namespace {

// `argument` quoted so that the C library's reading of a command line
// gives it back whole.
std::wstring Quoted(const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) {
    return argument;
  }
  std::wstring quoted = L"\"";
  size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes before a quote are doubled, and the quote escaped.
    quoted.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(2 * backslashes, L'\\');
  return quoted + L"\"";
}

BOOL WINAPI IgnoreCtrlC(DWORD event) { return event == CTRL_C_EVENT; }

// A standard handle of this helper, made inheritable for PROGRAM.
HANDLE Inherited(DWORD which) {
  const HANDLE handle = ::GetStdHandle(which);
  if (handle != nullptr && handle != INVALID_HANDLE_VALUE) {
    ::SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  }
  return handle;
}

bool Exists(const wchar_t* path) { return ::GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES; }

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 4) return 2;
  const wchar_t* held = argv[1];
  // The environment PROGRAM inherits.
  ::SetEnvironmentVariableW(L"TMP", argv[2]);
  ::SetEnvironmentVariableW(L"TEMP", argv[2]);

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = Inherited(STD_INPUT_HANDLE);
  startup.hStdOutput = Inherited(STD_OUTPUT_HANDLE);
  startup.hStdError = Inherited(STD_ERROR_HANDLE);
  // A console of the helper's own, so that the event reaches no process
  // but the two on it.
  ::FreeConsole();
  if (!::AllocConsole()) {
    std::fprintf(stderr, "windows_console_event: no console (error %lu)\n", ::GetLastError());
    return 3;
  }
  ::SetConsoleCtrlHandler(&IgnoreCtrlC, TRUE);

  std::wstring command_line = Quoted(argv[3]);
  for (int i = 4; i < argc; ++i) command_line += L" " + Quoted(argv[i]);
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(argv[3], command_line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                        &startup, &process)) {
    std::fprintf(stderr, "windows_console_event: cannot start the program (error %lu)\n",
                 ::GetLastError());
    return 3;
  }
  const quillark::Handle thread(process.hThread);
  const quillark::Handle program(process.hProcess);
  // The program's own hold makes the moment: no guess of a duration.
  while (!Exists(held)) {
    if (::WaitForSingleObject(program.get(), 20) == WAIT_OBJECT_0) {
      std::fprintf(stderr, "windows_console_event: the program ended before it held\n");
      return 3;
    }
  }
  // Wine has once refused the event (error 6) on the first run after a
  // build; the program stays held until the event comes, so a later try
  // still finds it at the same moment.
  bool sent = false;
  DWORD error = 0;
  for (int attempt = 0; attempt < 20 && !sent; ++attempt) {
    if (attempt > 0) ::Sleep(100);
    sent = ::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0) != 0;
    if (!sent) error = ::GetLastError();
  }
  if (!sent) {
    std::fprintf(stderr, "windows_console_event: the event was not sent (error %lu)\n", error);
    ::TerminateProcess(program.get(), 4);
    return 4;
  }
  ::WaitForSingleObject(program.get(), INFINITE);
  DWORD status = 0;
  ::GetExitCodeProcess(program.get(), &status);
  return static_cast<int>(status);
}
