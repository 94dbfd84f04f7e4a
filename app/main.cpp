// quillark-update: loads the Fifth Dawn release into the Quillark database
// that lies beside it.
#include "update/program.h"

int main(int argc, char** argv) { return quillark::RunProgram(argc, argv); }
