#include "shell/progress_under_test.h"

#ifdef QUILLARK_TEST_SEAMS
#ifdef _WIN32
#include <windows.h>

#include "base/windows_text.h"
#else
#include <unistd.h>
#endif

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#endif

namespace quillark {

#ifdef QUILLARK_TEST_SEAMS
namespace {

// Whether anything is at `path`, asked as every other file call of the
// platform asks (on Windows wide, so that the program imports no narrow
// file call even in a test build).
bool Exists(const std::string& path) {
#ifdef _WIN32
  return ::GetFileAttributesW(ExtendedPath(path).c_str()) != INVALID_FILE_ATTRIBUTES;
#else
  return ::access(path.c_str(), F_OK) == 0;
#endif
}

class ProgressUnderTest : public DesktopWrapper {
 public:
  // `hold`: the file whose existence lets a held run go on; empty: the run
  // is never held. `hold_table`: the only table whose progress holds;
  // empty: any.
  ProgressUnderTest(std::unique_ptr<Desktop> desktop, std::string hold, std::string hold_table)
      : DesktopWrapper(*desktop),
        owned_(std::move(desktop)),
        hold_(std::move(hold)),
        hold_table_(std::move(hold_table)) {}

  ProgressPace Pace() const override {
    return {std::chrono::milliseconds(0), std::chrono::milliseconds(0)};
  }

  void ShowProgress(const std::string& table, double fraction, int64_t rows) override {
    target().ShowProgress(table, fraction, rows);
    if (hold_.empty() || fraction < 0.5) return;
    if (!hold_table_.empty() && table != hold_table_) return;
    // Refreshed while held, so that the desktop keeps drawing it and
    // answering the window system.
    while (!Exists(hold_)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      target().ShowProgress(table, fraction, rows);
    }
    hold_.clear();
  }

 private:
  std::unique_ptr<Desktop> owned_;
  std::string hold_;
  const std::string hold_table_;
};

}  // namespace

std::unique_ptr<Desktop> WithProgressUnderTest(std::unique_ptr<Desktop> desktop) {
  if (desktop == nullptr) return desktop;
  const char* hold = std::getenv("QUILLARK_TEST_PROGRESS_HOLD");
  if (hold != nullptr && *hold != '\0') {
    const char* table = std::getenv("QUILLARK_TEST_PROGRESS_HOLD_TABLE");
    return std::make_unique<ProgressUnderTest>(std::move(desktop), hold,
                                               table != nullptr ? table : "");
  }
  if (std::getenv("QUILLARK_TEST_PROGRESS_AT_ONCE") != nullptr) {
    return std::make_unique<ProgressUnderTest>(std::move(desktop), "", "");
  }
  return desktop;
}

#else

std::unique_ptr<Desktop> WithProgressUnderTest(std::unique_ptr<Desktop> desktop) { return desktop; }

#endif

}  // namespace quillark
