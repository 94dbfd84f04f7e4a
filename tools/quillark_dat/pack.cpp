#include "tools/quillark_dat/pack.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "datafiles/typed_value_writer.h"
#include "shell/error.h"

namespace quillark::dat {

std::string PackDocument(const Document& document) {
  TypedValueWriter writer;
  writer.WriteCount(static_cast<int16_t>(document.columns.size()));
  for (const TypedValue& id : document.columns) writer.WriteValue(id);
  for (const auto& row : document.rows) {
    for (const TypedValue& value : row) writer.WriteValue(value);
  }
  return writer.Release();
}

void WriteFileWhole(const std::string& path, const std::string& bytes) {
  std::string name = path + ".XXXXXX";
  std::vector<char> name_buffer(name.begin(), name.end());
  name_buffer.push_back('\0');
  const int fd = ::mkostemp(name_buffer.data(), O_CLOEXEC);
  if (fd < 0) throw Error::FromErrno("Cannot create a file beside", path);
  name = name_buffer.data();

  // mkostemp makes the file private; a data file is an ordinary document
  // and gets the permissions the user's umask gives new files.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  int failure = ::fchmod(fd, 0666 & ~mask) == 0 ? 0 : errno;
  for (size_t done = 0; failure == 0 && done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n == 0) {
      failure = EIO;
    } else if (errno != EINTR) {
      failure = errno;
    }
  }
  if (failure == 0 && ::fsync(fd) != 0) failure = errno;
  if (::close(fd) != 0 && failure == 0) failure = errno;
  if (failure == 0 && ::rename(name.c_str(), path.c_str()) != 0) failure = errno;
  if (failure == 0) return;
  ::unlink(name.c_str());
  errno = failure;
  throw Error::FromErrno("Cannot write", path);
}

}  // namespace quillark::dat
