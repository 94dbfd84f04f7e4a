/*
 * Places a thin layer between SQLite and its default VFS. `Install` registers the layer;
 * `ShimOpen` then lays the real file behind the shim's own handle, and later calls on that handle
 * reach the real file through it. Calls that can be made to fail pass through `Check`, which
 * consults the kinds, error and plan that `FailCall` set; the rest forward directly, uncounted.
 * This state is shared by the whole process and has no lock.
 */
#include "testing/faulty_vfs.h"

#include <sqlite3.h>

#include <cstring>
#include <optional>
#include <stdexcept>

#include "testing/fault_plan.h"

namespace quillark::testing {
namespace {

// What the shim is armed for; one per process, like the VFS registration.
unsigned kinds = 0;  // 0: counting nothing
// 0 lets the failing call answer with its own error, which the caller hands to `Check`.
int error = 0;
FaultPlan plan;

// Set by `Install` before the shim is registered, so the functions below use it without a null
// check.
sqlite3_vfs* real_vfs = nullptr;
// Static because SQLite keeps the pointer it is given at registration rather than a copy.
sqlite3_vfs shim_vfs;

// Counts a call of `kind`; returns the error it is to fail with, or
// SQLITE_OK to let it through.
int Check(VfsCall kind, const char* name, const char* path, int own_error) {
  // A call of another kind leaves before the plan counts it. Armed with `kVfsAnyWrite` (1 + 2 + 4
  // + 8 = 15), an xRead (16) gives 15 & 16 = 0 and takes no number.
  if ((kinds & kind) == 0) return SQLITE_OK;
  const bool fails =
      plan.Fails([&] { return std::string(name) + " " + (path ? path : "(temporary file)"); });
  if (!fails) return SQLITE_OK;
  return error != 0 ? error : own_error;
}

// A file of the shim: SQLite's handle, then the real VFS's file behind it.
struct ShimFile {
  // Must stay the first member: SQLite passes a pointer to it, and `Real` and `PathOf` cast that
  // pointer back to the whole `ShimFile`.
  sqlite3_file base;
  sqlite3_file* real;
  const char* path;  // owned by SQLite, valid until the file closes
};

sqlite3_file* Real(sqlite3_file* file) { return reinterpret_cast<ShimFile*>(file)->real; }
const char* PathOf(sqlite3_file* file) { return reinterpret_cast<ShimFile*>(file)->path; }

// Frees nothing of the shim's own, since the memory of both handles belongs to SQLite.
int ShimClose(sqlite3_file* file) {
  sqlite3_file* real = Real(file);
  return real->pMethods->xClose(real);
}
int ShimRead(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset) {
  const int rc = Check(kVfsRead, "xRead", PathOf(file), SQLITE_IOERR_READ);
  if (rc != SQLITE_OK) return rc;
  return Real(file)->pMethods->xRead(Real(file), buffer, amount, offset);
}
int ShimWrite(sqlite3_file* file, const void* buffer, int amount, sqlite3_int64 offset) {
  const int rc = Check(kVfsWrite, "xWrite", PathOf(file), SQLITE_IOERR_WRITE);
  if (rc != SQLITE_OK) return rc;
  return Real(file)->pMethods->xWrite(Real(file), buffer, amount, offset);
}
int ShimTruncate(sqlite3_file* file, sqlite3_int64 size) {
  const int rc = Check(kVfsTruncate, "xTruncate", PathOf(file), SQLITE_IOERR_TRUNCATE);
  if (rc != SQLITE_OK) return rc;
  return Real(file)->pMethods->xTruncate(Real(file), size);
}
int ShimSync(sqlite3_file* file, int flags) {
  const int rc = Check(kVfsSync, "xSync", PathOf(file), SQLITE_IOERR_FSYNC);
  if (rc != SQLITE_OK) return rc;
  return Real(file)->pMethods->xSync(Real(file), flags);
}
int ShimFileSize(sqlite3_file* file, sqlite3_int64* size) {
  return Real(file)->pMethods->xFileSize(Real(file), size);
}
int ShimLock(sqlite3_file* file, int level) {
  const int rc = Check(kVfsLock, "xLock", PathOf(file), SQLITE_BUSY);
  if (rc != SQLITE_OK) return rc;
  return Real(file)->pMethods->xLock(Real(file), level);
}
// Unlocking is not a kind that can fail, so locks can still be released while a persistent xLock
// failure is armed.
int ShimUnlock(sqlite3_file* file, int level) {
  return Real(file)->pMethods->xUnlock(Real(file), level);
}
int ShimCheckReservedLock(sqlite3_file* file, int* out) {
  return Real(file)->pMethods->xCheckReservedLock(Real(file), out);
}
int ShimFileControl(sqlite3_file* file, int op, void* arg) {
  return Real(file)->pMethods->xFileControl(Real(file), op, arg);
}
int ShimSectorSize(sqlite3_file* file) { return Real(file)->pMethods->xSectorSize(Real(file)); }
int ShimDeviceCharacteristics(sqlite3_file* file) {
  return Real(file)->pMethods->xDeviceCharacteristics(Real(file));
}
// The shared-memory methods serve SQLite's write-ahead logging; they are forwarded uncounted, so a
// sweep does not stop at them.
int ShimShmMap(sqlite3_file* file, int page, int page_size, int extend, void volatile** out) {
  return Real(file)->pMethods->xShmMap(Real(file), page, page_size, extend, out);
}
int ShimShmLock(sqlite3_file* file, int offset, int n, int flags) {
  return Real(file)->pMethods->xShmLock(Real(file), offset, n, flags);
}
void ShimShmBarrier(sqlite3_file* file) { Real(file)->pMethods->xShmBarrier(Real(file)); }
int ShimShmUnmap(sqlite3_file* file, int delete_flag) {
  return Real(file)->pMethods->xShmUnmap(Real(file), delete_flag);
}
// Pages that SQLite takes from a memory map come through here instead of xRead, so they are not
// counted as `kVfsRead`.
int ShimFetch(sqlite3_file* file, sqlite3_int64 offset, int amount, void** out) {
  return Real(file)->pMethods->xFetch(Real(file), offset, amount, out);
}
int ShimUnfetch(sqlite3_file* file, sqlite3_int64 offset, void* p) {
  return Real(file)->pMethods->xUnfetch(Real(file), offset, p);
}

// Version 3 methods; the real files of the unix VFS have them all, so each
// forwarder can call its counterpart.
const sqlite3_io_methods kShimMethods = {
    3,
    ShimClose,
    ShimRead,
    ShimWrite,
    ShimTruncate,
    ShimSync,
    ShimFileSize,
    ShimLock,
    ShimUnlock,
    ShimCheckReservedLock,
    ShimFileControl,
    ShimSectorSize,
    ShimDeviceCharacteristics,
    ShimShmMap,
    ShimShmLock,
    ShimShmBarrier,
    ShimShmUnmap,
    ShimFetch,
    ShimUnfetch,
};

int ShimOpen(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* out_flags) {
  auto* shim = reinterpret_cast<ShimFile*>(file);
  // The real handle starts right after the shim's, in the room `szOsFile` reserves. With 8-byte
  // pointers `ShimFile` takes 24 bytes, so the real file begins at byte 24.
  shim->real = reinterpret_cast<sqlite3_file*>(shim + 1);
  // Null for a temporary file, which `Check` records as "(temporary file)".
  shim->path = name;
  // Cleared before anything can fail, because SQLite calls xClose on a handle whose methods are
  // set, and after a refusal there is no real file to close.
  shim->base.pMethods = nullptr;
  if (const int refused = Check(kVfsOpen, "xOpen", name, SQLITE_CANTOPEN); refused != SQLITE_OK) {
    return refused;
  }
  // The real VFS must set `pMethods` even when its open fails, as SQLite requires of xOpen; the
  // checks below read it whatever `rc` says.
  const int rc = real_vfs->xOpen(real_vfs, name, shim->real, flags, out_flags);
  // The forwarders call every method of version 3; a real file with fewer
  // is closed and refused rather than called through a null pointer.
  if (shim->real->pMethods != nullptr && shim->real->pMethods->iVersion < 3) {
    shim->real->pMethods->xClose(shim->real);
    shim->base.pMethods = nullptr;
    return SQLITE_CANTOPEN;
  }
  // SQLite closes a file whose methods are set even when the open failed;
  // the shim's close then reaches the real one.
  shim->base.pMethods = shim->real->pMethods != nullptr ? &kShimMethods : nullptr;
  return rc;
}

int ShimDelete(sqlite3_vfs*, const char* name, int sync_dir) {
  // A refused delete leaves the file on disk. The directory sync that `sync_dir` asks for happens
  // inside the real call and is not counted as `kVfsSync`.
  const int rc = Check(kVfsDelete, "xDelete", name, SQLITE_IOERR_DELETE);
  if (rc != SQLITE_OK) return rc;
  return real_vfs->xDelete(real_vfs, name, sync_dir);
}
int ShimAccess(sqlite3_vfs*, const char* name, int flags, int* out) {
  return real_vfs->xAccess(real_vfs, name, flags, out);
}
int ShimFullPathname(sqlite3_vfs*, const char* name, int n, char* out) {
  return real_vfs->xFullPathname(real_vfs, name, n, out);
}
// This and the forwarders below pass `real_vfs` in place of the shim's own pointer, since the real
// methods expect their own structure.
void* ShimDlOpen(sqlite3_vfs*, const char* name) { return real_vfs->xDlOpen(real_vfs, name); }
void ShimDlError(sqlite3_vfs*, int n, char* out) { real_vfs->xDlError(real_vfs, n, out); }
void (*ShimDlSym(sqlite3_vfs*, void* handle, const char* symbol))(void) {
  return real_vfs->xDlSym(real_vfs, handle, symbol);
}
void ShimDlClose(sqlite3_vfs*, void* handle) { real_vfs->xDlClose(real_vfs, handle); }
int ShimRandomness(sqlite3_vfs*, int n, char* out) {
  return real_vfs->xRandomness(real_vfs, n, out);
}
int ShimSleep(sqlite3_vfs*, int microseconds) { return real_vfs->xSleep(real_vfs, microseconds); }
int ShimCurrentTime(sqlite3_vfs*, double* out) { return real_vfs->xCurrentTime(real_vfs, out); }
int ShimGetLastError(sqlite3_vfs*, int n, char* out) {
  return real_vfs->xGetLastError(real_vfs, n, out);
}
int ShimCurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* out) {
  return real_vfs->xCurrentTimeInt64(real_vfs, out);
}

}  // namespace

FaultyVfs& FaultyVfs::Install() {
  // The initializer runs once, on the first call. If it throws, the static stays unset and the
  // next call tries again.
  static FaultyVfs* installed = [] {
    // Looked up before the registration below; afterwards the default would be the shim itself,
    // and forwarding would recurse without end.
    real_vfs = sqlite3_vfs_find(nullptr);
    // Version 2 is the first with xCurrentTimeInt64, which the shim forwards.
    if (real_vfs == nullptr || real_vfs->iVersion < 2) {
      throw std::runtime_error("no default SQLite VFS to wrap");
    }
    std::memset(&shim_vfs, 0, sizeof shim_vfs);
    // Stays at 2 even over a newer VFS, so SQLite does not look for the system-call methods of
    // version 3, which are not forwarded.
    shim_vfs.iVersion = 2;
    // SQLite allocates this many bytes for a file handle, so it must cover both structures that
    // `ShimOpen` lays end to end.
    shim_vfs.szOsFile = static_cast<int>(sizeof(ShimFile)) + real_vfs->szOsFile;
    // Must match the real limit, because the real xFullPathname writes into a buffer SQLite sizes
    // from it.
    shim_vfs.mxPathname = real_vfs->mxPathname;
    shim_vfs.zName = "quillark-faulty";
    shim_vfs.xOpen = ShimOpen;
    shim_vfs.xDelete = ShimDelete;
    shim_vfs.xAccess = ShimAccess;
    shim_vfs.xFullPathname = ShimFullPathname;
    shim_vfs.xDlOpen = ShimDlOpen;
    shim_vfs.xDlError = ShimDlError;
    shim_vfs.xDlSym = ShimDlSym;
    shim_vfs.xDlClose = ShimDlClose;
    shim_vfs.xRandomness = ShimRandomness;
    shim_vfs.xSleep = ShimSleep;
    shim_vfs.xCurrentTime = ShimCurrentTime;
    shim_vfs.xGetLastError = ShimGetLastError;
    shim_vfs.xCurrentTimeInt64 = ShimCurrentTimeInt64;
    // The 1 makes the shim the default, so connections that name no VFS use it.
    if (sqlite3_vfs_register(&shim_vfs, 1) != SQLITE_OK) {
      throw std::runtime_error("cannot register the faulty SQLite VFS");
    }
    // Holds no data; its methods work on the variables at the top.
    static FaultyVfs instance;
    return &instance;
  }();
  return *installed;
}

void FaultyVfs::FailCall(uint64_t n, unsigned calls, bool persistent, int failure) {
  kinds = calls;
  error = failure;
  plan.Arm(n, persistent);
}

void FaultyVfs::Disarm() {
  // Clearing the kinds is what stops the count: `Check` then returns before reaching the plan,
  // which on its own would go on counting after its `Disarm`.
  kinds = 0;
  plan.Disarm();
}

uint64_t FaultyVfs::calls() const { return plan.calls(); }

bool FaultyVfs::injected() const { return plan.injected(); }

const std::string& FaultyVfs::failed_call() const { return plan.failed_call(); }

}  // namespace quillark::testing
