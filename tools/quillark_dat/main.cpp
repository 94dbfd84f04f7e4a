// quillark-dat: looks into, checks and builds the release data files that
// Quillark Update loads, cuts them from a master database, and tells what a
// release would do to a collection. Each command's help (help.cpp) says
// what it does; docs/release-tool.md has examples.
//
// Exit status: 0 on success; 1 when a file or database cannot be read,
// written, packed or exported, or `check` finds a file the updater would not
// load completely; `preview` exits with the status the updater would have
// (0, 1 or 4); 2 for a usage error; 128 + the signal when `cut` or
// `preview` gives way to SIGINT, SIGTERM or SIGHUP. Every error is one line on standard
// error after "quillark-dat: ". Summaries go to standard error too, which
// keeps standard output for the data.
#include <signal.h>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#endif

#include <CLI/CLI.hpp>
#include <algorithm>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "shell/command_line.h"
#include "shell/file_system.h"
#include "tools/quillark_dat/command_line.h"
#include "tools/quillark_dat/commands.h"
#include "tools/quillark_dat/help.h"
#include "tools/quillark_dat/interruptions.h"
#include "tools/quillark_dat/standard_streams.h"

#ifndef QUILLARK_VERSION
// Stands in when the build defines no version, so that --version still has something to print.
#define QUILLARK_VERSION "unknown"
#endif

namespace quillark::dat {
namespace {

// Prints the tool's own help text in place of CLI11's.
class ToolHelpFormatter : public CLI::FormatterBase {
 public:
  std::string make_help(const CLI::App*, std::string, CLI::AppFormatMode) const override {
    return ToolHelp();
  }
};

// The command the command line names: its first word that is not an
// option.
std::optional<std::string> CommandWord(int argc, char** argv) {
  // Options are skipped by their leading dash alone, with no knowledge of which ones take a value:
  // "--format json dump" gives "json". A lone "-" is skipped as well, while an empty argument
  // counts as a word.
  for (int i = 1; i < argc; ++i) {
    if (argv[i][0] != '-') return argv[i];
  }
  return std::nullopt;
}

bool IsCommand(const std::string& word) {
  const auto commands = Commands();
  return std::any_of(commands.begin(), commands.end(),
                     [&](const CommandHelp& c) { return word == c.name; });
}

// Points to the help of the command when it is a known one, else to the general help. It returns
// the usage status, so a caller can report and leave in one statement.
int UsageFailure(const std::string& what, const std::optional<std::string>& command) {
  const std::string help = command && IsCommand(*command) ? "quillark-dat " + *command + " --help"
                                                          : "quillark-dat --help";
  std::cerr << kPrefix << what << "; try '" << help << "'\n";
  return kUsage;
}

int Main(int argc, char** argv) {
#ifdef _WIN32
  // The bytes written are the data's own, as on Linux: no "\r" put before
  // each "\n"; and the console shows the UTF-8 texts as they are.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  ::SetConsoleOutputCP(CP_UTF8);
#else
  // A reader that goes away (`| head`) ends the command quietly, as it
  // ends any other filter.
  ::signal(SIGPIPE, SIG_DFL);
#endif
  std::ios::sync_with_stdio(false);
  CLI::App app{"", "quillark-dat"};
  app.formatter(std::make_shared<ToolHelpFormatter>());
  app.require_subcommand(1);
  // A path such as /tmp/fd (under Wine, or from a POSIX shell on Windows)
  // is a path on every platform, never an option: options are "-" and "--".
  app.allow_windows_style_options(false);
  app.set_version_flag("--version", std::string("quillark-dat ") + QUILLARK_VERSION);

  const std::unique_ptr<FileSystem> real = NewDefaultFileSystem();
  ReadableFiles files(*real);
  const std::vector<Command> commands = {
      AddDumpCommand(app, files), AddCheckCommand(app, files), AddPackCommand(app, files),
      AddExportCommand(app),      AddCutCommand(app, files),   AddPreviewCommand(app),
  };

  const std::optional<std::string> word = CommandWord(argc, argv);
  if (word && !IsCommand(*word)) {
    return UsageFailure("unknown command '" + *word +
                            "': the commands are dump, check, pack, export, cut and preview",
                        std::nullopt);
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // --help and --version are "errors" of status 0 that print their text.
    if (e.get_exit_code() == 0) return app.exit(e);
    return UsageFailure(e.what(), word);
  }

  int status = 0;
  try {
    for (const Command& command : commands) {
      if (command.app->parsed()) status = command.run();
    }
    FinishStandardOutput();
  } catch (const UsageError& e) {
    return UsageFailure(e.what(), word);
  } catch (const Error& e) {
    std::cout.flush();
    std::cerr << kPrefix << e.description() << "\n";
    return IsInterrupted(e) ? InterruptedExitStatus() : kFailed;
  }
  return status;
}

}  // namespace
}  // namespace quillark::dat

int main(int argc, char** argv) {
  // The arguments as UTF-8, on Windows read wide from the system.
  std::vector<std::string> arguments = quillark::CommandLineArguments(argc, argv);
  std::vector<char*> pointers;
  for (std::string& argument : arguments) pointers.push_back(argument.data());
  pointers.push_back(nullptr);
  return quillark::dat::Main(static_cast<int>(arguments.size()), pointers.data());
}
