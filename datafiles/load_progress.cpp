/*
 * Shows a table load's progress once a due time has passed, and takes it away on destruction if it
 * was shown.
 */
#include "datafiles/load_progress.h"

#include <utility>

namespace quillark {
namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

LoadProgress::LoadProgress(Desktop& desktop, std::string table, uint64_t file_size)
    : desktop_(desktop),
      table_(std::move(table)),
      file_size_(file_size),
      refresh_(desktop.Pace().refresh),
      next_(Clock::now() + desktop.Pace().quiet_start) {}

LoadProgress::~LoadProgress() {
  if (shown_) desktop_.EndProgress();
}

void LoadProgress::Look(uint64_t offset) {
  const Clock::time_point now = Clock::now();
  if (now < next_) return;
  // Counted from now rather than from the missed due time, so a slow stretch brings no burst of
  // catch-up updates.
  next_ = now + refresh_;
  // Passes 1 if the file grew after its size was taken.
  const double fraction =
      file_size_ == 0 ? 0.0 : static_cast<double>(offset) / static_cast<double>(file_size_);
  desktop_.ShowProgress(table_, fraction, rows_);
  shown_ = true;
}

}  // namespace quillark
