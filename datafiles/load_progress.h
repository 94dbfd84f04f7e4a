// `LoadProgress`: when and how often a table's load shows its progress.
//
// A load shows how far it has got on the desktop at the desktop's pace
// (`ProgressPace`: after a second, then ten times a second); a shorter load
// never shows anything. The clock is read only every 1024 rows, so the load
// pays a counter per row and nothing it could measure.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "shell/desktop.h"

namespace quillark {

class LoadProgress {
 public:
  // Starts the clock of the load of `table` from a file of `file_size`
  // bytes (0: not known; the fraction then stays 0).
  LoadProgress(Desktop& desktop, std::string table, uint64_t file_size);
  // Takes the progress away if it was shown.
  ~LoadProgress();
  LoadProgress(const LoadProgress&) = delete;
  LoadProgress& operator=(const LoadProgress&) = delete;

  // Counts a stored row; `offset` is how far the file has been read.
  void RowStored(uint64_t offset) {
    if ((++rows_ & (kRowsPerLook - 1)) == 0) Look(offset);
  }

 private:
  static constexpr int64_t kRowsPerLook = 1024;
  void Look(uint64_t offset);

  Desktop& desktop_;
  const std::string table_;
  const uint64_t file_size_;
  int64_t rows_ = 0;
  const std::chrono::milliseconds refresh_;
  std::chrono::steady_clock::time_point next_;  // when to show it next
  bool shown_ = false;
};

}  // namespace quillark
