// The user-facing half of the shell: message boxes that wait for an answer,
// the folder chooser, the progress of long work and the application's mouse
// pointer.
//
// The run talks to the user only through a `Desktop`. The console
// implementation prints boxes on standard output and reads answers from
// standard input; the desktop implementation shows real dialogs; tests use a
// scripted double. All are passed in explicitly, never reached as globals.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace quillark {

// The title of every box and window the run shows, the product's name.
inline constexpr const char* kWindowTitle = "Quillark Update";

// The title of a box about the load of one table: "Quillark Update: Card".
inline std::string TitleForTable(const std::string& table) {
  return std::string(kWindowTitle) + ": " + table;
}

enum class Buttons { kOk, kOkCancel };

// When the progress of a long load shows and how often it is refreshed: a
// load that has run for `quiet_start` shows it, then every `refresh`. A
// shorter load never shows any.
struct ProgressPace {
  std::chrono::milliseconds quiet_start{1000};
  std::chrono::milliseconds refresh{100};
};

// The pointer codes of the application's mouse pointer.
enum class PointerShape { kDefault = 0, kBusy = 11 };

class Desktop {
 public:
  virtual ~Desktop() = default;

  // Shows a box with no icon and waits for the user. `text` holds its
  // lines separated by "\r\n". OK is the default button. Returns true when
  // the user chose OK; every other way out of an OK/Cancel box is false, and
  // an OK-only box always returns true.
  virtual bool ShowMessage(const std::string& text, const std::string& title, Buttons buttons) = 0;

  // Sets the application's pointer; boxes shown while it is busy show the
  // busy pointer.
  virtual void SetPointer(PointerShape shape) = 0;

  // Tells whether the user may choose `folder` (an absolute path): nothing
  // when they may, otherwise the reason, in words for them. Never throws.
  using FolderCheck = std::function<std::optional<std::string>(const std::string& folder)>;

  // Shows a folder chooser titled `title` and waits. A folder that `check`
  // refuses is not taken: the user is shown the reason and chooses again
  // (GTK's chooser stays open; Windows' picker is offered anew).
  // Returns the absolute path of the folder the user chose, or nothing when
  // they cancelled. A desktop without a chooser returns nothing at once.
  virtual std::optional<std::string> ChooseFolder(const std::string& /*title*/,
                                                  const FolderCheck& /*check*/) {
    return std::nullopt;
  }

  // Shows how far the load of `table` has got: `fraction` (0 to 1) of its
  // data file read and `rows` rows stored. The first call shows the
  // progress, later ones update it, until `EndProgress` or the next box
  // takes it away. The caller calls it at the desktop's `Pace()`. A desktop
  // that shows no progress ignores it. Never throws.
  virtual void ShowProgress(const std::string& /*table*/, double /*fraction*/, int64_t /*rows*/) {}

  // Takes the progress away, if any is shown. Never throws.
  virtual void EndProgress() {}

  // The pace a load's progress keeps on this desktop: the default one,
  // unless a test build was told otherwise (shell/progress_under_test.h).
  // Never throws.
  virtual ProgressPace Pace() const { return {}; }

  // Tells why the run is taking a handled way out: one line naming the path
  // and the cause, beside the unchanged message box, where a user can find
  // it: standard error, after "quillark-update: ". Never throws. Inline,
  // so that the desktop module loaded apart from the program has it too.
  virtual void Explain(const std::string& reason) {
    std::fprintf(stderr, "quillark-update: %s\n", reason.c_str());
    std::fflush(stderr);
  }
};

// What every desktop shows above the progress of the load of `table`:
// "Loading Card". Inline, so that the desktop module has it too.
inline std::string ProgressHeading(const std::string& table) { return "Loading " + table; }

// The figures of a progress report as every desktop shows them:
// "41% (412,000 rows)", the percentage rounded down, the rows grouped by
// thousands whatever the locale.
std::string ProgressFigures(double fraction, int64_t rows);

// Forwards every call to another desktop; derive from it to change a few
// calls.
class DesktopWrapper : public Desktop {
 public:
  explicit DesktopWrapper(Desktop& target) : target_(target) {}

  bool ShowMessage(const std::string& text, const std::string& title, Buttons buttons) override {
    return target_.ShowMessage(text, title, buttons);
  }
  void SetPointer(PointerShape shape) override { target_.SetPointer(shape); }
  std::optional<std::string> ChooseFolder(const std::string& title,
                                          const FolderCheck& check) override {
    return target_.ChooseFolder(title, check);
  }
  void ShowProgress(const std::string& table, double fraction, int64_t rows) override {
    target_.ShowProgress(table, fraction, rows);
  }
  void EndProgress() override { target_.EndProgress(); }
  ProgressPace Pace() const override { return target_.Pace(); }
  void Explain(const std::string& reason) override { target_.Explain(reason); }

 protected:
  Desktop& target() { return target_; }

 private:
  Desktop& target_;
};

// The console desktop over standard input and output (see console_desktop.cpp
// for the exact layout of a box). Never fails: a closed input reads as Cancel.
// It has no folder chooser.
std::unique_ptr<Desktop> NewConsoleDesktop();

// The desktop of Windows: MessageBoxW, the hourglass, a progress window and
// the system's folder picker (shell/windows_desktop.cpp).
std::unique_ptr<Desktop> NewWindowsDesktop();

// The best desktop for this process: on Windows, Windows' own; elsewhere
// real dialogs when the program was built with them and a display answers,
// the console otherwise.
std::unique_ptr<Desktop> NewDefaultDesktop();

}  // namespace quillark
