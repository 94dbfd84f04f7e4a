// The database file as the platform holds it: the checks made before SQLite
// is handed a path, and the name SQLite is handed. Paths are UTF-8 text, as
// everywhere in the updater. The checks' words are the same on every
// platform (database_file.cpp); what each platform asks of its system is in
// database_file_posix.cpp and database_file_windows.cpp.
#pragma once

#include <cstdint>
#include <string>

namespace quillark::engine_detail {

// Throws kCantOpenDatabase, naming `path` and the system's reason, unless
// `path` leads to an ordinary file (links followed): a FIFO or a device
// would make SQLite wait or misbehave. Throws kBadFileFormat when the file
// is empty, which SQLite would take for a new, empty database.
void CheckDatabaseFile(const std::string& path);

// What the platform tells of the file at `path`, for CheckDatabaseFile.
struct DatabaseFileStatus {
  // Empty when the file could be examined; otherwise the system's words
  // for why not.
  std::string failure;
  // A regular file, links followed: not a folder, FIFO or device.
  bool ordinary = false;
  uint64_t size = 0;
};
DatabaseFileStatus ExamineDatabaseFile(const std::string& path);

// The name under which SQLite opens the file at `path`: on Windows the
// extended-length form of the absolute path, so that a folder of any depth
// works; elsewhere `path` itself.
std::string SqliteFileName(const std::string& path);

// The SQLite VFS that takes names of that form: Windows' VFS for long
// names there, nullptr (SQLite's default) elsewhere.
const char* SqliteVfs();

}  // namespace quillark::engine_detail
