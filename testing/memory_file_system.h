// A file system held in memory, whose files can hand out their bytes a few
// at a time: for tests and fuzz targets that run one input after another in
// one process and must not touch the disk.
#pragma once

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "shell/file_system.h"

namespace quillark::testing {

// How a file opened from `MemoryFileSystem` answers a read.
enum class Reads {
  kWhole,  // as much as asked for
  kShort,  // 1 to 7 bytes at a time, in a fixed cycle: every buffer refill
           // and every item split across reads is exercised
};

class MemoryFile : public SequentialFile {
 public:
  MemoryFile(std::string bytes, Reads reads, FileIdentity identity)
      : bytes_(std::move(bytes)), reads_(reads), identity_(identity) {}

  FileIdentity Identity() override { return identity_; }

  size_t Read(char* buffer, size_t n) override {
    size_t take = std::min(n, bytes_.size() - position_);
    if (reads_ == Reads::kShort) take = std::min(take, 1 + (calls_++ % 7));
    bytes_.copy(buffer, take, position_);
    position_ += take;
    return take;
  }

 private:
  std::string bytes_;
  Reads reads_;
  FileIdentity identity_;
  size_t position_ = 0;
  size_t calls_ = 0;
};

// One folder, "/release", holding files by name; names match exactly.
class MemoryFileSystem : public FileSystem {
 public:
  static constexpr const char* kFolder = "/release";

  explicit MemoryFileSystem(Reads reads = Reads::kWhole) : reads_(reads) {}

  // Every put is a write: the file's modification time is the count of
  // puts so far.
  void Put(const std::string& name, std::string bytes) {
    files_[Path(name)] = std::move(bytes);
    modified_[Path(name)] = ++puts_;
  }
  bool Has(const std::string& name) const { return files_.count(Path(name)) != 0; }
  static std::string Path(const std::string& name) { return std::string(kFolder) + "/" + name; }

  std::string ApplicationFolder() override { return kFolder; }
  std::vector<std::string> MatchingEntries(const std::string& folder,
                                           const std::string& name) override {
    if (files_.count(folder + "/" + name) == 0) return {};
    return {name};
  }
  // One process reads the folder: its lock is always free.
  std::unique_ptr<FolderLock> LockFolder(const std::string&) override {
    return std::make_unique<FolderLock>();
  }
  bool IsOrdinaryFile(const std::string& path) override { return files_.count(path) != 0; }
  // A file's inode is its path's hash: a file put again under its name is
  // the same file, as a rewrite in place is on disk.
  std::optional<FileIdentity> Identify(const std::string& path) override {
    const auto file = files_.find(path);
    if (file == files_.end()) return std::nullopt;
    return FileIdentity{0, std::hash<std::string>()(path), file->second.size(), modified_.at(path),
                        modified_.at(path)};
  }
  // Nothing in memory writes behind the reader's back.
  bool IsOpenForWriting(const std::string&) override { return false; }
  std::unique_ptr<SequentialFile> OpenSequential(const std::string& path) override {
    const auto file = files_.find(path);
    if (file == files_.end())
      throw Error::FileSystem(ENOENT, "Cannot open \"" + path + "\": no such file",
                              Cause::kContent);
    return std::make_unique<MemoryFile>(file->second, reads_, *Identify(path));
  }
  void DeleteFile(const std::string& path) override {
    if (files_.erase(path) == 0)
      throw Error::FileSystem(ENOENT, "Cannot delete \"" + path + "\": no such file",
                              Cause::kContent);
  }
  // Memory loses nothing to a power cut.
  void SyncFolder(const std::string&) override {}
  void MoveFile(const std::string& from, const std::string& to) override {
    const auto file = files_.find(from);
    if (file == files_.end() || files_.count(to) != 0) {
      throw Error::FileSystem(ENOENT, "Cannot move \"" + from + "\"", Cause::kContent);
    }
    files_[to] = std::move(file->second);
    modified_[to] = modified_.at(from);
    files_.erase(from);
    modified_.erase(from);
  }

 private:
  Reads reads_;
  std::map<std::string, std::string> files_;
  std::map<std::string, int64_t> modified_;  // by path
  int64_t puts_ = 0;
};

}  // namespace quillark::testing
