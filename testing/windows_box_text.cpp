// windows_box_text: prints what the message boxes shown on this desktop
// say, as another program reads them: for each visible dialog box, a line
// "title: TITLE", a line "button: TEXT" for each button in order
// ("default button: TEXT" for the default one), then the box's text as
// "text: LINE" lines. UTF-8 on standard output; exit status 1 when no box
// is shown. With --points it prints instead, for each box, points of the
// screen to put the pointer on: "point: X Y" for the middle of its text,
// of each of its visible buttons and of its face beside the text.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// The control that holds a message box's text.
constexpr int kMessageTextId = 0xFFFF;

std::string Utf8(const std::wstring& text) {
  if (text.empty()) return {};
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                      nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), narrow.data(), n,
                        nullptr, nullptr);
  return narrow;
}

std::wstring TextOf(HWND window) {
  const auto length = ::SendMessageW(window, WM_GETTEXTLENGTH, 0, 0);
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  const auto got = ::SendMessageW(window, WM_GETTEXT, static_cast<WPARAM>(text.size()),
                                  reinterpret_cast<LPARAM>(text.data()));
  text.resize(static_cast<size_t>(got));
  return text;
}

std::wstring ClassOf(HWND window) {
  wchar_t name[64] = {};
  ::GetClassNameW(window, name, 64);
  return name;
}

BOOL CALLBACK NoteButton(HWND child, LPARAM found) {
  if (ClassOf(child) == L"Button" && ::IsWindowVisible(child)) {
    reinterpret_cast<std::vector<HWND>*>(found)->push_back(child);
  }
  return TRUE;
}

BOOL CALLBACK NoteBox(HWND window, LPARAM found) {
  if (::IsWindowVisible(window) && ClassOf(window) == L"#32770") {
    reinterpret_cast<std::vector<HWND>*>(found)->push_back(window);
  }
  return TRUE;
}

}  // namespace

std::string Middle(HWND window) {
  RECT area = {};
  ::GetWindowRect(window, &area);
  return "point: " + std::to_string((area.left + area.right) / 2) + " " +
         std::to_string((area.top + area.bottom) / 2) + "\n";
}

int wmain(int argc, wchar_t** argv) {
  const bool points = argc == 2 && std::wstring(argv[1]) == L"--points";
  std::vector<HWND> boxes;
  ::EnumWindows(&NoteBox, reinterpret_cast<LPARAM>(&boxes));
  std::string out;
  for (const HWND box : boxes) {
    if (points) {
      std::vector<HWND> buttons;
      ::EnumChildWindows(box, &NoteButton, reinterpret_cast<LPARAM>(&buttons));
      const HWND text = ::GetDlgItem(box, kMessageTextId);
      if (text != nullptr) out += Middle(text);
      for (const HWND button : buttons) out += Middle(button);
      RECT face = {};
      ::GetClientRect(box, &face);
      POINT beside = {4, (face.top + face.bottom) / 2};
      ::ClientToScreen(box, &beside);
      out += "point: " + std::to_string(beside.x) + " " + std::to_string(beside.y) + "\n";
      continue;
    }
    out += "title: " + Utf8(TextOf(box)) + "\n";
    std::vector<HWND> buttons;
    ::EnumChildWindows(box, &NoteButton, reinterpret_cast<LPARAM>(&buttons));
    for (const HWND button : buttons) {
      const bool preferred = (::GetWindowLongW(button, GWL_STYLE) & 0x0F) == BS_DEFPUSHBUTTON;
      out += std::string(preferred ? "default button: " : "button: ") + Utf8(TextOf(button)) + "\n";
    }
    const HWND text = ::GetDlgItem(box, kMessageTextId);
    std::string message = text != nullptr ? Utf8(TextOf(text)) : "";
    size_t start = 0;
    for (;;) {
      const size_t end = message.find("\r\n", start);
      out += "text: " + message.substr(start, end - start) + "\n";
      if (end == std::string::npos) break;
      start = end + 2;
    }
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return boxes.empty() ? 1 : 0;
}
