// The handles of Windows, each ended when its owner goes. Built for Windows
// only.
#pragma once

#include <windows.h>

namespace quillark {

// A handle of the kind that `close` ends (a kernel handle, a folder
// search), ended when its owner goes.
template <BOOL(WINAPI* close)(HANDLE)>
class OwnedHandle {
 public:
  explicit OwnedHandle(HANDLE handle) : handle_(handle) {}
  ~OwnedHandle() {
    if (valid()) close(handle_);
  }
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;

  HANDLE get() const { return handle_; }
  // Gives the handle up to the caller, who ends it from now on.
  HANDLE Release() {
    const HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    return handle;
  }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }

 private:
  HANDLE handle_;
};

// A kernel handle (CreateFileW), closed when its owner goes.
using Handle = OwnedHandle<&::CloseHandle>;
// A search of a folder's entries (FindFirstFileExW), ended when its owner
// goes.
using FindHandle = OwnedHandle<&::FindClose>;

}  // namespace quillark
