// What every command of quillark-dat shares on the command line: its exit
// statuses, the form of its errors, the names it shows for "-", and how a
// command joins the tool.
//
// Exit status: 0 on success; 1 (`kFailed`) when a file or database cannot be
// read, written, packed or exported, or a check finds fault; 2 (`kUsage`)
// for a usage error. Every error is one line on standard error after
// `kPrefix`.
#pragma once

#include <CLI/CLI.hpp>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillark::dat {

constexpr int kFailed = 1;
constexpr int kUsage = 2;
constexpr const char* kPrefix = "quillark-dat: ";

// A command line the tool cannot act on; exits with the usage status.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One command of the tool: its sub-command of the command line, with its
// options bound, and what runs when the command line names it. `run`
// returns the exit status, or throws `UsageError` or `Error`.
struct Command {
  CLI::App* app;
  std::function<int()> run;
};

// Adds the sub-command `name` to `app`, with its own help text (help.h) in
// place of CLI11's.
CLI::App* AddCommand(CLI::App& app, const char* name);

// Adds the `--keys N` option of the commands that read data files.
void AddKeysOption(CLI::App& command, int& keys);

// The key count of the command line (when above 0), else of the file's
// name; throws `UsageError` when neither tells.
int KeysFor(const std::string& path, int keys_option);

// The names of `path` in messages, read from and written to.
std::string Shown(const std::string& path);
std::string ShownOutput(const std::string& path);

// Runs `command` on each file in turn, one report each; an `Error` is
// reported and counts as `kFailed`. The worst status.
int EachFile(const std::vector<std::string>& paths,
             const std::function<int(const std::string&)>& command);

// `names` (split at commas), each without the blanks around it.
std::vector<std::string> TrimmedNames(const std::vector<std::string>& names);

}  // namespace quillark::dat
