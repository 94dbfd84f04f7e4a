// The run's rule of durability: the release is committed once, when the
// whole load sequence has succeeded, and nothing of the run can be seen
// before that commit or before the rollback of a run that stops.
//
// The database holds the run's writes in one transaction from its opening
// (the Card renumbering, the corrective statements and the loads alike).
// The steps a user can see or rely on are held back until the run is
// settled: the boxes and reason lines of a stop (`HeldDesktop`) until the
// transaction is committed or rolled back, so that no box waits with the
// database locked and none tells what the rollback has not yet made true;
// the deletions of the release files (update/load_release.cpp) and the
// graphic move until after the commit. A run killed before its commit
// therefore changes nothing and keeps every release file. Each deletion
// and move first gives way to a signal (`GiveWayFileSystem`), so an
// interrupted run deletes nothing more.
#pragma once

#include <cassert>
#include <string>
#include <vector>

#include "shell/desktop.h"
#include "shell/file_system.h"
#include "update/interruption.h"

namespace quillark {

// What of a run has become lasting so far.
struct RunTrace {
  bool committed = false;  // the release is committed
};

// The sentence every stop before the commit ends its reason line and its
// unexpected-error text with, once the rollback is confirmed.
inline constexpr const char* kNothingChanged =
    "Nothing was changed; every release file is still here.";

// `text` with the sentence `sentence` after it, `text`'s own sentence
// ended first.
inline std::string WithSentence(const std::string& text, const std::string& sentence) {
  const bool ended = !text.empty() && (text.back() == '.' || text.back() == '!');
  return text + (ended || text.empty() ? "" : ".") + (text.empty() ? "" : " ") + sentence;
}

// Holds every box and reason line until `Release`; while it holds, a box
// answers OK at once (only OK boxes come before the commit: the question
// is asked before the run holds anything). Everything else goes through.
class HeldDesktop : public DesktopWrapper {
 public:
  using DesktopWrapper::DesktopWrapper;

  bool ShowMessage(const std::string& text, const std::string& title, Buttons buttons) override {
    ThrowIfInterrupted();
    if (!holding_) return DesktopWrapper::ShowMessage(text, title, buttons);
    assert(buttons == Buttons::kOk);
    held_.push_back({false, text, title, buttons});
    return true;
  }
  void Explain(const std::string& reason) override {
    if (!holding_) return DesktopWrapper::Explain(reason);
    held_.push_back({true, reason, "", Buttons::kOk});
  }

  // Adds `addition` to the last reason line held: the stop's own, for a
  // stop explains itself last. Ends the line's sentence first, unless
  // `addition` continues it (begins with ':' or ';').
  void AddToStopReason(const std::string& addition) {
    for (auto line = held_.rbegin(); line != held_.rend(); ++line) {
      if (!line->is_reason) continue;
      const bool continues = !addition.empty() && (addition[0] == ':' || addition[0] == ';');
      line->text = continues ? line->text + addition : WithSentence(line->text, addition);
      return;
    }
    held_.push_back({true, addition, "", Buttons::kOk});
  }

  // Shows what was held, in its order, and stops holding.
  void Release() {
    holding_ = false;
    std::vector<Held> held = std::move(held_);
    held_.clear();
    for (const Held& step : held) {
      if (step.is_reason) {
        DesktopWrapper::Explain(step.text);
      } else {
        DesktopWrapper::ShowMessage(step.text, step.title, step.buttons);
      }
    }
  }

 private:
  struct Held {
    bool is_reason;
    std::string text;
    std::string title;
    Buttons buttons;
  };
  bool holding_ = true;
  std::vector<Held> held_;
};

// Gives way to a signal before each deletion and move.
class GiveWayFileSystem : public FileSystemWrapper {
 public:
  using FileSystemWrapper::FileSystemWrapper;

  void DeleteFile(const std::string& path) override {
    ThrowIfInterrupted();
    FileSystemWrapper::DeleteFile(path);
  }
  void MoveFile(const std::string& from, const std::string& to) override {
    ThrowIfInterrupted();
    FileSystemWrapper::MoveFile(from, to);
  }
};

}  // namespace quillark
