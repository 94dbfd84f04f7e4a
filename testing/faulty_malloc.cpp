#include "testing/faulty_malloc.h"

#include <sqlite3.h>

#include <stdexcept>

#include "testing/fault_plan.h"

namespace quillark::testing {
namespace {

FaultPlan plan;
sqlite3_mem_methods real;

bool Fails() {
  return plan.Fails([] { return "allocation"; });
}

void* ShimMalloc(int n) { return Fails() ? nullptr : real.xMalloc(n); }
void* ShimRealloc(void* old, int n) { return Fails() ? nullptr : real.xRealloc(old, n); }

}  // namespace

FaultyMalloc& FaultyMalloc::Install() {
  static FaultyMalloc& installed = []() -> FaultyMalloc& {
    if (sqlite3_config(SQLITE_CONFIG_GETMALLOC, &real) != SQLITE_OK) {
      throw std::logic_error("SQLite started before its allocator could be wrapped");
    }
    sqlite3_mem_methods shim = real;
    shim.xMalloc = ShimMalloc;
    shim.xRealloc = ShimRealloc;
    // Connections made from now on have no lookaside: its slots would
    // serve a statement's small allocations from memory the connection
    // holds already, where no failure can reach them.
    if (sqlite3_config(SQLITE_CONFIG_MALLOC, &shim) != SQLITE_OK ||
        sqlite3_config(SQLITE_CONFIG_LOOKASIDE, 0, 0) != SQLITE_OK) {
      throw std::logic_error("SQLite started before its allocator could be wrapped");
    }
    static FaultyMalloc instance;
    return instance;
  }();
  return installed;
}

void FaultyMalloc::FailCall(uint64_t n, bool persistent) { plan.Arm(n, persistent); }

void FaultyMalloc::Disarm() { plan.Disarm(); }

bool FaultyMalloc::injected() const { return plan.injected(); }

}  // namespace quillark::testing
