// The user-facing half of the shell: modal message boxes and the
// application's mouse pointer.
//
// The run talks to the user only through a `Desktop`. The console
// implementation prints boxes on standard output and reads answers from
// standard input; the desktop implementation shows real dialogs; tests use a
// scripted double. All are passed in explicitly, never reached as globals.
#pragma once

#include <memory>
#include <string>

namespace quillark {

enum class Buttons { kOk, kOkCancel };

// The pointer codes of the application's mouse pointer.
enum class PointerShape { kDefault = 0, kBusy = 11 };

class Desktop {
 public:
  virtual ~Desktop() = default;

  // Shows a modal box with no icon and waits for the user. `text` holds its
  // lines separated by "\r\n". OK is the default button. Returns true when
  // the user chose OK; every other way out of an OK/Cancel box is false, and
  // an OK-only box always returns true.
  virtual bool ShowMessage(const std::string& text, const std::string& title, Buttons buttons) = 0;

  // Sets the application's pointer; boxes shown while it is busy show the
  // busy pointer.
  virtual void SetPointer(PointerShape shape) = 0;
};

// Forwards every call to another desktop; derive from it to change a few
// calls.
class DesktopWrapper : public Desktop {
 public:
  explicit DesktopWrapper(Desktop& target) : target_(target) {}

  bool ShowMessage(const std::string& text, const std::string& title, Buttons buttons) override {
    return target_.ShowMessage(text, title, buttons);
  }
  void SetPointer(PointerShape shape) override { target_.SetPointer(shape); }

 protected:
  Desktop& target() { return target_; }

 private:
  Desktop& target_;
};

// The console desktop over standard input and output (see console_desktop.cpp
// for the exact layout of a box). Never fails: a closed input reads as Cancel.
std::unique_ptr<Desktop> NewConsoleDesktop();

// The best desktop for this process: real dialogs when the program was built
// with them and a display answers, the console otherwise.
std::unique_ptr<Desktop> NewDefaultDesktop();

}  // namespace quillark
