/*
 * Reads a file into one string, in pieces of up to 64 KiB, until a read returns no bytes.
 */
#include "tools/quillark_dat/standard_streams.h"

namespace quillark::dat {

std::string ReadWholeFile(FileSystem& files, const std::string& path) {
  const std::unique_ptr<SequentialFile> file = files.OpenSequential(path);
  std::string bytes;
  char buffer[64 * 1024];
  while (const size_t n = file->Read(buffer, sizeof buffer)) bytes.append(buffer, n);
  return bytes;
}

}  // namespace quillark::dat
