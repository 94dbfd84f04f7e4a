// quillark-dat: looks into, checks and builds the release data files that
// Quillark Update loads.
//
//   quillark-dat dump [--format table|csv|json] [--keys N] FILE
//   quillark-dat check [--keys N] FILE
//   quillark-dat pack [--keys N] IN.json OUT.dat
//
// Exit status: 0 on success; 1 when a file cannot be read, written or
// packed, or `check` finds a file the updater would not load completely;
// 2 for a usage error. Every error is one line on standard error.
#include <CLI/CLI.hpp>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "shell/error.h"
#include "shell/file_system.h"
#include "tools/quillark_dat/cell_text.h"
#include "tools/quillark_dat/data_file_scan.h"
#include "tools/quillark_dat/document.h"
#include "tools/quillark_dat/dump.h"
#include "tools/quillark_dat/pack.h"

namespace quillark::dat {
namespace {

constexpr int kFailed = 1;
constexpr int kUsage = 2;

// The key count of the command line, else of the file's name.
int KeysFor(const std::string& path, int keys_option) {
  if (keys_option > 0) return keys_option;
  if (const std::optional<int> keys = KeyCountFromName(path)) return *keys;
  throw Error(error_number::kBadFileFormat,
              "cannot tell from the name \"" + path +
                  "\" how many key values a row holds (it names none of Goal, Series, Spell, "
                  "Creature and Card): give --keys N");
}

std::string ReadWholeFile(const std::string& path) {
  const std::unique_ptr<FileSystem> files = NewPosixFileSystem();
  const std::unique_ptr<SequentialFile> file = files->OpenSequential(path);
  std::string bytes;
  char buffer[64 * 1024];
  while (const size_t n = file->Read(buffer, sizeof buffer)) bytes.append(buffer, n);
  return bytes;
}

std::string ColumnList(const DataFileScan& scan) {
  std::string list;
  for (size_t i = 0; i < scan.columns.size(); ++i) {
    list += (i == 0 ? "" : ", ") + DisplayCell(scan.columns[i]);
  }
  return list;
}

int Dump(const std::string& path, const std::string& format, int keys_option) {
  const DataFileScan scan = ScanDataFile(path, KeysFor(path, keys_option), true);
  if (format == "csv") {
    std::cout << CsvText(scan);
  } else if (format == "json") {
    std::cout << JsonText(scan);
  } else {
    std::cout << TableText(path, scan);
  }
  std::cout.flush();
  if (scan.ending == Ending::kComplete) return 0;
  std::cerr << "quillark-dat: " << path << ": " << Problem(scan).value_or("") << "\n";
  return kFailed;
}

int Check(const std::string& path, int keys_option) {
  const DataFileScan scan = ScanDataFile(path, KeysFor(path, keys_option), false);
  std::cout << "columns: " << scan.columns.size();
  if (!scan.columns.empty()) std::cout << " (" << ColumnList(scan) << ")";
  std::cout << "\nkey values per row: " << scan.key_count << "\nwhole rows: " << scan.row_count
            << "\n";
  if (const std::optional<std::string> problem = Problem(scan)) {
    std::cout.flush();
    std::cerr << "quillark-dat: " << path << ": " << *problem << "\n";
    return kFailed;
  }
  std::cout << path << ": complete: the updater loads "
            << (scan.row_count == 1 ? std::string("its one row")
                                    : "all " + std::to_string(scan.row_count) + " rows")
            << " and deletes the file\n";
  return 0;
}

int Pack(const std::string& in, const std::string& out, int keys_option) {
  const std::optional<int> keys = keys_option > 0 ? std::optional<int>(keys_option) : std::nullopt;
  Document document;
  try {
    document = ParseDocument(ReadWholeFile(in), keys, KeyCountFromName(out));
  } catch (const Error& e) {
    if (e.number() != error_number::kBadFileFormat) throw;
    throw Error(e.number(), in + ": " + e.description() + "; " + out + " is not written");
  }
  const std::string bytes = PackDocument(document);
  WriteFileWhole(out, bytes);
  std::cout << out << ": " << document.columns.size()
            << (document.columns.size() == 1 ? " column, " : " columns, ") << document.rows.size()
            << (document.rows.size() == 1 ? " row, " : " rows, ") << bytes.size() << " bytes\n";
  return 0;
}

int Main(int argc, char** argv) {
  CLI::App app{
      "Looks into, checks and builds the release data files (FDGoal.dat, FDSeries.dat, "
      "FDSpell.dat, FDCreature.dat, FDCard.dat) that Quillark Update loads.",
      "quillark-dat"};
  app.require_subcommand(1);
  app.footer(
      "A row holds its key values, then one value for each column past them. The number of key "
      "values comes from --keys, else from the table in the file's name: 2 for ...Card.dat, 1 "
      "for the other four.");

  std::string file;
  std::string format = "table";
  int keys = 0;
  const auto add_keys = [&keys](CLI::App* command) {
    command->add_option("--keys", keys, "Key values per row (default: from the file name)")
        ->check(CLI::Range(1, 32767));
  };

  CLI::App* dump = app.add_subcommand(
      "dump",
      "Shows the column identifiers and every row, with each cell's kind where it is not "
      "obvious.");
  dump->add_option("FILE", file, "The data file")->required();
  dump->add_option("--format", format, "table (default), csv, or json (what pack reads)")
      ->check(CLI::IsMember({"table", "csv", "json"}));
  add_keys(dump);

  CLI::App* check = app.add_subcommand(
      "check",
      "Reads the whole file as the updater does and tells what the updater will do with "
      "it; exit status 0 only when it loads completely.");
  check->add_option("FILE", file, "The data file")->required();
  add_keys(check);

  std::string in;
  std::string out;
  CLI::App* pack = app.add_subcommand(
      "pack",
      "Builds a data file from a JSON document; nothing is written unless all of it packs.");
  pack->add_option("IN", in, "The JSON document")->required();
  pack->add_option("OUT", out, "The data file to write")->required();
  add_keys(pack);

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int status = app.exit(e);
    return status == 0 ? 0 : kUsage;
  }

  try {
    if (dump->parsed()) return Dump(file, format, keys);
    if (check->parsed()) return Check(file, keys);
    return Pack(in, out, keys);
  } catch (const Error& e) {
    std::cerr << "quillark-dat: " << e.description() << "\n";
    return kFailed;
  }
}

}  // namespace
}  // namespace quillark::dat

int main(int argc, char** argv) { return quillark::dat::Main(argc, argv); }
