// A file system that fails one chosen call, for the fault-injection tests.
//
// `FaultyFileSystem` wraps another file system and counts every call made
// through it, the reads of the files it opened included. When the count
// reaches the armed number, that call fails as the real call fails on an
// I/O error: it throws `Error` (EIO). A test loops over N = 1, 2, ...
// until a whole run passes without meeting the armed call, so every call of
// the run has failed once.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "shell/file_system.h"
#include "testing/fault_plan.h"

namespace quillark::testing {

class FaultyFileSystem : public FileSystemWrapper {
 public:
  explicit FaultyFileSystem(FileSystem& target) : FileSystemWrapper(target) {}

  // Restarts the count and arms call number `n` (1 is the next call) to
  // fail; when `persistent`, every later call fails too, as when a disk
  // goes away. Files opened earlier count on the same counter.
  void FailCall(uint64_t n, bool persistent = false) { plan_.Arm(n, persistent); }

  // Lets every call through, counting on.
  void Disarm() { plan_.Disarm(); }

  // Calls seen since the last `FailCall`.
  uint64_t calls() const { return plan_.calls(); }

  // Whether a call has failed since the last `FailCall`, and a short text
  // naming the first that did ("Read /tmp/x/FDCard.dat"), for test output.
  bool injected() const { return plan_.injected(); }
  const std::string& failed_call() const { return plan_.failed_call(); }

  std::string ApplicationFolder() override;
  std::vector<std::string> MatchingEntries(const std::string& folder,
                                           const std::string& name) override;
  bool IsOrdinaryFile(const std::string& path) override;
  bool IsOpenForWriting(const std::string& path) override;
  std::optional<FileIdentity> Identify(const std::string& path) override;
  std::unique_ptr<SequentialFile> OpenSequential(const std::string& path) override;
  void DeleteFile(const std::string& path) override;
  void SyncFolder(const std::string& folder) override;
  void MoveFile(const std::string& from, const std::string& to) override;

 private:
  friend class FaultySequentialFile;

  // Counts one call; true when this call is to fail (and records it).
  bool Fails(const char* operation, const std::string& path);
  [[noreturn]] void Throw(const char* operation, const std::string& path) const;

  FaultPlan plan_;
};

}  // namespace quillark::testing
