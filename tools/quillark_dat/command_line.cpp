/*
 * Adds sub-commands with fixed help text to a CLI11 app and settles what a command needs before it
 * reads its files: the key values a row holds and the name a path goes by in messages. A usage
 * error is thrown for the caller to report, while EachFile reports an Error itself and turns it
 * into a status, so that one bad file does not stop the rest.
 */
#include "tools/quillark_dat/command_line.h"

#include <algorithm>
#include <iostream>
#include <memory>
#include <optional>

#include "base/error.h"
#include "datafiles/data_file_format.h"
#include "tools/quillark_dat/data_file_scan.h"
#include "tools/quillark_dat/help.h"
#include "tools/quillark_dat/release_tables.h"
#include "tools/quillark_dat/standard_streams.h"

namespace quillark::dat {
namespace {

// Prints a command's own help text in place of CLI11's.
class FixedHelp : public CLI::FormatterBase {
 public:
  explicit FixedHelp(std::string text) : text_(std::move(text)) {}
  std::string make_help(const CLI::App*, std::string, CLI::AppFormatMode) const override {
    return text_;
  }

 private:
  std::string text_;
};

}  // namespace

CLI::App* AddCommand(CLI::App& app, const char* name) {
  CLI::App* command = app.add_subcommand(name, "");
  command->formatter(std::make_shared<FixedHelp>(HelpOf(name)));
  return command;
}

void AddKeysOption(CLI::App& command, int& keys) {
  // The range starts at 1, so 0 cannot be typed and is left for KeysFor to read as not given.
  command.add_option("--keys", keys)
      ->check(CLI::Range(1, static_cast<int>(data_file_format::kMaxColumns)));
}

int KeysFor(const std::string& path, int keys_option) {
  // The option wins over the name, so a file named for a table can still be read with another key
  // count.
  if (keys_option > 0) return keys_option;
  if (const std::optional<int> keys = KeyCountFromName(path)) return *keys;
  if (path == kStandardStream) {
    throw UsageError(
        "standard input has no name to tell how many key values a row holds: give --keys N");
  }
  throw UsageError("cannot tell from the name \"" + path +
                   "\" how many key values a row holds (it names none of " + ReleaseTableList() +
                   "): give --keys N");
}

std::string Shown(const std::string& path) {
  return path == kStandardStream ? "standard input" : path;
}

std::string ShownOutput(const std::string& path) {
  return path == kStandardStream ? "standard output" : path;
}

int EachFile(const std::vector<std::string>& paths,
             const std::function<int(const std::string&)>& command) {
  int worst = 0;
  for (const std::string& path : paths) {
    int status;
    try {
      // Only Error is caught: a UsageError goes through to the caller and ends the loop.
      status = command(path);
    } catch (const Error& e) {
      // Flushed first, so that what the command has printed comes before its error where both
      // streams share a terminal.
      std::cout.flush();
      std::cerr << kPrefix << e.description() << "\n";
      status = kFailed;
    }
    worst = std::max(worst, status);
  }
  return worst;
}

std::vector<std::string> TrimmedNames(const std::vector<std::string>& names) {
  std::vector<std::string> out;
  for (const std::string& name : names) {
    const size_t first = name.find_first_not_of(" \t");
    const size_t last = name.find_last_not_of(" \t");
    // A name of blanks alone stays in the list as an empty string, so the count and order match
    // the input. For " a b " first is 1 and last is 3, which gives "a b".
    out.push_back(first == std::string::npos ? "" : name.substr(first, last - first + 1));
  }
  return out;
}

}  // namespace quillark::dat
