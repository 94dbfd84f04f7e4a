// The desktop of Windows: message boxes (MessageBoxW), the hourglass
// pointer, a small progress window with a standard progress bar, and the
// system's folder picker.
//
// The updater has no window of its own, so the busy pointer is shown where
// the user looks while the run works: over every box shown while it is
// busy (a hook catches the box as it opens, and the box and each of its
// buttons answer WM_SETCURSOR with the hourglass) and over the progress
// window, whose class cursor is the hourglass, and its bar and labels.
#include <windows.h>
// <windows.h> first: the headers below build on it.
#include <commctrl.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/windows_text.h"
#include "shell/desktop.h"
#include "shell/windows_shell_item.h"

namespace quillark {
namespace {

constexpr wchar_t kProgressClass[] = L"QuillarkUpdateProgress";
constexpr wchar_t kOriginalProcedure[] = L"QuillarkUpdateOriginalProcedure";
constexpr int kBarSteps = 1000;

HCURSOR BusyCursor() { return ::LoadCursorW(nullptr, IDC_WAIT); }

// The procedure put in front of a window's own while the pointer is busy
// over it: each of a box's controls and the progress window's would show
// its own class's pointer (the arrow) otherwise.
LRESULT CALLBACK BusyProcedure(HWND window, UINT message, WPARAM w, LPARAM l) {
  const auto original = reinterpret_cast<WNDPROC>(::GetPropW(window, kOriginalProcedure));
  if (message == WM_SETCURSOR) {
    ::SetCursor(BusyCursor());
    return TRUE;
  }
  if (message == WM_NCDESTROY) {
    ::SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(original));
    ::RemovePropW(window, kOriginalProcedure);
  }
  return ::CallWindowProcW(original, window, message, w, l);
}

// Shows the hourglass over `window` from now on, for as long as it lives.
void ShowBusyOver(HWND window) {
  if (::GetPropW(window, kOriginalProcedure) != nullptr) return;
  const LONG_PTR original =
      ::SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&BusyProcedure));
  ::SetPropW(window, kOriginalProcedure, reinterpret_cast<HANDLE>(original));
}

BOOL CALLBACK ShowBusyOverChild(HWND child, LPARAM) {
  ShowBusyOver(child);
  return TRUE;
}

// Shows the hourglass over `window` and each of its controls.
void ShowBusyOverAll(HWND window) {
  ShowBusyOver(window);
  ::EnumChildWindows(window, &ShowBusyOverChild, 0);
}

// Called as each window of this thread is activated while a box is shown
// busy: the box, whose controls are made by then.
LRESULT CALLBACK OnActivation(int code, WPARAM w, LPARAM l) {
  if (code == HCBT_ACTIVATE) ShowBusyOverAll(reinterpret_cast<HWND>(w));
  return ::CallNextHookEx(nullptr, code, w, l);
}

// A COM interface pointer, released when its owner goes.
template <typename Interface>
class ComPointer {
 public:
  ComPointer() = default;
  ~ComPointer() {
    if (pointer_ != nullptr) pointer_->Release();
  }
  ComPointer(const ComPointer&) = delete;
  ComPointer& operator=(const ComPointer&) = delete;
  ComPointer(ComPointer&& other) noexcept : pointer_(other.pointer_) { other.pointer_ = nullptr; }
  ComPointer& operator=(ComPointer&& other) noexcept {
    if (this != &other) {
      if (pointer_ != nullptr) pointer_->Release();
      pointer_ = other.pointer_;
      other.pointer_ = nullptr;
    }
    return *this;
  }

  // Where a call that makes the object puts it; the object held before,
  // if any, is released first.
  Interface** Receive() {
    if (pointer_ != nullptr) pointer_->Release();
    pointer_ = nullptr;
    return &pointer_;
  }
  Interface* operator->() const { return pointer_; }
  Interface& operator*() const { return *pointer_; }
  Interface* get() const { return pointer_; }

 private:
  Interface* pointer_ = nullptr;
};

// Memory the shell gives its caller (a path, an item list), freed with
// CoTaskMemFree when its owner goes.
template <typename Pointer>
class ShellMemory {
 public:
  explicit ShellMemory(Pointer memory) : memory_(memory) {}
  ~ShellMemory() { ::CoTaskMemFree(memory_); }
  ShellMemory(const ShellMemory&) = delete;
  ShellMemory& operator=(const ShellMemory&) = delete;

  Pointer get() const { return memory_; }

 private:
  Pointer memory_;
};

// COM for this thread while the object lives: started as a single-threaded
// apartment, as the shell's dialogs need, and ended only when this object
// started it (a caller may already have).
class ComApartment {
 public:
  ComApartment()
      : started_(SUCCEEDED(
            ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE))) {}
  ~ComApartment() {
    if (started_) ::CoUninitialize();
  }
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;

 private:
  bool started_;
};

// While the object lives, every window this thread activates (the box
// about to show) shows the hourglass; none when `busy` is false.
class BusyBoxHook {
 public:
  explicit BusyBoxHook(bool busy)
      : hook_(busy ? ::SetWindowsHookExW(WH_CBT, &OnActivation, nullptr, ::GetCurrentThreadId())
                   : nullptr) {}
  ~BusyBoxHook() {
    if (hook_ != nullptr) ::UnhookWindowsHookEx(hook_);
  }
  BusyBoxHook(const BusyBoxHook&) = delete;
  BusyBoxHook& operator=(const BusyBoxHook&) = delete;

 private:
  HHOOK hook_;
};

LRESULT CALLBACK ProgressProcedure(HWND window, UINT message, WPARAM w, LPARAM l) {
  // The progress goes when the load ends, not when the user asks.
  if (message == WM_CLOSE) return 0;
  return ::DefWindowProcW(window, message, w, l);
}

// Lets the windows of this thread paint and answer while the run works
// between two reports.
void PumpMessages() {
  MSG message;
  while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
}

class WindowsDesktop : public Desktop {
 public:
  WindowsDesktop() {
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_PROGRESS_CLASS};
    ::InitCommonControlsEx(&controls);
  }
  ~WindowsDesktop() override { EndProgress(); }

  bool ShowMessage(const std::string& text, const std::string& title, Buttons buttons) override {
    EndProgress();
    const bool busy = pointer_ == PointerShape::kBusy;
    const BusyBoxHook hook(busy);
    if (busy) ::SetCursor(BusyCursor());
    // No icon; OK is the first button and the default. On an OK/Cancel box
    // Escape and the close button answer Cancel.
    const UINT style = (buttons == Buttons::kOk ? MB_OK : MB_OKCANCEL) | MB_DEFBUTTON1 |
                       MB_SETFOREGROUND | MB_TASKMODAL;
    const int answer =
        ::MessageBoxW(nullptr, Utf16FromUtf8(text).c_str(), Utf16FromUtf8(title).c_str(), style);
    return buttons == Buttons::kOk || answer == IDOK;
  }

  void SetPointer(PointerShape shape) override {
    pointer_ = shape;
    ::SetCursor(shape == PointerShape::kBusy ? BusyCursor() : ::LoadCursorW(nullptr, IDC_ARROW));
  }

  // The picker cannot be held open past a refused folder here, so the
  // reason is shown in a box of its own and the picker offered again, in
  // the folder that holds the refused one. That folder is the refused item's
  // parent, not a path parsed again: the shell may parse no path past
  // MAX_PATH.
  std::optional<std::string> ChooseFolder(const std::string& title,
                                          const FolderCheck& check) override {
    EndProgress();
    const ComApartment apartment;
    ComPointer<IShellItem> refused;
    for (;;) {
      // A picker serves one showing: a new one each time.
      ComPointer<IShellItem> item;
      ComPointer<IFileOpenDialog> dialog;
      if (SUCCEEDED(::CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER,
                                       IID_PPV_ARGS(dialog.Receive())))) {
        item = PickFolder(*dialog, title, refused.get());
      } else {
        item = BrowseForFolder(title);
      }
      if (item.get() == nullptr) return std::nullopt;
      const std::optional<std::wstring> path = ShellItemPath(*item);
      if (!path) return std::nullopt;
      const std::string chosen = Utf8FromUtf16(*path);
      const std::optional<std::string> reason = check(chosen);
      if (!reason) return chosen;
      ::MessageBoxW(nullptr, Utf16FromUtf8(*reason).c_str(), Utf16FromUtf8(kWindowTitle).c_str(),
                    MB_OK | MB_SETFOREGROUND | MB_TASKMODAL);
      refused = std::move(item);
    }
  }

  void ShowProgress(const std::string& table, double fraction, int64_t rows) override {
    if (progress_ == nullptr && !OpenProgress()) return;
    ::SetWindowTextW(label_, Utf16FromUtf8(ProgressHeading(table)).c_str());
    ::SendMessageW(bar_, PBM_SETPOS, static_cast<WPARAM>(fraction * kBarSteps), 0);
    ::SetWindowTextW(figures_, Utf16FromUtf8(ProgressFigures(fraction, rows)).c_str());
    PumpMessages();
  }

  void EndProgress() override {
    if (progress_ == nullptr) return;
    ::DestroyWindow(progress_);
    progress_ = label_ = bar_ = figures_ = nullptr;
    PumpMessages();
  }

 private:
  // The folder chosen in the picker, which opens in the folder that holds
  // `refused` when there is one; none when the picker is cancelled.
  static ComPointer<IShellItem> PickFolder(IFileOpenDialog& dialog, const std::string& title,
                                           IShellItem* refused) {
    FILEOPENDIALOGOPTIONS options = 0;
    dialog.GetOptions(&options);
    dialog.SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST);
    dialog.SetTitle(Utf16FromUtf8(title).c_str());
    if (refused != nullptr) {
      ComPointer<IShellItem> parent;
      if (SUCCEEDED(refused->GetParent(parent.Receive()))) dialog.SetFolder(parent.get());
    }
    ComPointer<IShellItem> item;
    // Cancelled, or no dialog.
    if (FAILED(dialog.Show(nullptr)) || FAILED(dialog.GetResult(item.Receive()))) {
      return ComPointer<IShellItem>();
    }
    return item;
  }

  // The folder chosen in the older folder browser, where the picker cannot
  // be made; none when it is cancelled.
  static ComPointer<IShellItem> BrowseForFolder(const std::string& title) {
    const std::wstring caption = Utf16FromUtf8(title);
    BROWSEINFOW browse = {};
    browse.lpszTitle = caption.c_str();
    browse.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
    const ShellMemory<PIDLIST_ABSOLUTE> chosen(::SHBrowseForFolderW(&browse));
    ComPointer<IShellItem> item;
    if (chosen.get() == nullptr ||
        FAILED(::SHCreateItemFromIDList(chosen.get(), IID_PPV_ARGS(item.Receive())))) {
      return ComPointer<IShellItem>();
    }
    return item;
  }

  // Makes the progress window: the table being loaded above the bar, the
  // figures below it, centred on the screen. False when it cannot be made;
  // the load then goes on without it.
  bool OpenProgress() {
    const HINSTANCE instance = ::GetModuleHandleW(nullptr);
    if (!registered_) {
      WNDCLASSW window_class = {};
      window_class.lpfnWndProc = &ProgressProcedure;
      window_class.hInstance = instance;
      window_class.hCursor = BusyCursor();
      window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
      window_class.lpszClassName = kProgressClass;
      registered_ = ::RegisterClassW(&window_class) != 0;
      if (!registered_) return false;
    }
    constexpr int kWidth = 380, kHeight = 140;
    const int x = (::GetSystemMetrics(SM_CXSCREEN) - kWidth) / 2;
    const int y = (::GetSystemMetrics(SM_CYSCREEN) - kHeight) / 2;
    progress_ = ::CreateWindowExW(0, kProgressClass, Utf16FromUtf8(kWindowTitle).c_str(),
                                  WS_OVERLAPPED | WS_CAPTION, x, y, kWidth, kHeight, nullptr,
                                  nullptr, instance, nullptr);
    if (progress_ == nullptr) return false;
    const auto child = [&](const wchar_t* window_class, DWORD style, int top, int height) {
      const HWND made =
          ::CreateWindowExW(0, window_class, L"", WS_CHILD | WS_VISIBLE | style, 16, top,
                            kWidth - 40, height, progress_, nullptr, instance, nullptr);
      ::SendMessageW(made, WM_SETFONT, reinterpret_cast<WPARAM>(::GetStockObject(DEFAULT_GUI_FONT)),
                     FALSE);
      return made;
    };
    label_ = child(L"STATIC", SS_LEFT, 12, 18);
    bar_ = child(PROGRESS_CLASSW, PBS_SMOOTH, 36, 20);
    figures_ = child(L"STATIC", SS_LEFT, 64, 18);
    ::SendMessageW(bar_, PBM_SETRANGE32, 0, kBarSteps);
    // The window's class shows the hourglass; its controls would show
    // their own classes' pointer.
    ::EnumChildWindows(progress_, &ShowBusyOverChild, 0);
    ::ShowWindow(progress_, SW_SHOWNOACTIVATE);
    ::UpdateWindow(progress_);
    return true;
  }

  PointerShape pointer_ = PointerShape::kDefault;
  bool registered_ = false;
  HWND progress_ = nullptr;
  HWND label_ = nullptr;
  HWND bar_ = nullptr;
  HWND figures_ = nullptr;
};

}  // namespace

std::optional<std::wstring> ShellItemPath(IShellItem& item) {
  const auto name = [&item](SIGDN kind) -> std::optional<std::wstring> {
    wchar_t* given = nullptr;
    if (FAILED(item.GetDisplayName(kind, &given)) || given == nullptr) return std::nullopt;
    const ShellMemory<wchar_t*> owned(given);
    return std::wstring(owned.get());
  };
  std::optional<std::wstring> path = name(SIGDN_FILESYSPATH);
  if (!path || path->empty()) return std::nullopt;
  if (path->size() < MAX_PATH - 1) return path;
  ComPointer<IShellItem> parent;
  if (FAILED(item.GetParent(parent.Receive()))) return std::nullopt;
  std::optional<std::wstring> folder = ShellItemPath(*parent);
  const std::optional<std::wstring> own = name(SIGDN_PARENTRELATIVEPARSING);
  if (!folder || folder->empty() || !own || own->empty()) return std::nullopt;
  if (folder->back() != L'\\') *folder += L'\\';
  return *folder + *own;
}

std::unique_ptr<Desktop> NewWindowsDesktop() { return std::make_unique<WindowsDesktop>(); }

}  // namespace quillark
