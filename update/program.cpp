/*
 * Takes the process from its command line to its exit status. `ParseArguments` either ends the
 * process with a status or fills `Options`; `RunProgram` then settles the folder, from `-C` or
 * from the chooser, and wraps the platform's file system when there is one. The resulting desktop
 * and file system form the `Shell` that `RunToExitStatus` runs the update on. Usage errors go to
 * stderr before any desktop is created.
 */
#include "update/program.h"

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "shell/shell.h"
#include "update/interruption.h"
#include "update/outcome.h"
#include "update/quillark_folder.h"
#include "update/release.h"
#include "update/run_update.h"

namespace quillark {
namespace {

// The usage text, naming the release this build carries.
std::string Usage() {
  return std::string(
      "Usage: quillark-update [-C DIR | --choose-folder]\n"
      "       quillark-update --help | --version\n"
      "\n"
      "Loads the " +
      std::string(ThisRelease().name) + " release into the Quillark database (" +
      kDatabaseNames[0] + ", or\n" + kDatabaseNames[1] +
      ") of the Quillark folder, from the release files there. It\n"
      "asks before it changes anything.\n"
      "\n"
      "The Quillark folder is the folder of this program, unless one of these\n"
      "names another:\n"
      "  -C DIR, --folder DIR  DIR is the Quillark folder. Use it when the updater\n"
      "                        is installed elsewhere (in bin/, say) or was run\n"
      "                        from outside the Quillark folder.\n"
      "  --choose-folder       on a desktop, ask for the Quillark folder in a\n"
      "                        folder chooser first (the menu entry does this);\n"
      "                        Cancel there touches nothing.\n"
      "\n"
      "Exit status: 0 the release was loaded; 1 an unexpected error ended the run;\n"
      "2 a usage error; 3 the question (or the folder chooser) was not answered\n"
      "with OK; 4 the update stopped early, changing nothing (another updater runs\n"
      "in the folder, the database could not be opened, the database needs a newer\n"
      "Quillark, or a release file is missing or holds no record).\n");
}

constexpr const char* kChooserTitle = "Choose the Quillark folder";

// What the command line asked for.
struct Options {
  std::optional<std::string> folder;  // -C DIR, as given
  bool choose_folder = false;
};

// Reads the command line into `options`. Returns the exit status when the
// process ends here (--help, --version, a usage error), nothing when the
// update is to run.
std::optional<int> ParseArguments(const std::vector<std::string>& arguments, Options& options) {
  // Prints the reason and the usage text to stderr and yields 2, so a caller can return its result
  // directly as the final status.
  const auto refuse = [](const std::string& reason) {
    std::fprintf(stderr, "quillark-update: %s\n\n%s", reason.c_str(), Usage().c_str());
    return 2;
  };
  const size_t count = arguments.size();
  // `--version` and `--help` count only as the sole argument; next to another one they reach the
  // loop below and are refused as unexpected.
  if (count == 2 && arguments[1] == "--version") {
    std::printf("%s %s\n", kWindowTitle, QUILLARK_VERSION);
    return 0;
  }
  if (count == 2 && (arguments[1] == "--help" || arguments[1] == "-h")) {
    std::fputs(Usage().c_str(), stdout);
    return 0;
  }
  for (size_t i = 1; i < count; ++i) {
    const std::string& argument = arguments[i];
    std::optional<std::string> folder;
    if (argument == "-C" || argument == "--folder") {
      if (i + 1 == count) return refuse("'" + argument + "' needs a folder");
      // The increment consumes the folder, so the loop does not read it as an option: `-C
      // --choose-folder` names a folder called `--choose-folder`.
      folder = arguments[++i];
    } else if (argument.rfind("--folder=", 0) == 0) {
      folder = argument.substr(std::string("--folder=").size());
    } else if (argument.rfind("-C", 0) == 0) {
      // A bare `-C` was taken above, so at least one character follows here: `-C/tmp` gives
      // `/tmp`.
      folder = argument.substr(2);
    } else if (argument == "--choose-folder") {
      if (options.choose_folder) return refuse("'--choose-folder' is given twice");
      options.choose_folder = true;
      continue;
    } else {
      return refuse("unexpected argument '" + argument + "'");
    }
    // The spellings of the folder option meet here, so mixing them, as in `-C a --folder=b`, is
    // refused as well. An empty name still counts as given.
    if (options.folder) return refuse("the folder is named twice");
    options.folder = folder;
  }
  // Checked after the loop, so the two options clash in either order.
  if (options.folder && options.choose_folder) {
    return refuse("'-C' names the folder, '--choose-folder' asks for it: give one of them");
  }
  return std::nullopt;
}

}  // namespace

int RunProgram(const std::vector<std::string>& arguments) {
  Options options;
  if (const std::optional<int> status = ParseArguments(arguments, options)) return *status;
  std::optional<std::string> folder;
  if (options.folder) {
    folder = FolderPath(*options.folder);
    if (!folder) {
      std::fprintf(stderr, "quillark-update: '%s' is not a folder\n\n%s", options.folder->c_str(),
                   Usage().c_str());
      return 2;
    }
  }

  std::unique_ptr<Desktop> desktop = NewDefaultDesktop();
  std::unique_ptr<FileSystem> platform = NewDefaultFileSystem();
  if (options.choose_folder) {
    // The chooser gets the folder test as a callback, which returns nothing for an acceptable
    // candidate and otherwise the reason to refuse it.
    const std::optional<std::string> chosen =
        desktop->ChooseFolder(kChooserTitle, [&platform](const std::string& candidate) {
          return WhyNotAQuillarkFolder(*platform, candidate);
        });
    if (!chosen) return ExitStatus(RunOutcome::kCancelled);
    folder = FolderPath(*chosen);
    // A chosen folder that `FolderPath` cannot turn into a path ends like Cancel, with status 3,
    // not as the usage error that `-C` gives.
    if (!folder) return ExitStatus(RunOutcome::kCancelled);
  }
  // Declared at function level because `files` and `shell` refer to it until the run returns. It
  // stays empty when no folder was named, and the run then uses the platform's file system
  // directly.
  std::optional<ChosenFolderFileSystem> chosen_files;
  if (folder) chosen_files.emplace(*platform, *folder);
  FileSystem& files = chosen_files ? static_cast<FileSystem&>(*chosen_files) : *platform;
  Shell shell{*desktop, files};
  // Needs a name: an unnamed temporary would be destroyed before the run starts.
  const SignalWatch signals;
  return RunToExitStatus(shell);
}

}  // namespace quillark
