// The desktop dialogs as a user meets them: the built updater in a Quillark
// folder, shown on a real X server (Xvfb) and answered with real key presses
// (xdotool, through the XTEST extension) and window actions. Every dialog a
// test meets is saved as a screenshot under the build folder's
// test-artifacts/. Where no X server can be started the tests are skipped,
// or fail when CI=true is in the environment.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "shell/tests/listening_socket.h"
#include "testing/subprocess.h"
#include "testing/test_support.h"

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>

namespace quillark {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ProcessResult;
using testing::TempFolder;

constexpr const char* kTitle = "Quillark Update";
constexpr const char* kChooserTitle = "Choose the Quillark folder";
constexpr const char* kTables[] = {"Goal", "Series", "Spell", "Creature", "Card"};
// Generous: the sanitizer build starts GTK slowly on a busy machine.
constexpr auto kPatience = 30s;

// The full path of `tool` on PATH, or nullopt.
std::optional<std::string> FindTool(const std::string& tool) {
  const char* path = std::getenv("PATH");
  std::string rest = path != nullptr ? path : "/usr/bin:/bin";
  while (!rest.empty()) {
    const size_t colon = rest.find(':');
    const std::string folder = rest.substr(0, colon);
    rest = colon == std::string::npos ? "" : rest.substr(colon + 1);
    const std::string candidate = folder + "/" + tool;
    if (!folder.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

bool InCi() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::string(ci) == "true";
}

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

// An Xvfb server on a display number it picks itself (-displayfd), so tests
// running side by side never meet. Stopped when the object goes.
class XServer {
 public:
  // Starts the server and waits until it accepts clients; nullptr, with the
  // reason in `why`, when it cannot be started.
  static std::unique_ptr<XServer> Start(std::string& why) {
    const std::optional<std::string> xvfb = FindTool("Xvfb");
    if (!xvfb) {
      why = "Xvfb is not installed";
      return nullptr;
    }
    // The server writes its display number to `ready[1]`, the one end of
    // the pipe it keeps.
    int ready[2];
    if (::pipe(ready) != 0) {
      why = "pipe failed";
      return nullptr;
    }
    ::fcntl(ready[0], F_SETFD, FD_CLOEXEC);
    const std::string fd = std::to_string(ready[1]);
    std::unique_ptr<testing::Subprocess> process;
    try {
      process = std::make_unique<testing::Subprocess>(
          std::vector<std::string>{*xvfb, "-displayfd", fd, "-screen", "0", "1024x768x24",
                                   "-nolisten", "tcp", "-noreset"},
          testing::ChildEnvironment(), testing::Subprocess::Streams{});
    } catch (const std::runtime_error&) {
      ::close(ready[0]);
      ::close(ready[1]);
      why = "fork failed";
      return nullptr;
    }
    ::close(ready[1]);
    auto server = std::unique_ptr<XServer>(new XServer(std::move(process)));
    std::string number;
    pollfd wait_for{ready[0], POLLIN, 0};
    char c;
    while (::poll(&wait_for, 1, static_cast<int>(kPatience / 1ms)) > 0 &&
           ::read(ready[0], &c, 1) == 1 && c != '\n') {
      number += c;
    }
    ::close(ready[0]);
    if (number.empty()) {
      why = "Xvfb did not start";
      return nullptr;
    }
    server->display_ = ":" + number;
    server->connection_ = XOpenDisplay(server->display_.c_str());
    if (server->connection_ == nullptr) {
      why = "cannot connect to Xvfb on " + server->display_;
      return nullptr;
    }
    if (!server->StartWindowManager(why)) return nullptr;
    return server;
  }

  ~XServer() {
    if (window_manager_) {
      window_manager_->Signal(SIGTERM);
      window_manager_->Wait();
    }
    if (connection_ != nullptr) XCloseDisplay(connection_);
    process_->Signal(SIGTERM);
    process_->Wait();
  }
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  const std::string& display() const { return display_; }
  Display* connection() const { return connection_; }

 private:
  explicit XServer(std::unique_ptr<testing::Subprocess> process) : process_(std::move(process)) {}

  // Openbox, as a collector's desktop has a window manager: it decides
  // what is in the window list, what is raised and what has the focus. Its
  // settings are Debian's defaults, not the user's. Waits until it manages
  // the screen.
  bool StartWindowManager(std::string& why) {
    const std::optional<std::string> openbox = FindTool("openbox");
    if (!openbox) {
      why = "openbox is not installed";
      return false;
    }
    try {
      window_manager_ = std::make_unique<testing::Subprocess>(
          std::vector<std::string>{*openbox, "--sm-disable"},
          testing::ChildEnvironment({"DISPLAY=" + display_, "XDG_CONFIG_HOME=" + config_.path()}),
          testing::Subprocess::Streams{});
    } catch (const std::runtime_error&) {
      why = "fork failed";
      return false;
    }
    const Atom check = XInternAtom(connection_, "_NET_SUPPORTING_WM_CHECK", False);
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (std::chrono::steady_clock::now() < deadline) {
      Atom type;
      int format;
      unsigned long count, left;
      unsigned char* data = nullptr;
      XGetWindowProperty(connection_, DefaultRootWindow(connection_), check, 0, 1, False, XA_WINDOW,
                         &type, &format, &count, &left, &data);
      if (data != nullptr) XFree(data);
      if (count == 1) return true;
      std::this_thread::sleep_for(50ms);
    }
    why = "openbox did not start";
    return false;
  }

  std::unique_ptr<testing::Subprocess> process_;
  std::unique_ptr<testing::Subprocess> window_manager_;
  TempFolder config_;
  std::string display_;
  Display* connection_ = nullptr;
};

// The picture of the pointer as the X server draws it at that moment.
struct PointerImage {
  int width = 0;
  int height = 0;
  std::vector<unsigned long> pixels;
  bool operator==(const PointerImage&) const = default;
};

class DesktopDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    xdotool_ = FindTool("xdotool").value_or("");
    import_ = FindTool("import").value_or("");
    std::string why;
    if (xdotool_.empty() || import_.empty()) {
      why = "xdotool or ImageMagick's import is not installed";
    } else {
      x_ = XServer::Start(why);
      if (x_) why.clear();
    }
    if (!why.empty()) {
      // In CI a skip would turn green with the dialogs untested.
      if (InCi()) GTEST_FAIL() << "CI=true and the dialogs cannot be shown: " << why;
      GTEST_SKIP() << "the dialogs cannot be shown: " << why;
    }
    // GTK's own allocations, kept until exit, are no leaks of the updater.
    const char* asan = std::getenv("ASAN_OPTIONS");
    ::setenv("ASAN_OPTIONS", (std::string(asan ? asan : "") + ":detect_leaks=0").c_str(), 1);

    testing::CreateSampleDatabase(folder_.Join("Quillark.mdb"));
    program_ = testing::InstallProgram("quillark-update", folder_.path());
  }

  void TearDown() override {
    EndUpdater();
    if (run_.valid()) run_.wait();
  }

  // A dialog still open would keep the updater waiting for ever: taking
  // the display away ends it. Should it outlive its display all the same,
  // it is killed, so that no test waits without end.
  void EndUpdater() {
    x_.reset();
    if (run_.valid() && run_.wait_for(kPatience) != std::future_status::ready) {
      testing::RunProcess({"/usr/bin/pkill", "-KILL", "-f", program_}, "");
    }
  }

  // Starts the updater in the Quillark folder on the test's display, with
  // `args` and the `env` entries ("NAME=value"). The folder chooser keeps
  // its settings in memory, not in the user's.
  void StartUpdater(std::vector<std::string> args = {}, std::vector<std::string> env = {}) {
    args.insert(args.begin(), program_);
    env.insert(env.end(), {"DISPLAY=" + x_->display(), "GSETTINGS_BACKEND=memory"});
    run_ =
        std::async(std::launch::async, [args, env] { return testing::RunProcess(args, "", env); });
  }

  // Waits for the updater to end. A run that does not end is a failure, and
  // is ended by taking its display away, which ends the test's X server.
  ProcessResult Finish() {
    if (run_.wait_for(kPatience) != std::future_status::ready) {
      ADD_FAILURE() << "the updater did not end";
      EndUpdater();
    }
    return run_.get();
  }

  ProcessResult Xdotool(std::vector<std::string> args) {
    // Bounded, as a busy machine's X server may keep a request waiting.
    args.insert(args.begin(), {"/usr/bin/timeout", "20", xdotool_});
    return testing::RunProcess(args, "", {"DISPLAY=" + x_->display()});
  }

  // The visible windows titled "Quillark Update" at this moment.
  std::vector<Window> VisibleDialogs() {
    std::vector<Window> windows;
    std::istringstream ids(
        Xdotool({"search", "--onlyvisible", "--name", std::string("^") + kTitle + "$"}).out);
    for (Window id; ids >> id;) windows.push_back(id);
    return windows;
  }

  // The visible window titled `title` other than `previous`, once it has
  // appeared; nullopt when none appears in time.
  std::optional<Window> WaitForDialog(Window previous = 0, const std::string& title = kTitle) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (std::chrono::steady_clock::now() < deadline) {
      const ProcessResult found = Xdotool({"search", "--onlyvisible", "--name", "^" + title + "$"});
      std::istringstream ids(found.out);
      for (Window id; ids >> id;) {
        if (id != previous) return id;
      }
      if (run_.wait_for(100ms) == std::future_status::ready) break;
    }
    return std::nullopt;
  }

  std::string WindowName(Window window) {
    std::string name = Xdotool({"getwindowname", std::to_string(window)}).out;
    if (!name.empty() && name.back() == '\n') name.pop_back();
    return name;
  }

  // The sizes of the icons the window offers the window manager
  // (_NET_WM_ICON holds width, height and the pixels of each in turn).
  std::vector<std::string> WindowIconSizes(Window window) {
    Display* display = x_->connection();
    Atom type;
    int format;
    unsigned long count, left;
    unsigned char* data = nullptr;
    std::vector<std::string> sizes;
    if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_ICON", False), 0,
                           1L << 20, False, XA_CARDINAL, &type, &format, &count, &left,
                           &data) != Success ||
        data == nullptr) {
      return sizes;
    }
    const auto* words = reinterpret_cast<const unsigned long*>(data);
    for (unsigned long i = 0; i + 2 <= count; i += 2 + words[i] * words[i + 1]) {
      sizes.push_back(std::to_string(words[i]) + "x" + std::to_string(words[i + 1]));
    }
    XFree(data);
    return sizes;
  }

  // The names of the atoms that `window`'s `property` lists (_NET_WM_STATE,
  // _NET_WM_WINDOW_TYPE).
  std::vector<std::string> AtomNames(Window window, const char* property) {
    std::vector<std::string> names;
    for (unsigned long atom : Property(window, property, XA_ATOM)) {
      char* name = XGetAtomName(x_->connection(), atom);
      names.emplace_back(name);
      XFree(name);
    }
    return names;
  }

  // The 32-bit items of `window`'s `property` of `type`; empty when it has
  // none.
  std::vector<unsigned long> Property(Window window, const char* property, Atom type) {
    Display* display = x_->connection();
    Atom actual;
    int format;
    unsigned long count, left;
    unsigned char* data = nullptr;
    std::vector<unsigned long> items;
    if (XGetWindowProperty(display, window, XInternAtom(display, property, False), 0, 1024, False,
                           type, &actual, &format, &count, &left, &data) == Success &&
        data != nullptr) {
      const auto* words = reinterpret_cast<const unsigned long*>(data);
      items.assign(words, words + count);
      XFree(data);
    }
    return items;
  }

  // The windows the window manager lists on the root window's `property`
  // (_NET_CLIENT_LIST, _NET_CLIENT_LIST_STACKING bottom to top,
  // _NET_ACTIVE_WINDOW).
  std::vector<unsigned long> RootList(const char* property) {
    return Property(DefaultRootWindow(x_->connection()), property, XA_WINDOW);
  }

  // Waits until the window manager has made `window` the active window and
  // put it on top of the others; false when it does not in time (the
  // patience of every wait here: a window manager on two busy cores takes
  // seconds).
  bool BecomesActiveOnTop(Window window) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (std::chrono::steady_clock::now() < deadline) {
      const std::vector<unsigned long> stacking = RootList("_NET_CLIENT_LIST_STACKING");
      if (RootList("_NET_ACTIVE_WINDOW") == std::vector<unsigned long>{window} &&
          !stacking.empty() && stacking.back() == window) {
        return true;
      }
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }

  // Maps a window of another program covering the screen, which the
  // window manager then makes the active one. It goes with the X server.
  Window OpenOtherWindow() {
    Display* display = x_->connection();
    const Window other = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1024, 768,
                                             0, 0, WhitePixel(display, DefaultScreen(display)));
    XStoreName(display, other, "Another program");
    XMapWindow(display, other);
    XFlush(display);
    return other;
  }

  // Checks that `window` is what a window manager keeps in the taskbar and
  // Alt+Tab: an ordinary managed window that belongs to no other, takes
  // the focus and shows the icon.
  void ExpectTopLevel(Window window) {
    const std::vector<std::string> state = AtomNames(window, "_NET_WM_STATE");
    for (const char* hidden : {"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"}) {
      EXPECT_EQ(std::count(state.begin(), state.end(), hidden), 0) << hidden;
    }
    EXPECT_EQ(AtomNames(window, "_NET_WM_WINDOW_TYPE"),
              std::vector<std::string>{"_NET_WM_WINDOW_TYPE_NORMAL"});
    Window parent = 0;
    EXPECT_FALSE(XGetTransientForHint(x_->connection(), window, &parent)) << parent;
    XWMHints* hints = XGetWMHints(x_->connection(), window);
    ASSERT_NE(hints, nullptr) << "no WM_HINTS";
    EXPECT_TRUE((hints->flags & InputHint) != 0 && hints->input) << "refuses the focus";
    XFree(hints);
    EXPECT_FALSE(WindowIconSizes(window).empty()) << "no icon";
    const std::vector<unsigned long> managed = RootList("_NET_CLIENT_LIST");
    EXPECT_EQ(std::count(managed.begin(), managed.end(), window), 1) << "not in the window list";
  }

  // Gives `window` the keyboard focus and types `keys`, xdotool key names
  // separated by blanks.
  void Press(Window window, const std::string& keys) {
    std::vector<std::string> args = {"windowfocus", "--sync", std::to_string(window), "key",
                                     "--clearmodifiers"};
    std::istringstream names(keys);
    for (std::string name; names >> name;) args.push_back(name);
    const ProcessResult typed = Xdotool(args);
    ASSERT_EQ(typed.exit_status, 0) << typed.err;
  }

  // What a window manager sends when the user clicks the window's close
  // button: the WM_DELETE_WINDOW protocol message.
  void CloseWindow(Window window) {
    Display* display = x_->connection();
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
  }

  // Leaves `window` by typing `keys`, or by its close button when there are
  // none.
  void Leave(Window window, const char* keys) {
    if (keys != nullptr) {
      Press(window, keys);
    } else {
      CloseWindow(window);
    }
  }

  // Moves the pointer to (x, y) of `window` (0: the bare screen) and reads
  // the pointer image the server then shows.
  PointerImage PointerAt(Window window, int x, int y) {
    std::vector<std::string> move = {"mousemove", "--sync"};
    if (window != 0) move.insert(move.end(), {"--window", std::to_string(window)});
    move.insert(move.end(), {std::to_string(x), std::to_string(y)});
    EXPECT_EQ(Xdotool(move).exit_status, 0);
    std::this_thread::sleep_for(200ms);
    PointerImage image;
    int event_base, error_base;
    if (!XFixesQueryExtension(x_->connection(), &event_base, &error_base)) return image;
    XFixesCursorImage* cursor = XFixesGetCursorImage(x_->connection());
    if (cursor == nullptr) return image;
    image.width = cursor->width;
    image.height = cursor->height;
    image.pixels.assign(cursor->pixels, cursor->pixels + cursor->width * cursor->height);
    XFree(cursor);
    return image;
  }

  // Saves a PNG of `window` as test-artifacts/<test>-<label>.png.
  void Screenshot(Window window, const std::string& label) {
    const fs::path folder = fs::path(testing::BuildDir()) / "test-artifacts";
    fs::create_directories(folder);
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    const std::string file = (folder / (name + "-" + label + ".png")).string();
    const ProcessResult shot = testing::RunProcess(
        {"/usr/bin/timeout", "30", import_, "-window", std::to_string(window), file}, "",
        {"DISPLAY=" + x_->display()});
    EXPECT_EQ(shot.exit_status, 0) << shot.err;
  }

  // Types `text` into `window` as it stands.
  void Type(Window window, const std::string& text) {
    const ProcessResult typed =
        Xdotool({"windowfocus", "--sync", std::to_string(window), "type", "--delay", "5", text});
    ASSERT_EQ(typed.exit_status, 0) << typed.err;
  }

  // The Fifth Dawn release from sample/release, packed by the release file
  // tool, beside the updater (or in `folder`).
  void LaySampleRelease(const TempFolder* folder = nullptr) {
    const TempFolder& into = folder != nullptr ? *folder : folder_;
    for (const char* table : kTables) {
      const std::string name = std::string("FD") + table;
      const ProcessResult pack = testing::RunProcess(
          {testing::BuildDir() + "/quillark-dat", "pack",
           testing::SampleDir() + "/release/" + name + ".json", into.Join(name + ".dat")},
          "");
      ASSERT_EQ(pack.exit_status, 0) << name << ": " << pack.out << pack.err;
    }
    fs::copy_file(testing::SampleDir() + "/release/FD.gif", into.Join("FD.gif"));
    into.MakeFolder("Graphics/Series");
  }

  std::string Database() const { return folder_.ReadFile("Quillark.mdb"); }

  TempFolder folder_;
  std::string program_;
  std::string xdotool_;
  std::string import_;
  std::unique_ptr<XServer> x_;
  std::future<ProcessResult> run_;
};

TEST_F(DesktopDialogTest, EnterRunsTheUpdateOnTheSampleRelease) {
  LaySampleRelease();
  StartUpdater();
  const std::optional<Window> question = WaitForDialog();
  ASSERT_TRUE(question) << "no question dialog";
  EXPECT_EQ(WindowName(*question), kTitle);
  EXPECT_EQ(WindowIconSizes(*question),
            (std::vector<std::string>{"16x16", "24x24", "32x32", "48x48", "64x64", "128x128"}));
  Screenshot(*question, "question");
  const PointerImage normal = PointerAt(0, 1, 1);
  Press(*question, "Return");

  const std::optional<Window> success = WaitForDialog(*question);
  ASSERT_TRUE(success) << "no box after the question";
  EXPECT_EQ(WindowName(*success), kTitle);
  Screenshot(*success, "success");
  EXPECT_EQ(PointerAt(*success, 20, 20), normal) << "the pointer is restored before this box";
  Press(*success, "Return");

  const ProcessResult result = Finish();
  EXPECT_EQ(result.exit_status, 0) << result.out << result.err;
  EXPECT_EQ(result.out, "") << "a console box was shown";
  for (const char* table : kTables) {
    EXPECT_FALSE(folder_.Exists(std::string("FD") + table + ".dat")) << table;
  }
  EXPECT_TRUE(folder_.Exists("Graphics/Series/FD.gif"));
}

// Every way out of the question other than OK cancels the run, and
// Shift+Tab reaching a second button that cancels shows there are two.
TEST_F(DesktopDialogTest, EveryOtherWayOutOfTheQuestionCancels) {
  struct Case {
    const char* label;
    const char* keys;  // nullptr: the window's close button
  } cases[] = {
      {"escape", "Escape"},
      {"close-button", nullptr},
      {"cancel-button", "shift+Tab Return"},
      {"cancel-mnemonic", "alt+c"},
  };
  const std::string before = Database();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_TRUE(x_) << "no X server after a run that did not end";
    StartUpdater();
    const std::optional<Window> question = WaitForDialog();
    ASSERT_TRUE(question) << "no question dialog";
    Screenshot(*question, c.label);
    Leave(*question, c.keys);
    const ProcessResult result = Finish();
    EXPECT_EQ(result.exit_status, 3) << result.out << result.err;
    EXPECT_EQ(Database(), before);
  }
}

// An OK-only box has no way out but OK: Escape and the close button dismiss
// it as well, and the run goes on as after OK.
TEST_F(DesktopDialogTest, EveryWayOutOfAnOkOnlyBoxIsOk) {
  struct Case {
    const char* label;
    const char* keys;  // nullptr: the window's close button
  } cases[] = {
      {"enter", "Return"},
      {"escape", "Escape"},
      {"close-button", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_TRUE(x_) << "no X server after a run that did not end";
    StartUpdater();
    const std::optional<Window> question = WaitForDialog();
    ASSERT_TRUE(question) << "no question dialog";
    Press(*question, "Return");
    const std::optional<Window> box = WaitForDialog(*question);
    ASSERT_TRUE(box) << "no box after the question";
    Screenshot(*box, c.label);
    Leave(*box, c.keys);
    const ProcessResult result = Finish();
    EXPECT_EQ(result.exit_status, 4) << result.out << result.err;
  }
}

// Each box is an ordinary window of the window list, in the taskbar and
// Alt+Tab with the icon: the question, and the box after it.
TEST_F(DesktopDialogTest, EveryBoxIsATopLevelWindow) {
  StartUpdater();
  const std::optional<Window> question = WaitForDialog();
  ASSERT_TRUE(question) << "no question dialog";
  ASSERT_TRUE(BecomesActiveOnTop(*question));
  {
    SCOPED_TRACE("question");
    ExpectTopLevel(*question);
  }
  Press(*question, "Return");
  const std::optional<Window> box = WaitForDialog(*question);
  ASSERT_TRUE(box) << "no box after the question";
  ASSERT_TRUE(BecomesActiveOnTop(*box));
  {
    SCOPED_TRACE("box after the question");
    ExpectTopLevel(*box);
  }
  Press(*box, "Return");
  EXPECT_EQ(Finish().exit_status, 4);
}

// The question appears over the window the collector works in, with the
// focus; covered by that window again, Alt+Tab brings it back.
TEST_F(DesktopDialogTest, TheQuestionIsRaisedAndFoundAgainWithAltTab) {
  Display* display = x_->connection();
  const Window other = OpenOtherWindow();
  ASSERT_TRUE(BecomesActiveOnTop(other)) << "the other window never had the focus";

  StartUpdater();
  const std::optional<Window> question = WaitForDialog();
  ASSERT_TRUE(question) << "no question dialog";
  EXPECT_TRUE(BecomesActiveOnTop(*question)) << "the question appeared behind or without focus";
  Screenshot(DefaultRootWindow(display), "raised");

  ASSERT_EQ(Xdotool({"windowactivate", "--sync", std::to_string(other)}).exit_status, 0);
  ASSERT_TRUE(BecomesActiveOnTop(other));
  ASSERT_EQ(Xdotool({"key", "--clearmodifiers", "alt+Tab"}).exit_status, 0);
  EXPECT_TRUE(BecomesActiveOnTop(*question)) << "Alt+Tab did not bring the question back";
  Screenshot(DefaultRootWindow(display), "alt-tab");

  Press(*question, "Escape");
  EXPECT_EQ(Finish().exit_status, 3);
}

// The question comes before the database is open and shows the normal
// pointer; the box after it, while the update is busy, the busy one.
TEST_F(DesktopDialogTest, BoxesShowTheBusyPointerOnlyWhileBusy) {
  StartUpdater();
  const std::optional<Window> question = WaitForDialog();
  ASSERT_TRUE(question) << "no question dialog";
  const PointerImage normal = PointerAt(0, 1, 1);
  ASSERT_FALSE(normal.pixels.empty()) << "the X server does not tell its pointer";
  EXPECT_EQ(PointerAt(*question, 20, 20), normal);
  Press(*question, "Return");

  const std::optional<Window> busy_box = WaitForDialog(*question);
  ASSERT_TRUE(busy_box) << "no box after the question";
  Screenshot(*busy_box, "busy");
  const PointerImage busy = PointerAt(*busy_box, 20, 20);
  EXPECT_NE(busy, normal);
  EXPECT_EQ(PointerAt(0, 1, 1), normal) << "the busy pointer belongs to the box alone";
  Press(*busy_box, "Return");
  EXPECT_EQ(Finish().exit_status, 4);
}

// A long load shows a small window titled like the boxes with the busy
// pointer over it, gone before the success box appears. The run shows its
// progress at once and is held at half the Card file until the test has
// looked: the test's time, not the machine's.
TEST_F(DesktopDialogTest, ALongLoadShowsAProgressWindow) {
  TempFolder quillark;
  testing::LayOutGeneratedRelease(quillark.path(), testing::kProgressCards);
  TempFolder gate;
  StartUpdater({"-C", quillark.path()}, {"QUILLARK_TEST_PROGRESS_HOLD=" + gate.Join("go-on"),
                                         "QUILLARK_TEST_PROGRESS_HOLD_TABLE=Card"});
  const std::optional<Window> question = WaitForDialog();
  ASSERT_TRUE(question) << "no question dialog";
  const PointerImage normal = PointerAt(0, 1, 1);
  Press(*question, "Return");

  const std::optional<Window> progress = WaitForDialog(*question);
  ASSERT_TRUE(progress) << "no progress window";
  EXPECT_NE(PointerAt(*progress, 20, 20), normal) << "no busy pointer over the progress window";
  // For the picture alone: the bar moves on from its first figures to the
  // half where the run is held.
  std::this_thread::sleep_for(300ms);
  Screenshot(*progress, "progress");
  // The collector turns to another program while the load runs; the box
  // that ends the run comes up over it all the same.
  const Window other = OpenOtherWindow();
  ASSERT_TRUE(BecomesActiveOnTop(other));
  EXPECT_EQ(VisibleDialogs(), std::vector<Window>{*progress}) << "the load did not wait";
  gate.WriteFile("go-on", "");

  const std::optional<Window> success = WaitForDialog(*progress);
  ASSERT_TRUE(success) << "no box after the progress window";
  EXPECT_TRUE(BecomesActiveOnTop(*success)) << "the box stayed behind the other program";
  EXPECT_EQ(VisibleDialogs(), std::vector<Window>{*success}) << "the progress window stayed";
  Press(*success, "Return");
  const ProcessResult result = Finish();
  EXPECT_EQ(result.exit_status, 0) << result.err;
  EXPECT_FALSE(quillark.Exists("FDCard.dat"));
}

// The menu entry's way in: the folder chooser comes first, the folder typed
// there is the Quillark folder, and the program's own folder is left alone.
TEST_F(DesktopDialogTest, TheChosenFolderIsUpdated) {
  TempFolder quillark;
  testing::CreateSampleDatabase(quillark.Join("Quillark.mdb"));
  LaySampleRelease(&quillark);
  const std::string own_before = Database();
  StartUpdater({"--choose-folder"});
  const std::optional<Window> chooser = WaitForDialog(0, kChooserTitle);
  ASSERT_TRUE(chooser) << "no folder chooser";
  Screenshot(*chooser, "chooser");
  Press(*chooser, "ctrl+l");
  // The location entry offers, selected, the rest of the folder's only
  // subfolder's name a moment after the typing; Delete drops it, or Enter
  // would choose that subfolder.
  Type(*chooser, quillark.path() + "/");
  std::this_thread::sleep_for(500ms);
  Press(*chooser, "Delete");
  Screenshot(*chooser, "typed");
  Press(*chooser, "Return");

  const std::optional<Window> question = WaitForDialog();
  ASSERT_TRUE(question) << "no question after the chooser";
  Press(*question, "Return");
  const std::optional<Window> success = WaitForDialog(*question);
  ASSERT_TRUE(success) << "no box after the question";
  Screenshot(*success, "success");
  Press(*success, "Return");
  const ProcessResult result = Finish();
  EXPECT_EQ(result.exit_status, 0) << result.out << result.err;
  EXPECT_FALSE(quillark.Exists("FDCard.dat"));
  EXPECT_TRUE(quillark.Exists("Graphics/Series/FD.gif"));
  EXPECT_EQ(Database(), own_before);
}

// A folder without the database is refused in the chooser itself, which
// stays open saying why (the screenshot shows it); the Quillark folder is
// then taken.
TEST_F(DesktopDialogTest, TheChooserRefusesAFolderWithoutTheDatabase) {
  TempFolder elsewhere;
  const std::string before = Database();
  StartUpdater({"--choose-folder"});
  const std::optional<Window> chooser = WaitForDialog(0, kChooserTitle);
  ASSERT_TRUE(chooser) << "no folder chooser";
  ASSERT_TRUE(BecomesActiveOnTop(*chooser));
  ExpectTopLevel(*chooser);
  Press(*chooser, "ctrl+l");
  Type(*chooser, elsewhere.path() + "/");
  std::this_thread::sleep_for(500ms);
  Press(*chooser, "Return");
  std::this_thread::sleep_for(1s);
  EXPECT_TRUE(VisibleDialogs().empty()) << "the question came for a folder without a database";
  ASSERT_EQ(WaitForDialog(0, kChooserTitle), chooser) << "the chooser went";
  Screenshot(*chooser, "refused");
  ASSERT_EQ(run_.wait_for(0s), std::future_status::timeout) << "the updater ended";

  Press(*chooser, "ctrl+l ctrl+a");
  Type(*chooser, folder_.path() + "/");
  std::this_thread::sleep_for(500ms);
  Press(*chooser, "Delete Return");
  const std::optional<Window> question = WaitForDialog();
  ASSERT_TRUE(question) << "no question after the Quillark folder was chosen";
  Press(*question, "Escape");
  const ProcessResult result = Finish();
  EXPECT_EQ(result.exit_status, 3) << result.out << result.err;
  EXPECT_EQ(Database(), before);
}

// Leaving the chooser without a folder is Cancel: no question, nothing
// touched.
TEST_F(DesktopDialogTest, CancelInTheChooserTouchesNothing) {
  const struct {
    const char* label;
    const char* keys;  // nullptr: the window's close button
  } cases[] = {
      {"escape", "Escape"},
      {"close-button", nullptr},
  };
  const std::string before = Database();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_TRUE(x_) << "no X server after a run that did not end";
    StartUpdater({"--choose-folder"});
    const std::optional<Window> chooser = WaitForDialog(0, kChooserTitle);
    ASSERT_TRUE(chooser) << "no folder chooser";
    Leave(*chooser, c.keys);
    const ProcessResult result = Finish();
    EXPECT_EQ(result.exit_status, 3) << result.out << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(Database(), before);
  }
}

// A named display that cannot be reached, or whose server accepts the
// connection and never answers (hung), leaves the updater on the console
// within a few seconds, where closed input answers the question with
// Cancel, and one line says why.
TEST(DesktopChoiceTest, FallsBackToTheConsoleWhenTheDisplayDoesNotAnswer) {
  struct Case {
    const char* label;
    bool keep_listening;
    const char* reason;
  } cases[] = {
      {"no server", false, "\" cannot be reached"},
      {"hung server", true, "\" does not answer"},
  };
  TempFolder folder;
  testing::CreateSampleDatabase(folder.Join("Quillark.mdb"));
  const std::string program = testing::InstallProgram("quillark-update", folder.path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    testing::FakeX11Display display =
        testing::ListenAsX11Display(testing::ListeningSocket::Reply::kNever);
    if (!c.keep_listening) display.socket.reset();
    const auto start = std::chrono::steady_clock::now();
    const ProcessResult result =
        testing::RunProcess({program}, "", {"DISPLAY=" + display.name, "WAYLAND_DISPLAY="});
    EXPECT_LT(std::chrono::steady_clock::now() - start, 15s);
    EXPECT_EQ(result.exit_status, 3) << result.err;
    EXPECT_EQ(result.out.rfind("=== Quillark Update ===\n", 0), 0u) << result.out;
    EXPECT_EQ(result.err, "quillark-update: the X display \"" + display.name + c.reason +
                              "; the messages are shown on the terminal\n");
  }
}

// A display that answers but GTK that cannot be loaded (here a damaged
// copy of its library found first): the console, and one line saying why.
TEST(DesktopChoiceTest, SaysWhyWhenGtkCannotBeLoaded) {
  TempFolder folder;
  testing::CreateSampleDatabase(folder.Join("Quillark.mdb"));
  const std::string program = testing::InstallProgram("quillark-update", folder.path());
  TempFolder libraries;
  libraries.WriteFile("libgtk-3.so.0", "not a library");
  const testing::FakeX11Display display =
      testing::ListenAsX11Display(testing::ListeningSocket::Reply::kOneByte);
  const ProcessResult result = testing::RunProcess(
      {program}, "",
      {"DISPLAY=" + display.name, "WAYLAND_DISPLAY=", "LD_LIBRARY_PATH=" + libraries.path()});
  EXPECT_EQ(result.exit_status, 3) << result.err;
  EXPECT_EQ(result.out.rfind("=== Quillark Update ===\n", 0), 0u) << result.out;
  EXPECT_EQ(result.err.rfind("quillark-update: GTK 3 cannot be loaded (", 0), 0u) << result.err;
  const std::string tail = "); the messages are shown on the terminal\n";
  ASSERT_GE(result.err.size(), tail.size()) << result.err;
  EXPECT_EQ(result.err.substr(result.err.size() - tail.size()), tail) << result.err;
  EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
}

// A run on a terminal does not pay for GTK: the program does not link it,
// and loads its dialogs only when a display is named.
TEST(DesktopChoiceTest, TheProgramDoesNotLinkGtk) {
  const ProcessResult linked =
      testing::RunProcess({"/usr/bin/readelf", "-d", testing::BuildDir() + "/quillark-update"}, "");
  ASSERT_EQ(linked.exit_status, 0) << linked.err;
  EXPECT_NE(linked.out.find("(NEEDED)"), std::string::npos) << linked.out;
  for (const char* library : {"libgtk", "libgdk", "libglib", "libX11"}) {
    EXPECT_EQ(linked.out.find(library), std::string::npos) << library << "\n" << linked.out;
  }
}

// `cmake --install --strip` lays out the stripped program with the icon and
// the desktop entry that names both.
TEST(DesktopEntryTest, IsInstalledWithTheProgramAndItsIcon) {
  TempFolder prefix;
  const ProcessResult install = testing::RunProcess(
      {QUILLARK_CMAKE, "--install", testing::BuildDir(), "--prefix", prefix.path(), "--strip"}, "");
  ASSERT_EQ(install.exit_status, 0) << install.out << install.err;
  const ProcessResult sections =
      testing::RunProcess({"/usr/bin/readelf", "-S", prefix.Join("bin/quillark-update")}, "");
  EXPECT_EQ(sections.out.find(".symtab"), std::string::npos) << "not stripped";

  const ProcessResult version =
      testing::RunProcess({prefix.Join("bin/quillark-update"), "--version"}, "");
  EXPECT_EQ(version.out, "Quillark Update " QUILLARK_PROJECT_VERSION "\n");
  EXPECT_EQ(prefix.ReadFile("share/icons/hicolor/scalable/apps/quillark-update.svg"),
            ReadWhole(QUILLARK_APP_DIR "/quillark-update.svg"));
  const std::string entry = prefix.ReadFile("share/applications/quillark-update.desktop");
  for (const char* line : {"[Desktop Entry]\n", "\nType=Application\n", "\nName=Quillark Update\n",
                           "\nExec=quillark-update --choose-folder\n", "\nIcon=quillark-update\n",
                           "\nTerminal=false\n"}) {
    EXPECT_NE(entry.find(line), std::string::npos) << line;
  }
}

}  // namespace
}  // namespace quillark
