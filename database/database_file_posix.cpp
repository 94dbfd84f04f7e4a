/*
 * Reads a path's type and size with stat(), which follows symbolic links, so a link to a regular
 * file counts as ordinary.
 */
#include <sys/stat.h>

#include <cerrno>

#include "base/failure_words.h"
#include "database/internal/database_file.h"

namespace quillark::engine_detail {

DatabaseFileStatus ExamineDatabaseFile(const std::string& path) {
  struct stat status;
  if (::stat(path.c_str(), &status) != 0) return {ErrnoWords(errno)};
  return {"", S_ISREG(status.st_mode), static_cast<uint64_t>(status.st_size)};
}

std::string SqliteFileName(const std::string& path) { return path; }

// A null name selects SQLite's default VFS.
const char* SqliteVfs() { return nullptr; }

}  // namespace quillark::engine_detail
