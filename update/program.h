// The process around the run: arguments, the choice of shell, the single
// unhandled-error report and the exit status.
#pragma once

#include <string>
#include <vector>

namespace quillark {

// Runs the updater as a process would, on `arguments` (the command line as
// UTF-8 texts, the program's name first: shell/command_line.h), and
// returns its exit status:
// 0 the release loaded, 1 an unhandled error, 2 a usage error,
// 3 the question was not answered with OK, 4 the run stopped early.
int RunProgram(const std::vector<std::string>& arguments);

}  // namespace quillark
