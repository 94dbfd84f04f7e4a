// The commands of quillark-dat, each added to the command line with its
// options (one file each: dump_command.cpp, ...). Each command's help
// (help.cpp) says what it does. `files` is where the commands that take
// them read their inputs (`ReadableFiles`); it outlives the run.
#pragma once

#include <CLI/CLI.hpp>
#include <string>

#include "shell/file_system.h"
#include "tools/quillark_dat/command_line.h"
#include "tools/quillark_dat/export.h"

namespace quillark::dat {

Command AddDumpCommand(CLI::App& app, FileSystem& files);
Command AddCheckCommand(CLI::App& app, FileSystem& files);
Command AddPackCommand(CLI::App& app, FileSystem& files);
Command AddExportCommand(CLI::App& app);
Command AddCutCommand(CLI::App& app, FileSystem& files);
Command AddPreviewCommand(CLI::App& app);

// The line `export` and `cut` write for each file: "NAME: TABLE, N columns,
// N rows, N bytes".
std::string ExportSummary(const std::string& name, const ExportedFile& file);

}  // namespace quillark::dat
