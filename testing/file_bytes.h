// A whole file's bytes, for every test helper that reads one back.
// Header-only, so that the release generator, which does not link the
// tests' library, reads files the same way.
#pragma once

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace quillark::testing {

// The bytes of the file at `path`, as they are. Throws std::runtime_error
// when it cannot be opened or read.
inline std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream all;
  all << in.rdbuf();
  if (in.bad()) throw std::runtime_error("cannot read " + path);
  return all.str();
}

}  // namespace quillark::testing
