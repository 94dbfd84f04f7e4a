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
// step does not happen. Each step first gives way to a signal
// (update/interruption.h), so an interrupted run commits nothing more.
//
// Both wrappers note in one `RunTrace` what has become lasting, so that the
// run can say what a run cut short leaves, from what happened.
#pragma once

#include <string>

#include "database/database.h"
#include "shell/desktop.h"
#include "shell/file_system.h"
#include "update/interruption.h"

namespace quillark {

// What of a run has become lasting so far.
struct RunTrace {
  bool committed = false;        // a commit of the run succeeded
  bool deletions_begun = false;  // the load sequence began deleting release files
};

class CommitFirstDesktop : public DesktopWrapper {
 public:
  CommitFirstDesktop(Desktop& target, Database& database, RunTrace& trace)
      : DesktopWrapper(target), database_(database), trace_(trace) {}

  bool ShowMessage(const std::string& text, const std::string& title, Buttons buttons) override {
    ThrowIfInterrupted();
    database_.Commit();
    trace_.committed = true;
    return DesktopWrapper::ShowMessage(text, title, buttons);
  }

 private:
  Database& database_;
  RunTrace& trace_;
};

class CommitFirstFileSystem : public FileSystemWrapper {
 public:
  CommitFirstFileSystem(FileSystem& target, Database& database, RunTrace& trace)
      : FileSystemWrapper(target), database_(database), trace_(trace) {}

  void DeleteFile(const std::string& path) override {
    ThrowIfInterrupted();
    database_.Commit();
    trace_.committed = true;
    FileSystemWrapper::DeleteFile(path);
  }
  void MoveFile(const std::string& from, const std::string& to) override {
    ThrowIfInterrupted();
    database_.Commit();
    trace_.committed = true;
    FileSystemWrapper::MoveFile(from, to);
  }

 private:
  Database& database_;
  RunTrace& trace_;
};

}  // namespace quillark
