// The help texts of quillark-dat: the tool's and each command's, as
// `--help` prints them, with the release's own names filled in.
#pragma once

#include <span>
#include <string>

namespace quillark::dat {

struct CommandHelp {
  const char* name;
  const char* text;  // wrapped at 80 columns; "{files}" and "{tables}" stand for the release's
};

// The tool's commands in the order the tool's help lists them.
std::span<const CommandHelp> Commands();

// The tool's own help text, with the release's names in.
std::string ToolHelp();

// `command`'s help text, with the release's names in; empty for a word that
// is no command.
std::string HelpOf(const std::string& command);

}  // namespace quillark::dat
