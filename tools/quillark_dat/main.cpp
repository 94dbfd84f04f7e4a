// quillark-dat: looks into, checks and builds the release data files that
// Quillark Update loads.
//
//   quillark-dat dump [--format table|csv|json] [--keys N] FILE
//   quillark-dat check [--keys N] FILE
//   quillark-dat pack [--keys N] IN.json OUT.dat
//   quillark-dat export --db MASTER --table T [--where SQL] [--columns A,B,...] OUT.dat
//   quillark-dat preview --db Quillark.mdb [--format text|json] FILE.dat...
//
// "-" names standard input for FILE and IN.json, standard output for
// OUT.dat. Exit status: 0 on success; 1 when a file or database cannot be
// read, written, packed or exported, when `check` finds a file the updater
// would not load completely, or when `preview` finds a load that would not
// complete; 2 for a usage error. Every error is one line on standard error,
// after "quillark-dat: ". The summaries of `dump`, `pack` and `export` go to
// standard error too, which keeps standard output for the data.
#include <CLI/CLI.hpp>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "base/error.h"
#include "datafiles/data_file_format.h"
#include "shell/file_system.h"
#include "tools/quillark_dat/cell_text.h"
#include "tools/quillark_dat/data_file_scan.h"
#include "tools/quillark_dat/document.h"
#include "tools/quillark_dat/dump.h"
#include "tools/quillark_dat/export.h"
#include "tools/quillark_dat/output_file.h"
#include "tools/quillark_dat/pack.h"
#include "tools/quillark_dat/preview.h"
#include "tools/quillark_dat/preview_report.h"
#include "tools/quillark_dat/standard_streams.h"

#ifndef QUILLARK_VERSION
#define QUILLARK_VERSION "unknown"
#endif

namespace quillark::dat {
namespace {

constexpr int kFailed = 1;
constexpr int kUsage = 2;
constexpr const char* kPrefix = "quillark-dat: ";
constexpr const char* kCommands[] = {"dump", "check", "pack", "export", "preview"};

// A command line the tool cannot act on; exits with the usage status.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The key count of the command line, else of the file's name.
int KeysFor(const std::string& path, int keys_option) {
  if (keys_option > 0) return keys_option;
  if (const std::optional<int> keys = KeyCountFromName(path)) return *keys;
  if (path == kStandardStream) {
    throw UsageError(
        "standard input has no name to tell how many key values a row holds: give "
        "--keys N");
  }
  throw UsageError("cannot tell from the name \"" + path +
                   "\" how many key values a row holds (it names none of Goal, Series, Spell, "
                   "Creature and Card): give --keys N");
}

std::string ColumnList(const DataFileScan& scan) {
  std::string list;
  for (size_t i = 0; i < scan.columns.size(); ++i) {
    list += (i == 0 ? "" : ", ") + DisplayCell(scan.columns[i]);
  }
  return list;
}

// The names of `path` in messages, read from and written to.
std::string Shown(const std::string& path) {
  return path == kStandardStream ? "standard input" : path;
}
std::string ShownOutput(const std::string& path) {
  return path == kStandardStream ? "standard output" : path;
}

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

int Check(FileSystem& files, const std::string& path, int keys_option) {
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
  std::cout << Shown(path) << ": complete: the updater loads "
            << (scan.row_count == 1 ? std::string("its one row")
                                    : "all " + std::to_string(scan.row_count) + " rows")
            << " and deletes the file\n";
  return 0;
}

int Pack(FileSystem& files, const std::string& in, const std::string& out, int keys_option) {
  const std::optional<int> keys = keys_option > 0 ? std::optional<int>(keys_option) : std::nullopt;
  const std::string out_name = ShownOutput(out);
  Document document;
  try {
    document = ParseDocument(ReadWholeFile(files, in), keys, KeyCountFromName(out));
  } catch (const UnknownKeyCount& e) {
    throw UsageError(Shown(in) + ": " + e.description() + "; " + out_name + " is not written");
  } catch (const Error& e) {
    if (!e.Is(ErrorSource::kUpdater, error_number::kBadFileFormat)) throw;
    throw e.WithContext(Shown(in) + ": ", "; " + out_name + " is not written");
  }
  const std::string bytes = PackDocument(document);
  WriteOutputFile(out, bytes);
  std::cerr << out_name << ": " << document.columns.size()
            << (document.columns.size() == 1 ? " column, " : " columns, ") << document.rows.size()
            << (document.rows.size() == 1 ? " row, " : " rows, ") << bytes.size() << " bytes\n";
  return 0;
}

int Export(const ExportRequest& request, const std::string& out) {
  const std::string out_name = ShownOutput(out);
  ExportedFile file;
  try {
    file = ExportTable(request);
  } catch (const Error& e) {
    throw e.WithContext("", "; " + out_name + " is not written");
  }
  WriteOutputFile(out, file.bytes);
  std::cerr << out_name << ": " << file.table << ", " << file.column_count
            << (file.column_count == 1 ? " column, " : " columns, ") << file.row_count
            << (file.row_count == 1 ? " row, " : " rows, ") << file.bytes.size() << " bytes\n";
  return 0;
}

// Exit status 0 only when every file would load completely, with no box
// shown and no error.
int Preview(const std::string& database, const std::vector<std::string>& files,
            const std::string& format) {
  std::vector<FilePreview> previews;
  bool clean = true;
  for (const std::string& file : files) {
    if (!TableFromName(file)) {
      throw UsageError("cannot tell from the name \"" + file +
                       "\" which table it loads (it names none of Goal, Series, Spell, Creature "
                       "and Card)");
    }
  }
  for (const std::string& file : files) {
    previews.push_back(PreviewFile(database, file));
    const FilePreview& p = previews.back();
    clean = clean && !p.problem && !p.error && p.messages.empty();
    if (format != "json") std::cout << PreviewText(p);
  }
  if (format == "json") std::cout << PreviewJson(previews);
  return clean ? 0 : kFailed;
}

// The first word that is not an option, when it names no command: CLI11
// would take it for a stray argument and complain of a missing command.
std::optional<std::string> UnknownCommand(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (argv[i][0] == '-') continue;
    for (const char* command : kCommands) {
      if (std::strcmp(argv[i], command) == 0) return std::nullopt;
    }
    return argv[i];
  }
  return std::nullopt;
}

int UsageFailure(const std::string& what) {
  std::cerr << kPrefix << what << " (see quillark-dat --help)\n";
  return kUsage;
}

int Main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  CLI::App app{
      "Looks into, checks and builds the release data files (FDGoal.dat, FDSeries.dat, "
      "FDSpell.dat, FDCreature.dat, FDCard.dat) that Quillark Update loads.",
      "quillark-dat"};
  app.require_subcommand(1);
  app.set_version_flag("--version", std::string("quillark-dat ") + QUILLARK_VERSION);
  app.footer(
      "A row holds its key values, then one value for each column past them. The number of key "
      "values comes from --keys, else from the table in the file's name: 2 for ...Card.dat, 1 "
      "for the other four. \"-\" is standard input for a file read, standard output for one "
      "written.");

  std::string file;
  std::string format = "table";
  int keys = 0;
  const auto add_keys = [&keys](CLI::App* command) {
    command->add_option("--keys", keys, "Key values per row (default: from the file name)")
        ->check(CLI::Range(1, static_cast<int>(data_file_format::kMaxColumns)));
  };

  CLI::App* dump = app.add_subcommand(
      "dump",
      "Shows the column identifiers and every row, with each cell's kind where it is not "
      "obvious; rows are shown as they are read.");
  dump->add_option("FILE", file, "The data file (- for standard input)")->required();
  dump->add_option("--format", format,
                   "table (default), csv (plain values), or json (what pack reads)")
      ->check(CLI::IsMember({"table", "csv", "json"}));
  add_keys(dump);

  CLI::App* check = app.add_subcommand(
      "check",
      "Reads the whole file as the updater does and tells what the updater will do with "
      "it; exit status 0 only when it loads completely.");
  check->add_option("FILE", file, "The data file (- for standard input)")->required();
  add_keys(check);

  std::string in;
  std::string out;
  CLI::App* pack = app.add_subcommand(
      "pack",
      "Builds a data file from a JSON document; nothing is written unless all of it packs.");
  pack->add_option("IN", in, "The JSON document (- for standard input)")->required();
  pack->add_option("OUT", out, "The data file to write (- for standard output)")->required();
  add_keys(pack);

  ExportRequest request;
  std::string where;
  std::vector<std::string> columns;
  CLI::App* export_command = app.add_subcommand(
      "export",
      "Writes the rows of a table of a master database as a release data file: the table's key "
      "fields first, then the chosen fields, each value of the kind its field's declared type "
      "gives. The database is opened read-only; nothing is written unless every value fits.");
  export_command->add_option("--db", request.database, "The master database (SQLite)")->required();
  export_command->add_option("--table", request.table, "Goal, Series, Spell, Creature or Card")
      ->required();
  export_command->add_option("--where", where,
                             "An SQL condition choosing the rows (default: every row)");
  export_command
      ->add_option("--columns", columns,
                   "The fields after the keys, separated by commas (default: every other field)")
      ->delimiter(',');
  export_command->add_option("OUT", out, "The data file to write (- for standard output)")
      ->required();

  std::string collection;
  std::vector<std::string> preview_files;
  std::string preview_format = "text";
  CLI::App* preview = app.add_subcommand(
      "preview",
      "Tells what loading each data file would do to a collection: records added, changed and "
      "unchanged, values the fields refuse, identifiers that name no field. Runs the updater's "
      "own loader on a private copy of the database; the database and the files stay as they "
      "are.");
  preview->add_option("--db", collection, "The collection's database")->required();
  preview->add_option("--format", preview_format, "text (default) or json")
      ->check(CLI::IsMember({"text", "json"}));
  preview->add_option("FILE", preview_files, "The data files, named as the release names them")
      ->required();

  if (const std::optional<std::string> unknown = UnknownCommand(argc, argv)) {
    return UsageFailure("unknown command '" + *unknown +
                        "': the commands are dump, check, pack, export and preview");
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // --help and --version are "errors" of status 0 that print their text.
    if (e.get_exit_code() == 0) return app.exit(e);
    return UsageFailure(e.what());
  }

  const std::unique_ptr<FileSystem> real = NewPosixFileSystem();
  StandardInputFiles files(*real);
  try {
    if (dump->parsed()) return Dump(files, file, format, keys);
    if (check->parsed()) return Check(files, file, keys);
    if (preview->parsed()) return Preview(collection, preview_files, preview_format);
    if (export_command->parsed()) {
      if (export_command->count("--where")) request.where = where;
      if (export_command->count("--columns")) request.columns = columns;
      return Export(request, out);
    }
    return Pack(files, in, out, keys);
  } catch (const UsageError& e) {
    return UsageFailure(e.what());
  } catch (const Error& e) {
    std::cout.flush();
    std::cerr << kPrefix << e.description() << "\n";
    return kFailed;
  }
}

}  // namespace
}  // namespace quillark::dat

int main(int argc, char** argv) { return quillark::dat::Main(argc, argv); }
