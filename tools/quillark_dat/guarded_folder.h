// The folder where an output path lands, as the output guard examines it
// (output_guard.h): opened once, so that every entry it looks at is an
// entry of that one folder, whatever is renamed meanwhile. Per platform:
// posix_guarded_folder.cpp, windows_guarded_folder.cpp.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace quillark::dat {

// An entry of the folder, symbolic links followed: which file it is (the
// device and inode, on Windows the volume and file index), whether it is a
// regular file, and its size.
struct GuardedEntry {
  uint64_t device = 0;
  uint64_t inode = 0;
  bool regular = false;
  uint64_t size = 0;

  bool SameFile(const GuardedEntry& other) const {
    return device == other.device && inode == other.inode;
  }
};

class GuardedFolder {
 public:
  // Opens `folder` ("" is the root, "." the working folder). Never throws:
  // a folder that cannot be opened is not `opened()`, and the write there
  // fails on its own.
  explicit GuardedFolder(const std::string& folder);
  ~GuardedFolder();
  GuardedFolder(const GuardedFolder&) = delete;
  GuardedFolder& operator=(const GuardedFolder&) = delete;

  bool opened() const;

  // True when both are open and are one folder.
  bool SameAs(const GuardedFolder& other) const;

  // The entry `name`, or nothing when there is none or it cannot be
  // examined.
  std::optional<GuardedEntry> Entry(const std::string& name) const;

  // True when the regular file `name` begins as an SQLite database does.
  bool IsSqliteDatabase(const std::string& name) const;

  // A path that reaches the entry `name` of this folder, whatever is renamed
  // meanwhile where the platform allows it (POSIX: through the open folder),
  // for the platform's own file system to read.
  std::string PathOf(const std::string& name) const;

 private:
  struct Open;
  std::unique_ptr<Open> open_;
};

// `path`, its symbolic links followed, split into its folder and its name.
std::pair<std::string, std::string> FolderAndName(const std::string& path);

}  // namespace quillark::dat
