#include "shell/gtk_module.h"

#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <string>

#include "shell/gtk_desktop.h"

// The module's bytes, from the generated gtk_module_bytes.cpp.
extern "C" const unsigned char quillark_gtk_module_start[];
extern "C" const unsigned char quillark_gtk_module_end[];

namespace quillark {
namespace {

bool DisplayNamed() {
  for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') return true;
  }
  return false;
}

// A file descriptor, closed when the object goes.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Loads the module from an anonymous in-memory file; nullptr when that
// fails. The module stays loaded for the life of the process, as the
// desktop it makes runs its code until the end.
void* LoadModule() {
  const Descriptor file(::memfd_create("quillark-update-gtk", MFD_CLOEXEC));
  if (file.get() < 0) return nullptr;
  const unsigned char* bytes = quillark_gtk_module_start;
  size_t left = static_cast<size_t>(quillark_gtk_module_end - quillark_gtk_module_start);
  while (left > 0) {
    const ssize_t written = ::write(file.get(), bytes, left);
    if (written <= 0) return nullptr;
    bytes += written;
    left -= static_cast<size_t>(written);
  }
  const std::string path = "/proc/self/fd/" + std::to_string(file.get());
  return ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

}  // namespace

std::unique_ptr<Desktop> LoadGtkDesktop() {
  if (!DisplayNamed()) return nullptr;
  static void* const module = LoadModule();
  if (module == nullptr) return nullptr;
  using Factory = Desktop* (*)();
  const auto make = reinterpret_cast<Factory>(::dlsym(module, "QuillarkNewGtkDesktop"));
  if (make == nullptr) return nullptr;
  return std::unique_ptr<Desktop>(make());
}

}  // namespace quillark
