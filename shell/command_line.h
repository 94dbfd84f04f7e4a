// The program's command line as the platform gives it.
#pragma once

#include <string>
#include <vector>

namespace quillark {

// The arguments the program was started with, its own name first, each as
// UTF-8 text. On POSIX they are `argv` as given (the bytes a file name
// has). On Windows they are read wide from the system (GetCommandLineW,
// split as CommandLineToArgvW splits it) and `argc` and `argv` are not
// used: the narrow ones hold only what the ANSI code page can, and a
// folder named in any other script would not be reached. Throws
// std::bad_alloc when the system has no memory to split the line.
std::vector<std::string> CommandLineArguments(int argc, char** argv);

}  // namespace quillark
