// The private folder of a preview and what goes into it: the release's
// files, linked in under the names the run looks for, and a copy of the
// collection taken on the snapshot.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "database/read_only.h"
#include "shell/desktop.h"
#include "shell/file_system.h"
#include "tools/quillark_dat/path_separators.h"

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

// The platform's part, in posix_preview_folder.cpp and
// windows_preview_folder.cpp.

// Makes a new folder, readable by this user alone where the platform
// lets it be, below the system's temporary folder, and returns its path.
// Throws `Error` when it cannot.
std::string NewPrivateFolder();

// Makes `link` lead to the file `target`: a symbolic link on POSIX; on
// Windows, where making one takes a privilege, a hard link, or a copy
// when `target` is on another volume. Throws `Error` naming `link`.
void LinkFile(const std::string& target, const std::string& link);

// Deletes the file at `path` if it is there, whatever stops it.
void DeleteQuietly(const std::string& path);

// The bytes this user may still write in the file system of `folder`;
// nothing when it cannot be told.
std::optional<uint64_t> FreeRoom(const std::string& folder);

// True when the file system's number `number` says a disk is full.
bool IsNoRoomNumber(int number);

// The file system's error of a full disk, "WHAT \"PATH\": No space left
// on device".
Error NoRoomError(const std::string& what, const std::string& path);

// Where a preview shows the progress of a long load: on POSIX the
// terminal, as the updater shows it there; on Windows nowhere yet (the
// console desktop is POSIX's), so the desktop it returns shows nothing. On
// both, a test build takes the progress's pace and hold from the
// environment (shell/progress_under_test.h).
std::unique_ptr<Desktop> NewProgressTerminal();

// `path` made absolute, without "." and ".." and a trailing separator; as
// given when it cannot be.
std::string Absolute(const std::string& path);

// The size of the file at `path`; 0 when it cannot be told.
uint64_t FileSize(const std::string& path);

// True when `path` leads to a folder (links followed); false when it does
// not or cannot be examined.
bool IsFolder(const std::string& path);

// The names of the entries of `folder`, "." and ".." aside, in no order.
// Throws `Error` naming the folder when it cannot be read.
std::vector<std::string> FolderEntries(const std::string& folder);

// Removes `path` and everything below it; false when some of it stays.
bool RemoveTree(const std::string& path);

}  // namespace quillark::dat
