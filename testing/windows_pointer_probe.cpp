// windows_pointer_probe: shows the Windows desktop's windows one after
// another, so that a test can read the pointer the X server shows over
// each: an OK box with the ordinary pointer; then, busy, the progress
// window (it prints "progress BAR_X BAR_Y WINDOW_X WINDOW_Y", a point on
// its bar and a point of the window beside it, and keeps it up until a
// line comes on standard input); a box shown busy; and an OK box with the
// ordinary pointer again. Each box waits for its answer. Before each box
// it prints the box's name: "question", "busy", "done".
#include <windows.h>
// <windows.h> first: the header below builds on it.
#include <commctrl.h>

#include <atomic>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include "shell/desktop.h"

namespace {

void Say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

}  // namespace

int main() {
  using quillark::Buttons;
  using quillark::PointerShape;
  const std::unique_ptr<quillark::Desktop> desktop = quillark::NewWindowsDesktop();
  Say("question");
  desktop->ShowMessage("Shown with the ordinary pointer.", quillark::kWindowTitle, Buttons::kOk);

  desktop->SetPointer(PointerShape::kBusy);
  desktop->ShowProgress("Card", 0.41, 412000);
  const HWND window = ::FindWindowW(L"QuillarkUpdateProgress", nullptr);
  const HWND bar = ::FindWindowExW(window, nullptr, PROGRESS_CLASSW, nullptr);
  RECT bar_area = {}, window_area = {};
  if (window == nullptr || bar == nullptr || !::GetWindowRect(bar, &bar_area) ||
      !::GetClientRect(window, &window_area)) {
    return 1;
  }
  // A point of the window's own face: below the figures, off every control.
  POINT face = {window_area.right - 8, window_area.bottom - 8};
  ::ClientToScreen(window, &face);
  Say("progress " + std::to_string((bar_area.left + bar_area.right) / 2) + " " +
      std::to_string((bar_area.top + bar_area.bottom) / 2) + " " + std::to_string(face.x) + " " +
      std::to_string(face.y));
  std::atomic<bool> told{false};
  std::thread listener([&told] {
    std::string line;
    std::getline(std::cin, line);
    told = true;
  });
  // The window answers the pointer only while its messages are taken.
  while (!told) {
    desktop->ShowProgress("Card", 0.41, 412000);
    ::Sleep(20);
  }
  listener.join();

  Say("busy");
  desktop->ShowMessage("Shown while the run is busy.", quillark::kWindowTitle, Buttons::kOk);
  desktop->SetPointer(PointerShape::kDefault);
  Say("done");
  desktop->ShowMessage("Shown with the ordinary pointer again.", quillark::kWindowTitle,
                       Buttons::kOk);
  return 0;
}
