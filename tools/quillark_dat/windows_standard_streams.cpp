#include <windows.h>

#include <cstdio>
#include <iostream>

#include "base/error.h"
#include "base/windows_text.h"
#include "shell/file_system_words.h"
#include "shell/windows_file_system.h"
#include "shell/windows_handle.h"
#include "tools/quillark_dat/standard_streams.h"

namespace quillark::dat {
namespace {

using namespace file_system_words;

// A file read through a handle from where it stands: a disk file, a pipe
// or the console.
class StreamFile : public SequentialFile {
 public:
  // Closes `handle` when it goes if `owned`.
  StreamFile(HANDLE handle, std::string name, bool owned)
      : handle_(handle), name_(std::move(name)), owned_(owned) {}
  ~StreamFile() override {
    if (owned_) ::CloseHandle(handle_);
  }
  StreamFile(const StreamFile&) = delete;
  StreamFile& operator=(const StreamFile&) = delete;

  FileIdentity Identity() override {
    BY_HANDLE_FILE_INFORMATION info;
    if (!::GetFileInformationByHandle(handle_, &info)) throw LastError(kCannotExamine, name_);
    return {info.dwVolumeSerialNumber,
            (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow,
            (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow};
  }

  size_t Read(char* buffer, size_t n) override {
    DWORD got = 0;
    const DWORD asked = n > 0x40000000 ? 0x40000000 : static_cast<DWORD>(n);
    if (::ReadFile(handle_, buffer, asked, &got, nullptr)) return got;
    // The writer of a pipe closing its end is the pipe's end.
    if (::GetLastError() == ERROR_BROKEN_PIPE) return 0;
    throw LastError(kCannotRead, name_);
  }

 private:
  HANDLE handle_;
  std::string name_;
  bool owned_;
};

}  // namespace

std::unique_ptr<SequentialFile> ReadableFiles::OpenSequential(const std::string& path) {
  if (path == kStandardStream) {
    return std::make_unique<StreamFile>(::GetStdHandle(STD_INPUT_HANDLE), "standard input", false);
  }
  // Other programs may go on reading and writing the file: the tool reads
  // what is there, as cat would.
  Handle handle(::CreateFileW(ExtendedPath(path).c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!handle.valid()) throw LastError(kCannotOpen, path);
  return std::make_unique<StreamFile>(handle.Release(), path, true);
}

void FinishStandardOutput() {
  std::cout.flush();
  const bool written = static_cast<bool>(std::cout) && std::fflush(stdout) == 0;
  if (!written) {
    if (::GetLastError() == ERROR_SUCCESS) ::SetLastError(ERROR_WRITE_FAULT);
    throw LastError("Cannot write", "standard output");
  }
}

}  // namespace quillark::dat
