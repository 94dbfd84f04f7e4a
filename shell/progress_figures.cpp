/*
 * Formats a fraction and a row count as one line, such as "50% (1,234 rows)".
 */
#include <algorithm>
#include <string>

#include "shell/desktop.h"

namespace quillark {

std::string ProgressFigures(double fraction, int64_t rows) {
  // Truncates rather than rounds, so 0.999 still shows 99%.
  const int percent = static_cast<int>(std::clamp(fraction, 0.0, 1.0) * 100);
  const std::string digits = std::to_string(rows < 0 ? 0 : rows);
  std::string grouped;
  for (size_t i = 0; i < digits.size(); ++i) {
    // For 1234, i = 1 leaves three digits, so a comma precedes the 2.
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  return std::to_string(percent) + "% (" + grouped + (rows == 1 ? " row)" : " rows)");
}

}  // namespace quillark
