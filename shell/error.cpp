/*
 * Pairs a failed call's errno with its system text.
 */
#include "shell/error.h"

#include <cerrno>
#include <cstring>

namespace quillark {

Error Error::FromErrno(const std::string& what, const std::string& path) {
  // Saved first, since building the strings below may change errno.
  const int saved = errno;
  return Error(saved, what + " \"" + path + "\": " + std::strerror(saved));
}

}  // namespace quillark
