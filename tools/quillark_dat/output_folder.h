// Files that appear in a folder together or not at all, as a release's data
// files must: a collector given four of five new files and one old one
// loads a release nobody cut.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tools/quillark_dat/output_guard.h"

namespace quillark::dat {

class StagedFolder {
 public:
  // Makes a private temporary folder beside `folder` (in its parent, so on
  // the same file system, where a rename moves a file whole). Throws
  // `Error` when `folder` exists and is not a folder, or the temporary
  // folder cannot be made. `guard` says what the files may replace there.
  StagedFolder(std::string folder, OutputGuard guard);
  // Removes the temporary folder and whatever is still in it.
  ~StagedFolder();
  StagedFolder(const StagedFolder&) = delete;
  StagedFolder& operator=(const StagedFolder&) = delete;

  // Writes `bytes` as the file `name` in the temporary folder (see
  // `WriteOutputFile`) and returns its path there, for checking it before
  // it is moved. Throws `Error` naming the file.
  std::string Write(const std::string& name, const std::string& bytes);

  // Moves every file written into the folder: the temporary folder becomes
  // the folder when it is missing; otherwise each file is renamed over its
  // name there (an entry of that name, a symbolic link too, is replaced; a
  // regular file's permissions are kept). First every name is held to the
  // guard (output_guard.h): a refusal throws `Error` before anything moves.
  // When one cannot be moved (its name is a folder there, say), or a
  // signal is noted after a move (interruptions.h), the ones moved before
  // are put back as they were and `Error` (the failure, or the
  // interruption) is thrown naming any that could not be: the folder is
  // then as it was.
  void Commit();

  // Removes the temporary folder now; the path left behind when it cannot
  // be removed. Nothing is left to commit.
  std::optional<std::string> Discard();

  // False once a failed or interrupted `Commit` could not put the folder
  // back as it was.
  bool intact() const { return intact_; }

  // The folder's path, as given.
  const std::string& folder() const { return folder_; }

 private:
  std::string folder_;
  OutputGuard guard_;
  std::string staging_;  // the temporary folder; empty once it became the folder
  std::vector<std::string> names_;
  bool intact_ = true;
};

}  // namespace quillark::dat
