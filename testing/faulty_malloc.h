// An allocator under SQLite that fails one chosen allocation, for the tests
// that prove the engine layer survives SQLite running out of memory (the
// technique of SQLite's own tests, as the faulty VFS is for its files).
//
// It wraps the allocator SQLite would use and must be installed before
// SQLite starts (SQLITE_CONFIG_MALLOC is refused later), so a test installs
// it from a static object of its file. It counts every allocation and
// reallocation SQLite asks for; when the count reaches the armed number
// that call returns no memory, as the real one does when memory runs out.
// Disarmed, every call goes straight through. Installed, it also turns off
// the lookaside of every connection made after it, so that each allocation
// SQLite makes is one it can fail.
//
// Single-threaded use only, as the updater is.
#pragma once

#include <cstdint>

namespace quillark::testing {

class FaultyMalloc {
 public:
  // Installs the allocator on first use and returns it. Throws
  // std::logic_error when SQLite has started already.
  static FaultyMalloc& Install();

  // Restarts the count and arms the `n`th allocation (1 is the next) to
  // fail; when `persistent`, every later one fails too.
  void FailCall(uint64_t n, bool persistent = false);

  // Fails nothing from now on; the record of a failure stays readable.
  void Disarm();

  // Whether an allocation has failed since the last `FailCall`.
  bool injected() const;

 private:
  FaultyMalloc() = default;
};

}  // namespace quillark::testing
