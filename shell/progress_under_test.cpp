#include "shell/progress_under_test.h"

#ifdef QUILLARK_TEST_SEAMS
#ifdef _WIN32
#include <windows.h>

#include "base/windows_text.h"
#include "shell/windows_handle.h"
#else
#include <fcntl.h>
#include <unistd.h>

#include "shell/descriptor.h"
#endif

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <utility>

#include "shell/signals.h"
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

// Makes an empty file at `path`, as the platform's other file calls do;
// a file that cannot be made is left unmade (the test waiting for it then
// says so).
void MakeEmptyFile(const std::string& path) {
#ifdef _WIN32
  const Handle file(::CreateFileW(ExtendedPath(path).c_str(), GENERIC_WRITE, 0, nullptr,
                                  CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
#else
  const Descriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
#endif
}

// The file made once a run holds (QUILLARK_TEST_HELD); empty: none.
std::string HeldFile() {
  const char* held = std::getenv("QUILLARK_TEST_HELD");
  return held != nullptr ? held : "";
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
    HoldUntil(hold_, [&] { target().ShowProgress(table, fraction, rows); });
    hold_.clear();
  }

 private:
  std::unique_ptr<Desktop> owned_;
  std::string hold_;
  const std::string hold_table_;
};

}  // namespace

void HoldUntil(const std::string& gate, const std::function<void()>& meanwhile) {
  if (const std::string held = HeldFile(); !held.empty()) MakeEmptyFile(held);
  // A request to stop ends the hold too, so that a test that sends one
  // knows the run goes on to give way.
  while (!Exists(gate) && NotedSignal() == 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (meanwhile) meanwhile();
  }
}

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
