// The run's rule of durability, as two shell wrappers: whatever the run has
// stored is committed before the user or the file system can observe
// anything of it.
//
// The database holds the run's writes in one transaction from its opening
// (the Card renumbering, the corrective statements and the loads alike). A
// message box, a file deletion and the graphic move are the steps a user
// can see or rely on, so each is preceded by a commit: a run killed before
// its first such step changes nothing, and nothing a step shows or removes
// is ever lost with the process. A commit that fails throws `Error` and the
// step does not happen.
#pragma once

#include <string>

#include "database/database.h"
#include "shell/desktop.h"
#include "shell/file_system.h"

namespace quillark {

class CommitFirstDesktop : public DesktopWrapper {
 public:
  CommitFirstDesktop(Desktop& target, Database& database)
      : DesktopWrapper(target), database_(database) {}

  bool ShowMessage(const std::string& text, const std::string& title, Buttons buttons) override {
    database_.Commit();
    return DesktopWrapper::ShowMessage(text, title, buttons);
  }

 private:
  Database& database_;
};

class CommitFirstFileSystem : public FileSystemWrapper {
 public:
  CommitFirstFileSystem(FileSystem& target, Database& database)
      : FileSystemWrapper(target), database_(database) {}

  void DeleteFile(const std::string& path) override {
    database_.Commit();
    FileSystemWrapper::DeleteFile(path);
  }
  void MoveFile(const std::string& from, const std::string& to) override {
    database_.Commit();
    FileSystemWrapper::MoveFile(from, to);
  }

 private:
  Database& database_;
};

}  // namespace quillark
