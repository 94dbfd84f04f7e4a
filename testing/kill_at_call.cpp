// A library preloaded into the real updater (LD_PRELOAD) that kills it with
// SIGKILL at its Nth write, sync, unlink or rename, the call not made: the
// kill tests stop a run at every such point of a run, one point a run,
// deterministically rather than by timing.
//
// QUILLARK_KILL_AT_CALL=N names the call (1 is the first); unset or 0 kills
// nothing. Writes to standard input, output and error are not counted, as
// they change no file. The calls are counted as they reach the C library,
// from SQLite and from the updater alike; the updater moves a file through
// syscall(SYS_renameat2, ...), which is counted too.
#include <dlfcn.h>
#include <signal.h>
#include <stdarg.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

long long kill_at = -1;
long long calls = 0;

void Count() {
  if (kill_at < 0) {
    const char* value = getenv("QUILLARK_KILL_AT_CALL");
    kill_at = value ? atoll(value) : 0;
  }
  if (kill_at > 0 && ++calls == kill_at) raise(SIGKILL);
}

template <typename Function>
Function Next(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

ssize_t write(int fd, const void* buffer, size_t n) {
  static const auto real = Next<ssize_t (*)(int, const void*, size_t)>("write");
  if (fd > 2) Count();
  return real(fd, buffer, n);
}

ssize_t pwrite(int fd, const void* buffer, size_t n, off_t offset) {
  static const auto real = Next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
  Count();
  return real(fd, buffer, n, offset);
}

ssize_t pwrite64(int fd, const void* buffer, size_t n, off64_t offset) {
  static const auto real = Next<ssize_t (*)(int, const void*, size_t, off64_t)>("pwrite64");
  Count();
  return real(fd, buffer, n, offset);
}

int fsync(int fd) {
  static const auto real = Next<int (*)(int)>("fsync");
  Count();
  return real(fd);
}

int fdatasync(int fd) {
  static const auto real = Next<int (*)(int)>("fdatasync");
  Count();
  return real(fd);
}

int unlink(const char* path) {
  static const auto real = Next<int (*)(const char*)>("unlink");
  Count();
  return real(path);
}

int unlinkat(int dir, const char* path, int flags) {
  static const auto real = Next<int (*)(int, const char*, int)>("unlinkat");
  Count();
  return real(dir, path, flags);
}

int rename(const char* from, const char* to) {
  static const auto real = Next<int (*)(const char*, const char*)>("rename");
  Count();
  return real(from, to);
}

int link(const char* from, const char* to) {
  static const auto real = Next<int (*)(const char*, const char*)>("link");
  Count();
  return real(from, to);
}

long syscall(long number, ...) {
  static const auto real = Next<long (*)(long, ...)>("syscall");
  va_list list;
  va_start(list, number);
  long a[6];
  for (long& argument : a) argument = va_arg(list, long);
  va_end(list);
  if (number == SYS_renameat2) Count();
  return real(number, a[0], a[1], a[2], a[3], a[4], a[5]);
}

}  // extern "C"
