#include "update/program.h"

#include <cstdio>
#include <new>
#include <string>

#include "shell/error.h"
#include "shell/shell.h"
#include "update/run_update.h"

namespace quillark {
namespace {

constexpr const char* kUsage =
    "Usage: quillark-update [--help | --version]\n"
    "\n"
    "Loads the Fifth Dawn release into the Quillark database (Quillark.mdb, or\n"
    "Quillark.mde) that lies in the same folder as this program, from the\n"
    "release files beside it. Run it from the Quillark folder; it takes no\n"
    "other arguments and asks before it changes anything.\n"
    "\n"
    "Exit status: 0 the release was loaded; 1 an unexpected error ended the run;\n"
    "2 a usage error; 3 the question was not answered with OK; 4 the update\n"
    "stopped early (the database could not be opened, the database needs a\n"
    "newer Quillark, or a release file is missing).\n";

// The exit status of a run that ended with `outcome`.
int ExitStatus(RunOutcome outcome) {
  switch (outcome) {
    case RunOutcome::kLoaded:
      return 0;
    case RunOutcome::kCancelled:
      return 3;
    case RunOutcome::kStopped:
      return 4;
  }
  return 1;
}

// The single report of an error that no statement handles: its number and
// whose number it is ("Unexpected error 5 (SQLite):"), for the numbers of
// SQLite, the file system and the updater overlap. The process then ends
// without closing anything.
int ReportUnhandled(Desktop& desktop, ErrorSource source, int number,
                    const std::string& description) {
  desktop.ShowMessage("Unexpected error " + std::to_string(number) + " (" + SourceName(source) +
                          "):\r\n" + description,
                      "Quillark Update", Buttons::kOk);
  return 1;
}

}  // namespace

int RunProgram(int argc, char** argv) {
  if (argc > 1) {
    const std::string argument = argv[1];
    if (argc == 2 && argument == "--version") {
      std::printf("Quillark Update %s\n", QUILLARK_VERSION);
      return 0;
    }
    if (argc == 2 && (argument == "--help" || argument == "-h")) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    std::fprintf(stderr, "quillark-update: unexpected argument '%s'\n\n%s", argument.c_str(),
                 kUsage);
    return 2;
  }

  std::unique_ptr<Desktop> desktop = NewDefaultDesktop();
  std::unique_ptr<FileSystem> files = NewPosixFileSystem();
  Shell shell{*desktop, *files};
  try {
    return ExitStatus(RunUpdate(shell));
  } catch (const Error& error) {
    return ReportUnhandled(*desktop, error.source(), error.number(), error.description());
  } catch (const std::bad_alloc&) {
    return ReportUnhandled(*desktop, ErrorSource::kUpdater, error_number::kOutOfMemory,
                           "Out of memory");
  } catch (const std::exception& error) {
    return ReportUnhandled(*desktop, ErrorSource::kUpdater, error_number::kInternal, error.what());
  }
}

}  // namespace quillark
