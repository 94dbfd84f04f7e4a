// The names of the temporary files and folders the tool makes on Windows,
// which has no mkstemp or mkdtemp: a random tail, tried until no entry has
// the name. Built for Windows only.
#pragma once

#include <random>
#include <string>

namespace quillark::dat {

// `n` random lower-case letters and digits, as mkstemp's "XXXXXX" becomes.
inline std::string RandomLetters(int n) {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  static std::mt19937 random{std::random_device{}()};
  std::uniform_int_distribution<size_t> letter(0, sizeof kLetters - 2);
  std::string letters;
  for (int i = 0; i < n; ++i) letters += kLetters[letter(random)];
  return letters;
}

// How many names are tried before the making gives up.
inline constexpr int kNameAttempts = 100;

}  // namespace quillark::dat
