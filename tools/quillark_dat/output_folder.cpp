#include "tools/quillark_dat/output_folder.h"

#include <vector>

#include "base/error.h"
#include "tools/quillark_dat/interruptions.h"
#include "tools/quillark_dat/moves_under_test.h"
#include "tools/quillark_dat/output_file.h"
#include "tools/quillark_dat/path_separators.h"
#include "tools/quillark_dat/preview_folder.h"
#include "tools/quillark_dat/staged_moves.h"

namespace quillark::dat {

StagedFolder::StagedFolder(std::string folder, OutputGuard guard)
    : folder_(std::move(folder)),
      guard_(std::move(guard)),
      staging_(staging::MakeFolderBeside(folder_)) {}

StagedFolder::~StagedFolder() {
  if (!staging_.empty()) RemoveTree(staging_);
}

std::string StagedFolder::Write(const std::string& name, const std::string& bytes) {
  const std::string path = staging_ + kSeparator + name;
  // The temporary folder is new and private: nothing there to guard.
  WriteOutputFile(path, bytes, OutputGuard{std::nullopt, true});
  names_.push_back(name);
  return path;
}

void StagedFolder::Commit() {
  if (staging::IsMissing(folder_)) {
    if (const int failure = staging::MoveFolderIn(staging_, folder_)) {
      throw staging::Failure(failure, "Cannot create", folder_);
    }
    AfterMoveUnderTest();
    try {
      GiveWayToSignals();
    } catch (const Error& interrupted) {
      if (const int failure = staging::Move(folder_, staging_)) {
        intact_ = false;
        throw interrupted.WithContext(
            "", "; " + folder_ + " could not be taken back: " + staging::Words(failure));
      }
      throw;
    }
    staging_.clear();
    return;
  }
  for (const std::string& name : names_) GuardOutputIn(folder_, name, guard_);
  // Each entry replaced is first kept as a hard link in the temporary
  // folder, so that a later failure can put it back.
  struct Moved {
    std::string target;
    std::string kept;  // empty when there was no entry
  };
  std::vector<Moved> moved;
  // Puts back every entry moved, the last first; the ones that cannot be,
  // for the error.
  const auto put_back = [this, &moved] {
    std::string failed;
    for (auto it = moved.rbegin(); it != moved.rend(); ++it) {
      const int failure =
          it->kept.empty() ? staging::Remove(it->target) : staging::Move(it->kept, it->target);
      if (failure != 0) {
        failed += "; " + it->target + " could not be put back: " + staging::Words(failure);
      }
    }
    intact_ = failed.empty();
    return failed;
  };
  for (const std::string& name : names_) {
    const std::string from = staging_ + kSeparator + name;
    Moved move{folder_ + kSeparator + name, ""};
    bool existed = false;
    int failure = staging::Keep(move.target, staging_ + kSeparator + name + ".old", from, existed);
    if (existed) move.kept = staging_ + kSeparator + name + ".old";
    if (failure == 0) failure = staging::Move(from, move.target);
    if (failure != 0) {
      const std::string failed = put_back();
      throw staging::Failure(failure, "Cannot write", move.target).WithContext("", failed);
    }
    moved.push_back(std::move(move));
    AfterMoveUnderTest();
    // A signal noted during a move stops the cut here, with every move put
    // back: the folder is as it was, whichever move it came at.
    try {
      GiveWayToSignals();
    } catch (const Error& interrupted) {
      throw interrupted.WithContext("", put_back());
    }
  }
}

std::optional<std::string> StagedFolder::Discard() {
  if (staging_.empty()) return std::nullopt;
  if (!RemoveTree(staging_)) return staging_;
  staging_.clear();
  return std::nullopt;
}

}  // namespace quillark::dat
