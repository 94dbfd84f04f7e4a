/*
 * Builds an error from a failed POSIX call and names the source of an error's number. The errno
 * value decides the cause, and ErrnoWords supplies the text.
 */
#include "base/error.h"

#include <cerrno>

#include "base/failure_words.h"

namespace quillark {

#ifndef _WIN32
Error Error::FromErrno(const std::string& what, const std::string& path) {
  // Copied before the string building below, which may change errno.
  const int saved = errno;
  Cause cause = Cause::kEnvironment;
  switch (saved) {
    case ENOENT:
    case EEXIST:
    case ENOTDIR:
    case EISDIR:
    case ENOTEMPTY:
    case ELOOP:
    case ENAMETOOLONG:
    case EXDEV:
      cause = Cause::kContent;
      break;
    default:
      break;
  }
  return FileSystem(saved, what + " \"" + path + "\": " + ErrnoWords(saved), cause);
}
#endif

const char* SourceName(ErrorSource source) {
  switch (source) {
    case ErrorSource::kUpdater:
      return "updater";
    case ErrorSource::kEngine:
      return "SQLite";
    case ErrorSource::kFileSystem:
      return "file system";
  }
  return "unknown";
}

}  // namespace quillark
