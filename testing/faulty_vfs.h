// An SQLite VFS that fails one chosen write, sync, truncate, delete, read,
// open or lock, for the tests that prove the database survives failures
// inside SQLite and that the run reports them rather than taking them for
// the statement's own.
//
// The shim sits over the VFS that was SQLite's default ("unix") and is
// registered as the new default, so every connection of the process (the
// engine layer's and the tests' own) goes through it without being told.
// It counts the calls of the kinds it is armed for, across every file
// SQLite opens (the database, its rollback journal, temporary files); when
// the count reaches the armed number, that call does nothing and returns an
// error, the one the real call returns when the disk fails or fills, or
// for a lock, the busy answer another program's lock gives. Other calls,
// and every call while disarmed, go straight to the real VFS.
//
// Single-threaded use only, as the updater is.
#pragma once

#include <cstdint>
#include <string>

namespace quillark::testing {

// The calls the shim can fail; armed as a set.
enum VfsCall : unsigned {
  kVfsWrite = 1,     // xWrite
  kVfsSync = 2,      // xSync
  kVfsTruncate = 4,  // xTruncate
  kVfsDelete = 8,    // xDelete: in rollback-journal mode, the commit itself
  kVfsAnyWrite = kVfsWrite | kVfsSync | kVfsTruncate | kVfsDelete,
  kVfsRead = 16,  // xRead
  kVfsOpen = 32,  // xOpen: the database, its journal, temporary files
  kVfsLock = 64,  // xLock: answered with SQLITE_BUSY, which SQLite waits on and retries
};

class FaultyVfs {
 public:
  // Registers the shim as the default VFS on first use and returns it.
  // Connections opened earlier keep the VFS they were opened with.
  static FaultyVfs& Install();

  // Restarts the count and arms the `n`th call (1 is the next) of the kinds
  // in `calls` to fail; when `persistent`, every later call of those kinds
  // fails too. The failure returns `error`, or when it is 0 the error of
  // the call (SQLITE_IOERR_WRITE, _FSYNC, _TRUNCATE, _DELETE, _READ,
  // SQLITE_CANTOPEN, SQLITE_BUSY).
  void FailCall(uint64_t n, unsigned calls = kVfsAnyWrite, bool persistent = false, int error = 0);

  // Fails nothing and counts nothing until the next `FailCall`; the count
  // and the record of a failure stay readable.
  void Disarm();

  // Counted calls since the last `FailCall`.
  uint64_t calls() const;
  // Whether a call has failed since then, and which first ("xSync
  // /tmp/x/Quillark.mdb-journal").
  bool injected() const;
  const std::string& failed_call() const;

 private:
  FaultyVfs() = default;
};

}  // namespace quillark::testing
