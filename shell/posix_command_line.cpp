/*
 * Copies all argc arguments, argv[0] included, into strings without re-encoding.
 */
#include "shell/command_line.h"

namespace quillark {

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

}  // namespace quillark
