// The Windows desktop on a real display (Wine on Xvfb in the test command,
// started by scripts/windows_program_test.py): each box is found while it
// waits for the user, read, and answered by a posted command or close.
// Enter and Escape, real keys, are pressed on the real program by that
// script.
#include <gtest/gtest.h>
#include <windows.h>
// <windows.h> first: the headers below build on it.
#include <commctrl.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/windows_text.h"
#include "shell/desktop.h"
#include "shell/windows_shell_item.h"

namespace quillark {
namespace {

// What a box showed, read as it opened.
struct SeenBox {
  std::string title;
  std::string text;
  int default_button = 0;
  bool busy_pointer = false;
  bool progress_gone = false;
};

std::string TextOf(HWND window) {
  std::wstring text(static_cast<size_t>(::GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(
      static_cast<size_t>(::GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return Utf8FromUtf16(text);
}

// The visible top-level windows of this thread other than `except`.
std::vector<HWND> VisibleWindows(HWND except = nullptr) {
  std::vector<HWND> found;
  ::EnumThreadWindows(
      ::GetCurrentThreadId(),
      [](HWND window, LPARAM l) {
        if (::IsWindowVisible(window)) reinterpret_cast<std::vector<HWND>*>(l)->push_back(window);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  std::erase(found, except);
  return found;
}

// Catches every box of this thread while it lives: a timer of the thread's
// own, which fires inside the box's modal loop, finds each box once
// everything in it is set, reads it, then `answer`s it.
class BoxCatcher {
 public:
  explicit BoxCatcher(std::function<void(HWND)> answer) : answer_(std::move(answer)) {
    current_ = this;
    timer_ = ::SetTimer(nullptr, 0, 20, &OnTimer);
  }
  ~BoxCatcher() {
    ::KillTimer(nullptr, timer_);
    current_ = nullptr;
  }
  const std::vector<SeenBox>& seen() const { return seen_; }

 private:
  static constexpr wchar_t kAnswered[] = L"QuillarkTestAnswered";

  static void CALLBACK OnTimer(HWND, UINT, UINT_PTR, DWORD) {
    if (current_ == nullptr) return;
    for (HWND window : VisibleWindows()) {
      wchar_t window_class[16] = {};
      ::GetClassNameW(window, window_class, 16);
      // A dialog (class "#32770") not answered yet: a window handle may
      // come again for the next box, a property of the window does not.
      if (std::wstring(window_class) != L"#32770" || ::GetPropW(window, kAnswered) != nullptr) {
        continue;
      }
      if (current_->Read(window)) {
        ::SetPropW(window, kAnswered, reinterpret_cast<HANDLE>(1));
        current_->answer_(window);
      }
    }
  }

  // Reads `box` into seen_; false when its text is not set yet.
  bool Read(HWND box) {
    SeenBox box_seen;
    box_seen.title = TextOf(box);
    // The text is the box's one static control that has any.
    for (HWND child = ::GetWindow(box, GW_CHILD); child != nullptr;
         child = ::GetWindow(child, GW_HWNDNEXT)) {
      wchar_t child_class[16] = {};
      ::GetClassNameW(child, child_class, 16);
      const std::string text = TextOf(child);
      if (::lstrcmpiW(child_class, L"Static") == 0 && !text.empty()) box_seen.text = text;
    }
    if (box_seen.text.empty()) return false;
    box_seen.default_button = LOWORD(::SendMessageW(box, DM_GETDEFID, 0, 0));
    ::SetCursor(nullptr);
    ::SendMessageW(box, WM_SETCURSOR, reinterpret_cast<WPARAM>(box),
                   MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
    box_seen.busy_pointer = ::GetCursor() == ::LoadCursorW(nullptr, IDC_WAIT);
    box_seen.progress_gone = VisibleWindows(box).empty();
    seen_.push_back(box_seen);
    return true;
  }

  static inline BoxCatcher* current_ = nullptr;
  UINT_PTR timer_;
  std::function<void(HWND)> answer_;
  std::vector<SeenBox> seen_;
};

TEST(WindowsDesktopTest, TheAnswerIsOkOnlyWhenOkIsChosen) {
  const struct {
    const char* label;
    Buttons buttons;
    std::function<void(HWND)> answer;
    bool ok;
  } cases[] = {
      {"OK on the question", Buttons::kOkCancel,
       [](HWND box) { ::PostMessageW(box, WM_COMMAND, IDOK, 0); }, true},
      {"the close button of the question", Buttons::kOkCancel,
       [](HWND box) { ::PostMessageW(box, WM_CLOSE, 0, 0); }, false},
      {"Cancel on the question", Buttons::kOkCancel,
       [](HWND box) { ::PostMessageW(box, WM_COMMAND, IDCANCEL, 0); }, false},
      {"the close button of a message", Buttons::kOk,
       [](HWND box) { ::PostMessageW(box, WM_CLOSE, 0, 0); }, true},
  };
  const std::unique_ptr<Desktop> desktop = NewWindowsDesktop();
  for (const auto& c : cases) {
    BoxCatcher catcher(c.answer);
    EXPECT_EQ(desktop->ShowMessage("Text", "Quillark Update", c.buttons), c.ok) << c.label;
    ASSERT_EQ(catcher.seen().size(), 1u) << c.label;
    EXPECT_EQ(catcher.seen()[0].default_button, IDOK) << c.label;
  }
}

TEST(WindowsDesktopTest, TheBoxShowsTheTitleAndTheLinesAsGiven) {
  const std::unique_ptr<Desktop> desktop = NewWindowsDesktop();
  BoxCatcher catcher([](HWND box) { ::PostMessageW(box, WM_COMMAND, IDOK, 0); });
  desktop->ShowMessage("Unable to find data file \"FDCréature.dat\"!\r\nsecond line",
                       "Quillark Update: Créature", Buttons::kOk);
  ASSERT_EQ(catcher.seen().size(), 1u);
  EXPECT_EQ(catcher.seen()[0].title, "Quillark Update: Créature");
  EXPECT_EQ(catcher.seen()[0].text, "Unable to find data file \"FDCréature.dat\"!\r\nsecond line");
}

TEST(WindowsDesktopTest, ABoxShownWhileBusyShowsTheHourglass) {
  const std::unique_ptr<Desktop> desktop = NewWindowsDesktop();
  BoxCatcher catcher([](HWND box) { ::PostMessageW(box, WM_COMMAND, IDOK, 0); });
  desktop->ShowMessage("before", "Quillark Update", Buttons::kOk);
  desktop->SetPointer(PointerShape::kBusy);
  desktop->ShowMessage("while busy", "Quillark Update", Buttons::kOk);
  desktop->SetPointer(PointerShape::kDefault);
  desktop->ShowMessage("after", "Quillark Update", Buttons::kOk);
  ASSERT_EQ(catcher.seen().size(), 3u);
  EXPECT_FALSE(catcher.seen()[0].busy_pointer);
  EXPECT_TRUE(catcher.seen()[1].busy_pointer);
  EXPECT_FALSE(catcher.seen()[2].busy_pointer);
}

TEST(WindowsDesktopTest, TheProgressShowsTheFiguresAndIsGoneBeforeAnyBox) {
  const std::unique_ptr<Desktop> desktop = NewWindowsDesktop();
  desktop->ShowProgress("Spell", 0.1, 10);
  desktop->ShowProgress("Card", 0.41, 412000);
  const std::vector<HWND> shown = VisibleWindows();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(TextOf(shown[0]), "Quillark Update");
  std::vector<std::string> texts;
  int position = -1;
  for (HWND child = ::GetWindow(shown[0], GW_CHILD); child != nullptr;
       child = ::GetWindow(child, GW_HWNDNEXT)) {
    wchar_t window_class[64];
    ::GetClassNameW(child, window_class, 64);
    if (std::wstring(window_class) == PROGRESS_CLASSW) {
      position = static_cast<int>(::SendMessageW(child, PBM_GETPOS, 0, 0));
    } else {
      texts.push_back(TextOf(child));
    }
  }
  EXPECT_EQ(position, 410);
  EXPECT_EQ(texts, (std::vector<std::string>{"Loading Card", "41% (412,000 rows)"}));

  BoxCatcher catcher([](HWND box) { ::PostMessageW(box, WM_COMMAND, IDOK, 0); });
  desktop->ShowMessage("Series Successfully Loaded!", "Quillark Update", Buttons::kOk);
  ASSERT_EQ(catcher.seen().size(), 1u);
  EXPECT_TRUE(catcher.seen()[0].progress_gone);
  EXPECT_TRUE(VisibleWindows().empty());
}

struct ReleaseItem {
  void operator()(IUnknown* object) const { object->Release(); }
};
struct FreeIdList {
  void operator()(ITEMIDLIST* list) const { ::CoTaskMemFree(list); }
};
using Item = std::unique_ptr<IShellItem, ReleaseItem>;
using IdList = std::unique_ptr<ITEMIDLIST, FreeIdList>;

// A chain of new folders under the temporary folder, removed with the
// object, deepest first.
class FolderChain {
 public:
  ~FolderChain() {
    for (auto folder = made_.rbegin(); folder != made_.rend(); ++folder) {
      ::RemoveDirectoryW((L"\\\\?\\" + *folder).c_str());
    }
  }
  // Makes `name` in the deepest folder so far; returns its path.
  std::wstring Add(const std::wstring& name) {
    if (made_.empty()) {
      std::wstring temp(MAX_PATH + 1, L'\0');
      temp.resize(::GetTempPathW(static_cast<DWORD>(temp.size()), temp.data()));
      made_.push_back(temp + L"quillark-shell-item-" + std::to_wstring(::GetCurrentProcessId()));
      EXPECT_TRUE(::CreateDirectoryW(made_.back().c_str(), nullptr));
    }
    made_.push_back(made_.back() + L"\\" + name);
    EXPECT_TRUE(::CreateDirectoryW((L"\\\\?\\" + made_.back()).c_str(), nullptr));
    return made_.back();
  }
  const std::wstring& deepest() const { return made_.back(); }

 private:
  std::vector<std::wstring> made_;
};

// The shell under Wine names an item past MAX_PATH by its first 259
// characters: the picker's answer is named whole all the same. The item is
// reached as the picker reaches it, from the folder that holds it, since a
// path that long is not parsed.
TEST(WindowsShellItemTest, AFolderPastMaxPathIsNamedWhole) {
  ASSERT_TRUE(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
  {
    FolderChain chain;
    chain.Add(L"collection");
    while (chain.deepest().size() + 41 < MAX_PATH - 1) {
      chain.Add(L"the-collector-keeps-it-deep-in-this-fold");
    }
    const std::wstring holder = chain.deepest();
    const std::wstring deep = chain.Add(std::wstring(100, L'q'));
    ASSERT_GT(deep.size(), 300u);

    IShellItem* parsed = nullptr;
    ASSERT_TRUE(
        SUCCEEDED(::SHCreateItemFromParsingName(holder.c_str(), nullptr, IID_PPV_ARGS(&parsed))));
    const Item holder_item(parsed);
    EXPECT_EQ(ShellItemPath(*holder_item), holder);

    IShellFolder* folder_pointer = nullptr;
    ASSERT_TRUE(SUCCEEDED(
        holder_item->BindToHandler(nullptr, BHID_SFObject, IID_PPV_ARGS(&folder_pointer))));
    const std::unique_ptr<IShellFolder, ReleaseItem> folder(folder_pointer);
    IEnumIDList* list_pointer = nullptr;
    ASSERT_EQ(folder->EnumObjects(nullptr, SHCONTF_FOLDERS, &list_pointer), S_OK);
    const std::unique_ptr<IEnumIDList, ReleaseItem> list(list_pointer);
    ITEMIDLIST* child_pointer = nullptr;
    ASSERT_EQ(list->Next(1, &child_pointer, nullptr), S_OK);
    const IdList child(child_pointer);
    ITEMIDLIST* holder_pointer = nullptr;
    ASSERT_TRUE(SUCCEEDED(::SHGetIDListFromObject(holder_item.get(), &holder_pointer)));
    const IdList holder_list(holder_pointer);
    const IdList whole(::ILCombine(holder_list.get(), child.get()));
    IShellItem* deep_pointer = nullptr;
    ASSERT_TRUE(SUCCEEDED(::SHCreateItemFromIDList(whole.get(), IID_PPV_ARGS(&deep_pointer))));
    const Item deep_item(deep_pointer);
    EXPECT_EQ(ShellItemPath(*deep_item), deep);
  }
  ::CoUninitialize();
}

}  // namespace
}  // namespace quillark
