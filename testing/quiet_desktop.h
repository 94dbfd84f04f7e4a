// A desktop that shows nothing and touches no terminal: for tests and fuzz
// targets that need a desktop but no user.
#pragma once

#include <string>

#include "shell/desktop.h"

namespace quillark::testing {

// Answers OK to everything and counts the boxes; explains nothing.
class QuietDesktop : public Desktop {
 public:
  bool ShowMessage(const std::string&, const std::string&, Buttons) override {
    ++shown_;
    return true;
  }
  void SetPointer(PointerShape) override {}
  void Explain(const std::string&) override {}
  int shown() const { return shown_; }

 private:
  int shown_ = 0;
};

}  // namespace quillark::testing
