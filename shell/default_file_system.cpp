// The choice of file system: the one of the platform the program was built
// for.
#include "shell/file_system.h"

namespace quillark {

std::unique_ptr<FileSystem> NewDefaultFileSystem() {
#ifdef _WIN32
  return NewWindowsFileSystem();
#else
  return NewPosixFileSystem();
#endif
}

}  // namespace quillark
