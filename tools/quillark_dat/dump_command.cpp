// quillark-dat dump: what data files hold, as a table, CSV or JSON.
#include <iostream>
#include <memory>
#include <optional>

#include "tools/quillark_dat/commands.h"
#include "tools/quillark_dat/data_file_scan.h"
#include "tools/quillark_dat/dump.h"

namespace quillark::dat {
namespace {

int Dump(FileSystem& files, const std::string& path, const std::string& format, int keys_option) {
  const int keys = KeysFor(path, keys_option);
  const std::unique_ptr<DumpWriter> writer = format == "csv"    ? NewCsvWriter(std::cout)
                                             : format == "json" ? NewJsonWriter(std::cout)
                                                                : NewTableWriter(std::cout);
  const DataFileScan scan = ScanDataFile(files, path, keys, writer.get());
  writer->Finish();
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
            return EachFile(options->paths, [&](const std::string& path) {
              return Dump(files, path, options->format, options->keys);
            });
          }};
}

}  // namespace quillark::dat
