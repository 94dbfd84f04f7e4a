#include <windows.h>

#include "base/error.h"
#include "base/windows_text.h"
#include "shell/windows_file_system.h"
#include "shell/windows_handle.h"
#include "tools/quillark_dat/interruptions.h"
#include "tools/quillark_dat/output_file.h"
#include "tools/quillark_dat/standard_streams.h"
#include "tools/quillark_dat/windows_names.h"

namespace quillark::dat {
namespace {

// Writes all of `bytes` to `handle`; false when a write fails (GetLastError
// tells why).
bool WriteAll(HANDLE handle, const std::string& bytes) {
  for (size_t done = 0; done < bytes.size();) {
    const size_t left = bytes.size() - done;
    const DWORD asked = left > 0x40000000 ? 0x40000000 : static_cast<DWORD>(left);
    DWORD written = 0;
    if (!::WriteFile(handle, bytes.data() + done, asked, &written, nullptr)) return false;
    if (written == 0) {
      ::SetLastError(ERROR_WRITE_FAULT);
      return false;
    }
    done += written;
  }
  return true;
}

// A new file beside `path`, "PATH.XXXXXX" with six random letters, made
// for writing and shared with no one: its name, and its handle for the
// caller to close.
std::pair<std::string, HANDLE> NewFileBeside(const std::string& path) {
  for (int attempt = 0;; ++attempt) {
    std::string name = path + ".";
    name += RandomLetters(6);
    Handle handle(::CreateFileW(ExtendedPath(name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (handle.valid()) return {name, handle.Release()};
    if (::GetLastError() != ERROR_FILE_EXISTS || attempt == kNameAttempts) {
      throw LastError("Cannot create a file beside", path);
    }
  }
}

void ReplaceWhole(const std::string& path, const std::string& bytes) {
  // From the temporary file's making to its move or removal a Ctrl+C is
  // only noted, and the command gives way to it once the file stands whole
  // or as it was, with no temporary file beside it.
  {
    const InterruptionWatch held;
    const auto [name, made] = NewFileBeside(path);
    Handle handle(made);
    bool done = WriteAll(handle.get(), bytes) && ::FlushFileBuffers(handle.get());
    const DWORD failure = done ? ERROR_SUCCESS : ::GetLastError();
    ::CloseHandle(handle.Release());
    ::SetLastError(failure);
    done = done && ::MoveFileExW(ExtendedPath(name).c_str(), ExtendedPath(path).c_str(),
                                 MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    if (!done) {
      const Error error = LastError("Cannot write", path);
      ::DeleteFileW(ExtendedPath(name).c_str());
      throw error;
    }
  }
  GiveWayToSignals();
}

}  // namespace

// Windows follows a symbolic link when a file is opened through it; the
// path is taken as it is.
std::string FollowLinks(std::string path) { return path; }

void WriteOutputFile(const std::string& path, const std::string& bytes, const OutputGuard& guard) {
  if (path == kStandardStream) {
    if (!WriteAll(::GetStdHandle(STD_OUTPUT_HANDLE), bytes)) {
      throw LastError("Cannot write", "standard output");
    }
    return;
  }
  GuardOutput(path, guard);
  const DWORD attributes = ::GetFileAttributesW(ExtendedPath(path).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    ::SetLastError(kErrorDirectoryNotSupported);
    throw LastError("Cannot write", path);
  }
  ReplaceWhole(path, bytes);
}

}  // namespace quillark::dat
