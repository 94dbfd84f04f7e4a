#include "shell/gtk_module.h"

#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "shell/descriptor.h"
#include "shell/display_probe.h"
#include "shell/gtk_desktop.h"

// The module's bytes, from the generated gtk_module_bytes.cpp.
extern "C" const unsigned char quillark_gtk_module_start[];
extern "C" const unsigned char quillark_gtk_module_end[];

namespace quillark {
namespace {

using namespace std::chrono_literals;

// How long a named display may take to answer before the run goes on with
// the terminal: ample for a live server even on a loaded machine, short
// enough that a collector facing a hung one is not left waiting.
constexpr std::chrono::milliseconds kDisplayPatience = 5s;

std::string Variable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// Why the dialogs cannot be shown, on standard error where a person or a
// session log finds it; the boxes then go to the terminal.
void Explain(const std::string& why) {
  std::fprintf(stderr, "quillark-update: %s; the messages are shown on the terminal\n",
               why.c_str());
  std::fflush(stderr);
}

// The displays GTK would try, in its order (Wayland before X), as far as
// GDK_BACKEND lets it try them.
struct NamedDisplay {
  const char* backend;
  std::string name;
};
std::vector<NamedDisplay> NamedDisplays() {
  const std::string allowed = Variable("GDK_BACKEND");
  const auto allows = [&](const char* backend) {
    return allowed.empty() || allowed.find(backend) != std::string::npos ||
           allowed.find('*') != std::string::npos;
  };
  std::vector<NamedDisplay> displays;
  if (const std::string name = Variable("WAYLAND_DISPLAY"); !name.empty() && allows("wayland")) {
    displays.push_back({"wayland", name});
  }
  if (const std::string name = Variable("DISPLAY"); !name.empty() && allows("x11")) {
    displays.push_back({"x11", name});
  }
  return displays;
}

// Finds the first named display that answers and keeps GTK to it, so that
// GTK never opens one that the probe found silent. False, with the reason
// told, when none answers.
bool PickAnsweringDisplay(const std::vector<NamedDisplay>& displays) {
  std::string silent;
  for (const NamedDisplay& display : displays) {
    const bool wayland = std::string(display.backend) == "wayland";
    const DisplayAnswer answer =
        wayland ? ProbeWaylandDisplay(display.name, Variable("XDG_RUNTIME_DIR"), kDisplayPatience)
                : ProbeX11Display(display.name, kDisplayPatience);
    if (answer == DisplayAnswer::kAnswers) {
      if (displays.size() > 1) ::setenv("GDK_BACKEND", display.backend, 1);
      return true;
    }
    if (!silent.empty()) silent += "; ";
    silent += (wayland ? "the Wayland display \"" : "the X display \"") + display.name +
              (answer == DisplayAnswer::kSilent ? "\" does not answer" : "\" cannot be reached");
  }
  Explain(silent);
  return false;
}

// Loads the module from an anonymous in-memory file; nullptr, with the
// reason in `why`, when that fails. The module stays loaded for the life of
// the process, as the desktop it makes runs its code until the end.
void* LoadModule(std::string& why) {
  const Descriptor file(::memfd_create("quillark-update-gtk", MFD_CLOEXEC));
  if (file.get() < 0) {
    why = "no in-memory file for the dialogs' module";
    return nullptr;
  }
  const unsigned char* bytes = quillark_gtk_module_start;
  size_t left = static_cast<size_t>(quillark_gtk_module_end - quillark_gtk_module_start);
  while (left > 0) {
    const ssize_t written = ::write(file.get(), bytes, left);
    if (written <= 0) {
      why = "the dialogs' module cannot be written to memory";
      return nullptr;
    }
    bytes += written;
    left -= static_cast<size_t>(written);
  }
  const std::string path = "/proc/self/fd/" + std::to_string(file.get());
  void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    const char* error = ::dlerror();
    why = std::string("GTK 3 cannot be loaded (") + (error != nullptr ? error : "unknown") + ")";
  }
  return module;
}

}  // namespace

std::unique_ptr<Desktop> LoadGtkDesktop() {
  const std::vector<NamedDisplay> displays = NamedDisplays();
  if (displays.empty()) return nullptr;
  if (!PickAnsweringDisplay(displays)) return nullptr;
  static std::string why;
  static void* const module = LoadModule(why);
  if (module == nullptr) {
    Explain(why);
    return nullptr;
  }
  using Factory = Desktop* (*)();
  const auto make = reinterpret_cast<Factory>(::dlsym(module, "QuillarkNewGtkDesktop"));
  if (make == nullptr) {
    Explain("the dialogs' module has no entry");
    return nullptr;
  }
  std::unique_ptr<Desktop> desktop(make());
  if (desktop == nullptr) Explain("GTK cannot open the display");
  return desktop;
}

}  // namespace quillark
