/*
 * Puts a counted check in front of each file operation, so a chosen one can fail before the
 * wrapped file system sees it. Each override first asks Fails, which counts the call in the shared
 * plan, and then either throws or forwards to the target. An injected failure therefore leaves the
 * target untouched: nothing is deleted, moved or read. Opened files come back wrapped and draw
 * numbers from the same plan, so with call 2 armed an open succeeds as call 1 and the first read
 * after it throws.
 */
#include "testing/faulty_file_system.h"

#include <cerrno>

#include "base/error.h"

namespace quillark::testing {

// A file opened through the faulty file system: each read counts as a call.
class FaultySequentialFile : public SequentialFile {
 public:
  FaultySequentialFile(FaultyFileSystem& files, std::unique_ptr<SequentialFile> file,
                       std::string path)
      : files_(files), file_(std::move(file)), path_(std::move(path)) {}

  FileIdentity Identity() override {
    if (files_.Fails("Identity", path_)) files_.Throw("examine", path_);
    return file_->Identity();
  }

  size_t Read(char* buffer, size_t n) override {
    if (files_.Fails("Read", path_)) files_.Throw("read", path_);
    return file_->Read(buffer, n);
  }
  // Passes through uncounted, so it takes no call number and no injected failure can come from it.
  uint64_t Size() const override { return file_->Size(); }

 private:
  // Not owned: the file system must outlive each file it opened, since reads count on its plan.
  FaultyFileSystem& files_;
  std::unique_ptr<SequentialFile> file_;
  std::string path_;
};

bool FaultyFileSystem::Fails(const char* operation, const std::string& path) {
  // Capturing by reference is sound because the plan runs the lambda, if at all, before it
  // returns. An empty path leaves a trailing space, as in "ApplicationFolder ".
  return plan_.Fails([&] { return std::string(operation) + " " + path; });
}

void FaultyFileSystem::Throw(const char* operation, const std::string& path) const {
  throw Error::FileSystem(
      EIO, std::string("Cannot ") + operation + " \"" + path + "\": Input/output error (injected)",
      Cause::kEnvironment);
}

std::string FaultyFileSystem::ApplicationFolder() {
  if (Fails("ApplicationFolder", "")) Throw("find the program's folder", "/proc/self/exe");
  return target().ApplicationFolder();
}

std::vector<std::string> FaultyFileSystem::MatchingEntries(const std::string& folder,
                                                           const std::string& name) {
  if (Fails("MatchingEntries", folder + "/" + name)) Throw("read the folder", folder);
  return target().MatchingEntries(folder, name);
}

bool FaultyFileSystem::IsOrdinaryFile(const std::string& path) {
  if (Fails("IsOrdinaryFile", path)) Throw("examine", path);
  return target().IsOrdinaryFile(path);
}

bool FaultyFileSystem::IsOpenForWriting(const std::string& path) {
  if (Fails("IsOpenForWriting", path)) Throw("examine", path);
  return target().IsOpenForWriting(path);
}

std::optional<FileIdentity> FaultyFileSystem::Identify(const std::string& path) {
  if (Fails("Identify", path)) Throw("examine", path);
  return target().Identify(path);
}

std::unique_ptr<SequentialFile> FaultyFileSystem::OpenSequential(const std::string& path) {
  if (Fails("OpenSequential", path)) Throw("open", path);
  // The target opens first, so its own error passes through unchanged, with the call already
  // counted.
  return std::make_unique<FaultySequentialFile>(*this, target().OpenSequential(path), path);
}

void FaultyFileSystem::DeleteFile(const std::string& path) {
  if (Fails("DeleteFile", path)) Throw("delete", path);
  target().DeleteFile(path);
}

void FaultyFileSystem::SyncFolder(const std::string& folder) {
  if (Fails("SyncFolder", folder)) Throw("sync", folder);
  target().SyncFolder(folder);
}

void FaultyFileSystem::MoveFile(const std::string& from, const std::string& to) {
  // The record names both paths, while the error text names only the source.
  if (Fails("MoveFile", from + " -> " + to)) Throw("move", from);
  target().MoveFile(from, to);
}

}  // namespace quillark::testing
