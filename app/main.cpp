// quillark-update: loads the Fifth Dawn release into the Quillark database
// that lies beside it.
#include "shell/command_line.h"
#include "update/program.h"

int main(int argc, char** argv) {
  return quillark::RunProgram(quillark::CommandLineArguments(argc, argv));
}
