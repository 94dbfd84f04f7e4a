// Which call of a run is made to fail: the Nth call counted, alone or with
// every later one. The failing file system and the failing SQLite VFS each
// keep one such plan, over every kind of call they are armed to fail; a
// sweep of other kinds, or of another error, arms the plan anew.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quillark::testing {

class FaultPlan {
 public:
  // Restarts the count and arms call `n` (1 is the next call; 0 arms none)
  // to fail; when `persistent`, every later call fails too.
  void Arm(uint64_t n, bool persistent) {
    calls_ = 0;
    fail_at_ = n;
    persistent_ = persistent;
    failed_.reset();
  }

  // Lets every call through from now on, counting on; the record of a
  // failure stays readable.
  void Disarm() { fail_at_ = 0; }

  // Counts one call; true when it is to fail. The first failing call is
  // recorded under the name `describe()` gives, built only then.
  template <typename Describe>
  bool Fails(Describe&& describe) {
    ++calls_;
    if (fail_at_ == 0) return false;
    if (calls_ != fail_at_ && !(persistent_ && calls_ > fail_at_)) return false;
    if (!failed_) failed_ = describe();
    return true;
  }

  // Calls counted since the last `Arm`.
  uint64_t calls() const { return calls_; }
  // Whether a call has failed since the last `Arm`, and which first.
  bool injected() const { return failed_.has_value(); }
  const std::string& failed_call() const {
    static const std::string kNone = "(none)";
    return failed_ ? *failed_ : kNone;
  }

 private:
  uint64_t calls_ = 0;
  uint64_t fail_at_ = 0;
  bool persistent_ = false;
  std::optional<std::string> failed_;
};

}  // namespace quillark::testing
