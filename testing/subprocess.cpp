/*
 * Forks a child, gives it a terminal or three separate streams, replaces it with the program, and
 * later collects its exit status and peak memory. `waited_` ties the methods together: `Wait` sets
 * it once the child is reaped, and from then on the kernel may give the same pid to another
 * process, so `Signal`, `Running` and the destructor leave the pid alone. An ended child keeps its
 * pid until it is reaped.
 */
#include "testing/subprocess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>

#include <cerrno>
#include <stdexcept>

#include "testing/test_support.h"

namespace quillark::testing {
namespace {

// In the child: makes `from` (kNull: /dev/null) descriptor `to`.
// Only async-signal-safe calls, as between fork and exec.
bool Connect(int from, int to) {
  if (from == Subprocess::kNull) {
    const int null = ::open("/dev/null", O_RDWR);
    if (null < 0) return false;
    // With `to` closed beforehand, open may return that very number; closing `null` then would
    // close the stream just made.
    if (null == to) return true;
    const bool moved = ::dup2(null, to) == to;
    ::close(null);
    return moved;
  }
  return ::dup2(from, to) == to;
}

}  // namespace

Subprocess::Subprocess(const std::vector<std::string>& argv,
                       const std::vector<std::string>& environment, Streams streams) {
  if (argv.empty()) throw std::runtime_error("no program to start");
  // Everything the child needs is made before the fork, so that between
  // fork and exec it allocates nothing.
  const std::vector<char*> c_argv = CStrings(argv);
  const std::vector<char*> c_env = CStrings(environment);
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    const bool connected =
        streams.terminal != kNull
            ? ::login_tty(streams.terminal) == 0
            : Connect(streams.in, 0) && Connect(streams.out, 1) && Connect(streams.err, 2);
    // execve returns only when it fails. The child then leaves by _exit, so that the parent's exit
    // handlers and copied stdio buffers do not run a second time.
    if (connected) ::execve(c_argv[0], c_argv.data(), c_env.data());
    ::_exit(127);
  }
}

Subprocess::~Subprocess() {
  if (waited_) return;
  ::kill(pid_, SIGKILL);
  while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
}

void Subprocess::Signal(int signal) {
  if (!waited_) ::kill(pid_, signal);
}

bool Subprocess::Running() const {
  if (waited_) return false;
  // With WNOHANG, waitid also returns 0 while the child runs; the zeroed si_pid tells that case
  // from an ended child.
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == 0;
}

Subprocess::Ending Subprocess::Wait() {
  if (waited_) return ending_;
  int status = 0;
  rusage usage{};
  while (::wait4(pid_, &status, 0, &usage) < 0) {
    if (errno != EINTR) throw std::runtime_error("cannot wait for the child");
  }
  waited_ = true;
  // A child killed by SIGKILL (9) gives 137.
  ending_ = {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), usage.ru_maxrss};
  return ending_;
}

}  // namespace quillark::testing
