// quillark-dat dump: what data files hold, as a table, CSV or JSON.
#include <iostream>
#include <memory>
#include <optional>
#include <utility>

#include "tools/quillark_dat/commands.h"
#include "tools/quillark_dat/data_file_scan.h"
#include "tools/quillark_dat/dump.h"

namespace quillark::dat {
namespace {

// `first_of_several` is set when the file is one of several, true for the
// first: the table form then heads the file's table with its name.
int Dump(FileSystem& files, const std::string& path, const std::string& format, int keys_option,
         std::optional<bool> first_of_several) {
  const int keys = KeysFor(path, keys_option);
  if (first_of_several && format == "table") {
    std::cout << DumpHeading(Shown(path), *first_of_several);
  }
  const std::unique_ptr<DumpWriter> writer = format == "csv"    ? NewCsvWriter(std::cout)
                                             : format == "json" ? NewJsonWriter(std::cout)
                                                                : NewTableWriter(std::cout);
  const DataFileScan scan = ScanDataFile(files, path, keys, writer.get());
  writer->Finish();
  // What goes to standard error follows the file's rows, never amid them.
  std::cout.flush();
  if (format == "table") std::cerr << DumpSummary(Shown(path), scan) << "\n";
  if (scan.ending == Ending::kComplete) return 0;
  std::cerr << kPrefix << Shown(path) << ": " << Problem(scan).value_or("") << "\n";
  return kFailed;
}

struct DumpOptions {
  std::vector<std::string> paths;
  std::string format = "table";
  int keys = 0;
};

}  // namespace

Command AddDumpCommand(CLI::App& app, FileSystem& files) {
  CLI::App* command = AddCommand(app, "dump");
  const auto options = std::make_shared<DumpOptions>();
  command->add_option("FILE", options->paths)->required();
  command->add_option("--format", options->format)->check(CLI::IsMember({"table", "csv", "json"}));
  AddKeysOption(*command, options->keys);
  return {command, [options, &files] {
            const bool several = options->paths.size() > 1;
            bool first = true;
            return EachFile(options->paths, [&](const std::string& path) {
              const std::optional<bool> first_of_several =
                  several ? std::optional<bool>(std::exchange(first, false)) : std::nullopt;
              return Dump(files, path, options->format, options->keys, first_of_several);
            });
          }};
}

}  // namespace quillark::dat
