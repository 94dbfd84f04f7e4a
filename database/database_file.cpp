/*
 * Turns what ExamineDatabaseFile reports about a path into an error or a quiet return. A failed
 * examination is tested first, because the other two fields describe nothing then. The size comes
 * last, since zero bytes mean an empty database for an ordinary file alone.
 */
#include "database/internal/database_file.h"

#include "base/error.h"

namespace quillark::engine_detail {

void CheckDatabaseFile(const std::string& path) {
  const std::string quoted = "\"" + path + "\"";
  const DatabaseFileStatus status = ExamineDatabaseFile(path);
  if (!status.failure.empty()) {
    throw Error::Updater(error_number::kCantOpenDatabase,
                         "Cannot open database " + quoted + ": " + status.failure + ".",
                         Cause::kContent);
  }
  if (!status.ordinary) {
    throw Error::Updater(error_number::kCantOpenDatabase,
                         "Cannot open database " + quoted + ": it is not an ordinary file.",
                         Cause::kContent);
  }
  if (status.size == 0) {
    throw Error::Updater(error_number::kBadFileFormat,
                         "Cannot open database " + quoted + ": the file is empty.",
                         Cause::kContent);
  }
}

}  // namespace quillark::engine_detail
