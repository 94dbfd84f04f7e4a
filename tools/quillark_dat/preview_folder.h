// The private folder of a preview and what goes into it: the release's
// files, linked in under the names the run looks for, and a copy of the
// collection taken on the snapshot.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "base/error.h"
#include "database/read_only.h"
#include "shell/file_system.h"

namespace quillark::dat {

// A new folder below the system's temporary folder, removed with everything
// in it when the object goes.
class TemporaryFolder {
 public:
  // Throws `Error` when it cannot be made.
  TemporaryFolder();
  ~TemporaryFolder() { Remove(); }
  // Removes it now; false when some of it stays.
  bool Remove();
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  bool removed_ = false;
};

// `path` made absolute, without "." and ".." and a trailing slash; as given
// when it cannot be.
std::string Absolute(const std::string& path);

// The size of the file at `path`; 0 when it cannot be told.
uint64_t FileSize(const std::string& path);

// Links the release's files in `sources` (one folder, or the data files
// themselves) into `folder` under the names the run looks for. Returns the
// file read for each table, by table name. Throws `UnusableSources`
// (preview.h) for a file that names no table or a table named twice,
// `Error` when a link cannot be made.
std::map<std::string, std::string> LinkSources(FileSystem& files,
                                               const std::vector<std::string>& sources,
                                               const std::string& folder);

// Copies the collection at `collection`, as `snapshot` reads it, to `copy`
// in the private folder `folder`. Throws `Error`: a folder without room
// for the copy is named a full disk, whatever words SQLite found for it (it
// may report a journal it could not create as a read-only database).
// True when `error` says a disk is full: SQLite's SQLITE_FULL, or the file
// system's ENOSPC.
bool IsFullDisk(const Error& error);

// The error of a private folder `folder` without room: "No room for the
// private copy of the collection in TMPDIR: No space left on device",
// then `context`.
Error NoRoomForTheCopy(const std::string& folder, const std::string& context);

void CopyCollection(ReadOnlyDatabase& snapshot, const std::string& copy,
                    const std::string& collection, const std::string& folder);

}  // namespace quillark::dat
