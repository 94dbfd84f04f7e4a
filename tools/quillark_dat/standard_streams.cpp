#include "tools/quillark_dat/standard_streams.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/error.h"

namespace quillark::dat {
namespace {

class StandardInput : public SequentialFile {
 public:
  FileIdentity Identity() override {
    struct stat st;
    if (::fstat(STDIN_FILENO, &st) != 0) throw Error::FromErrno("Cannot examine", "standard input");
    return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
            static_cast<uint64_t>(st.st_size)};
  }

  size_t Read(char* buffer, size_t n) override {
    for (;;) {
      const ssize_t got = ::read(STDIN_FILENO, buffer, n);
      if (got >= 0) return static_cast<size_t>(got);
      if (errno != EINTR) throw Error::FromErrno("Cannot read", "standard input");
    }
  }
};

}  // namespace

std::unique_ptr<SequentialFile> StandardInputFiles::OpenSequential(const std::string& path) {
  if (path == kStandardStream) return std::make_unique<StandardInput>();
  return FileSystemWrapper::OpenSequential(path);
}

std::string ReadWholeFile(FileSystem& files, const std::string& path) {
  const std::unique_ptr<SequentialFile> file = files.OpenSequential(path);
  std::string bytes;
  char buffer[64 * 1024];
  while (const size_t n = file->Read(buffer, sizeof buffer)) bytes.append(buffer, n);
  return bytes;
}

}  // namespace quillark::dat
