// Counts in the tool's messages: "1 row", "2 rows".
#pragma once

#include <cstdint>
#include <string>

namespace quillark::dat {

inline std::string Plural(uint64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace quillark::dat
