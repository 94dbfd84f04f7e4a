// quillark-dat check: what the updater will do with data files.
#include <iostream>
#include <memory>
#include <optional>

#include "datafiles/table_loader.h"
#include "tools/quillark_dat/cell_text.h"
#include "tools/quillark_dat/collectors_fields.h"
#include "tools/quillark_dat/commands.h"
#include "tools/quillark_dat/data_file_scan.h"
#include "tools/quillark_dat/path_separators.h"

namespace quillark::dat {
namespace {

std::string ColumnList(const DataFileScan& scan) {
  std::string list;
  for (size_t i = 0; i < scan.columns.size(); ++i) {
    list += (i == 0 ? "" : ", ") + DisplayCell(scan.columns[i]);
  }
  return list;
}

int Check(FileSystem& files, const std::string& path, int keys_option,
          bool with_collectors_fields) {
  const DataFileScan scan = ScanDataFile(files, path, KeysFor(path, keys_option));
  std::cout << "columns: " << scan.columns.size();
  if (!scan.columns.empty()) std::cout << " (" << ColumnList(scan) << ")";
  std::cout << "\nkey values per row: " << scan.key_count << "\nwhole rows: " << scan.row_count
            << "\n";
  if (const std::optional<std::string> problem = Problem(scan)) {
    std::cout.flush();
    std::cerr << kPrefix << Shown(path) << ": " << *problem << "\n";
    return kFailed;
  }
  // The table is the one the file's name names; a file without one
  // (standard input, a pipe) may become any table's file with its key count.
  const std::optional<DataFileOf> table =
      TableOfDataFile(path.substr(path.find_last_of(kSeparators) + 1));
  if (!with_collectors_fields) {
    if (const std::optional<std::string> refusal =
            table ? CollectorsFieldsRefusal(*table->kind, scan.columns, kWithCollectorsFields)
                  : UnnamedCollectorsFieldsRefusal(scan.key_count, scan.columns,
                                                   kWithCollectorsFields)) {
      std::cout.flush();
      std::cerr << kPrefix << Shown(path) << ": " << *refusal << "\n";
      return kFailed;
    }
  }
  std::cout << Shown(path) << ": complete: the updater loads "
            << (scan.row_count == 1 ? std::string("its one row")
                                    : "all " + std::to_string(scan.row_count) + " rows")
            << " and deletes the file\n";
  return 0;
}

struct CheckOptions {
  std::vector<std::string> paths;
  int keys = 0;
  bool with_collectors_fields = false;
};

}  // namespace

Command AddCheckCommand(CLI::App& app, FileSystem& files) {
  CLI::App* command = AddCommand(app, "check");
  const auto options = std::make_shared<CheckOptions>();
  command->add_option("FILE", options->paths)->required();
  AddKeysOption(*command, options->keys);
  command->add_flag(kWithCollectorsFields, options->with_collectors_fields);
  return {command, [options, &files] {
            return EachFile(options->paths, [&](const std::string& path) {
              return Check(files, path, options->keys, options->with_collectors_fields);
            });
          }};
}

}  // namespace quillark::dat
