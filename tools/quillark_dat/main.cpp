// quillark-dat: looks into, checks and builds the release data files that
// Quillark Update loads, cuts them from a master database, and tells what a
// release would do to a collection. Each command's help (kHelp below) says
// what it does; docs/release-tool.md has examples.
//
// Exit status: 0 on success; 1 when a file or database cannot be read,
// written, packed or exported, or `check` finds a file the updater would not
// load completely; `preview` exits with the status the updater would have
// (0, 1 or 4); 2 for a usage error. Every error is one line on standard
// error after "quillark-dat: ". Summaries go to standard error too, which
// keeps standard output for the data.
#include <signal.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "base/error.h"
#include "base/letter_case.h"
#include "datafiles/data_file_format.h"
#include "datafiles/table_loader.h"
#include "shell/file_system.h"
#include "tools/quillark_dat/cell_text.h"
#include "tools/quillark_dat/cut.h"
#include "tools/quillark_dat/data_file_scan.h"
#include "tools/quillark_dat/document.h"
#include "tools/quillark_dat/dump.h"
#include "tools/quillark_dat/export.h"
#include "tools/quillark_dat/output_file.h"
#include "tools/quillark_dat/output_folder.h"
#include "tools/quillark_dat/pack.h"
#include "tools/quillark_dat/plural.h"
#include "tools/quillark_dat/preview.h"
#include "tools/quillark_dat/preview_report.h"
#include "tools/quillark_dat/release_tables.h"
#include "tools/quillark_dat/standard_streams.h"
#include "update/release.h"

#ifndef QUILLARK_VERSION
// Stands in when the build defines no version, so that --version still has something to print.
#define QUILLARK_VERSION "unknown"
#endif

namespace quillark::dat {
namespace {

// `EachFile` keeps the highest status it meets, so a worse outcome needs a larger number.
constexpr int kFailed = 1;
constexpr int kUsage = 2;
constexpr const char* kPrefix = "quillark-dat: ";

// The name is at once the word typed on the command line, the subcommand registered with CLI11 and
// the key under which `Main` finds it again.
struct CommandHelp {
  const char* name;
  const char* text;  // wrapped at 80 columns
};

// The names in braces are placeholders that `WithReleaseNames` fills in when the help is set up,
// so the lines around them may come out longer or shorter than they look here.
constexpr const char* kToolHelp =
    "Usage: quillark-dat COMMAND [OPTIONS] ...\n"
    "       quillark-dat --help | --version\n"
    "\n"
    "Looks into, checks and builds the release data files that Quillark Update\n"
    "loads ({files}),\n"
    "cuts them from a master database, and tells what a release would do to a\n"
    "collection.\n"
    "\n"
    "Commands:\n"
    "  dump     show what data files hold\n"
    "  check    tell what the updater will do with data files\n"
    "  pack     build a data file from a JSON document or CSV\n"
    "  export   write one table of a master database as a data file\n"
    "  cut      write a whole release's data files from a master database\n"
    "  preview  run the update on a private copy of a collection and tell\n"
    "\n"
    "'quillark-dat COMMAND --help' tells more of each.\n";

// `Main` registers one subcommand per entry and `IsCommand` accepts just these names. `Main` then
// looks its commands up by name, and a lookup of a name that is not listed here would yield a null
// pointer, so an entry and its uses there must change together.
constexpr CommandHelp kHelp[] = {
    {"dump",
     "Usage: quillark-dat dump [--format table|csv|json] [--keys N] FILE...\n"
     "\n"
     "Shows the column identifiers and every row of each data file, as the rows\n"
     "are read. A file may be a pipe or '-' (standard input).\n"
     "\n"
     "  --format table  an aligned table, each cell's kind shown where it is not\n"
     "                  obvious (the default)\n"
     "  --format csv    plain values, one line per row\n"
     "  --format json   the document 'pack' reads back into the same file\n"
     "  --keys N        key values per row (default: from the table in the file's\n"
     "                  name: 2 for ...Card.dat, 1 for the other tables)\n"
     "\n"
     "Exit status 0 when every file is whole, 1 otherwise.\n"},
    {"check",
     "Usage: quillark-dat check [--keys N] FILE...\n"
     "\n"
     "Reads each data file as the updater does and tells what the updater will do\n"
     "with it. A file may be a pipe or '-' (standard input).\n"
     "\n"
     "  --keys N  key values per row (default: from the table in the file's name:\n"
     "            2 for ...Card.dat, 1 for the other tables)\n"
     "\n"
     "Exit status 0 only when the updater loads every file completely.\n"},
    {"pack",
     "Usage: quillark-dat pack [--keys N] IN.json OUT.dat\n"
     "       quillark-dat pack [--db MASTER] [--keys N] IN.csv OUT.dat\n"
     "\n"
     "Builds a data file from a JSON document (the form 'dump --format json'\n"
     "writes), or from CSV (the form 'dump --format csv' writes). A CSV's\n"
     "second line gives each column's kind (text, int32, int16, byte, single,\n"
     "double, currency, date, boolean, empty, null); with --db, each cell is of\n"
     "the kind its field's declared type in MASTER gives instead, the table named\n"
     "by OUT.dat. Nothing is written unless all of it packs. IN may be '-'\n"
     "(standard input: JSON), OUT.dat '-' (standard output).\n"
     "\n"
     "  --db MASTER  the database whose declared types give a CSV's kinds\n"
     "  --keys N     key values per row (default: the document's \"keys\", else\n"
     "               the table in OUT.dat's name)\n"},
    {"export",
     "Usage: quillark-dat export --db MASTER --table TABLE [--where SQL]\n"
     "                           [--columns A,B,...] OUT.dat\n"
     "\n"
     "Writes the rows of one release table of a master database as a data file:\n"
     "the table's key fields, then the chosen fields, each value of the kind its\n"
     "field's declared type gives, in key order. Nothing is written when a value\n"
     "does not fit a data file or no row matches. OUT.dat may be '-' (standard\n"
     "output); it is never the master database or one of its files.\n"
     "\n"
     "  --db MASTER     the master database, read on one snapshot\n"
     "  --table TABLE   one of {tables}\n"
     "  --where SQL     a condition choosing the rows (default: every row)\n"
     "  --columns A,B   the fields after the keys (default: every other field\n"
     "                  but the collector's own, Card.Quantity and\n"
     "                  Goal.Achieved, and generated ones)\n"},
    {"cut",
     "Usage: quillark-dat cut --db MASTER --recipe RECIPE.json --out DIR\n"
     "\n"
     "Writes every data file of the release into DIR (made if missing), each as\n"
     "'export' writes it, from a recipe that gives each table's condition and,\n"
     "optionally, columns:\n"
     "  {\"tables\": {\"Card\": {\"where\": \"Series = 'FD'\"}, ...}}\n"
     "The files are written and checked (as 'check' does) beside DIR, and move\n"
     "into it together only when every table exports at least one row and every\n"
     "file is sound; otherwise DIR stays as it was.\n"},
    {"preview",
     "Usage: quillark-dat preview --db COLLECTION [--format text|json]\n"
     "                            FOLDER | FILE.dat...\n"
     "\n"
     "Runs the update on a private copy of the collection, with the release's\n"
     "files from FOLDER or the files named (the file named is the file read),\n"
     "and tells: the boxes the collector would see, the updater's exit status,\n"
     "and per table what is added, changed (per field) and unchanged, the values\n"
     "the fields refuse, identifiers that name no field, and changes to the\n"
     "collector's own fields. The collection and the files stay as they are.\n"
     "\n"
     "  --db COLLECTION  the collection's database, read on one snapshot\n"
     "  --format json    one document for scripts (default: text)\n"
     "\n"
     "Exit status: the updater's (0 the release loads, 1 an unexpected error,\n"
     "4 the update stops early); 2 for a usage error.\n"},
};

// `text` with the release's own names in place of "{files}" (its data
// files) and "{tables}" (its tables).
std::string WithReleaseNames(std::string text) {
  const ReleaseDescription& release = ThisRelease();
  std::string files;
  for (const char* table : release.tables) {
    files += (files.empty() ? "" : ", ") + DataFileName(release.prefix, ReleaseTableKind(table));
  }
  for (const auto& [name, value] :
       {std::pair<std::string, std::string>{"{files}", files}, {"{tables}", ReleaseTableList()}}) {
    // The search starts from the front again after each replacement, so it ends only if a value
    // does not contain its own placeholder.
    for (size_t at; (at = text.find(name)) != std::string::npos;)
      text.replace(at, name.size(), value);
  }
  return text;
}

// Prints a command's own help text in place of CLI11's.
class FixedHelp : public CLI::FormatterBase {
 public:
  // The names are filled in once, at construction, so `make_help` has nothing left to do but
  // return the text.
  explicit FixedHelp(const char* text) : text_(WithReleaseNames(text)) {}
  std::string make_help(const CLI::App*, std::string, CLI::AppFormatMode) const override {
    return text_;
  }

 private:
  std::string text_;
};

// A command line the tool cannot act on; exits with the usage status.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The key count of the command line, else of the file's name.
int KeysFor(const std::string& path, int keys_option) {
  // 0 means that --keys was not given; the range check in `Main` admits nothing below 1. A given
  // count wins over the name, so --keys 1 holds even for a file named like FDCard.dat, whose name
  // alone would give 2.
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
  // The key count is settled before a writer exists, so a file whose count cannot be told prints
  // nothing before the usage error.
  const int keys = KeysFor(path, keys_option);
  // `Main` has already limited the format to table, csv and json, so the last branch stands for
  // table alone.
  const std::unique_ptr<DumpWriter> writer = format == "csv"    ? NewCsvWriter(std::cout)
                                             : format == "json" ? NewJsonWriter(std::cout)
                                                                : NewTableWriter(std::cout);
  const DataFileScan scan = ScanDataFile(files, path, keys, writer.get());
  // Finishing comes before the look at the ending, so the whole rows of a file that breaks off are
  // still shown, followed by the reason it is not complete.
  writer->Finish();
  // Only the table form gets a summary. It goes to standard error, so a redirected table holds
  // nothing but the table.
  if (format == "table") std::cerr << DumpSummary(Shown(path), scan) << "\n";
  if (scan.ending == Ending::kComplete) return 0;
  std::cerr << kPrefix << Shown(path) << ": " << Problem(scan).value_or("") << "\n";
  return kFailed;
}

int Check(FileSystem& files, const std::string& path, int keys_option) {
  // No listener is passed: the scan alone gives the columns, the row count and the ending, and no
  // cell of a row is shown.
  const DataFileScan scan = ScanDataFile(files, path, KeysFor(path, keys_option));
  std::cout << "columns: " << scan.columns.size();
  if (!scan.columns.empty()) std::cout << " (" << ColumnList(scan) << ")";
  std::cout << "\nkey values per row: " << scan.key_count << "\nwhole rows: " << scan.row_count
            << "\n";
  if (const std::optional<std::string> problem = Problem(scan)) {
    // Puts the facts printed so far ahead of the problem when both streams go to the same
    // terminal.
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

// Runs `command` on each file in turn, one report each; the worst status.
template <typename Command>
int EachFile(const std::vector<std::string>& paths, Command command) {
  // Statuses of 0, 1 and 0 for three files give 1. An `Error` ends just the file it arose in and
  // the next one is still tried. A `UsageError` is not an `Error`, so it passes through, skips the
  // files that remain and makes the whole command exit with 2.
  int worst = 0;
  for (const std::string& path : paths) {
    int status;
    try {
      status = command(path);
    } catch (const Error& e) {
      std::cout.flush();
      std::cerr << kPrefix << e.description() << "\n";
      status = kFailed;
    }
    worst = std::max(worst, status);
  }
  return worst;
}

bool IsCsvName(const std::string& path) {
  // The length test comes first because the subtraction would wrap round for a shorter path.
  // Letter case does not matter: cards.CSV counts as CSV.
  return path.size() >= 4 && EqualsIgnoringCase(path.substr(path.size() - 4), ".csv");
}

// Builds the document by one of three routes: CSV with kinds from a database, CSV with kinds on
// its second line, or JSON. The routes then join, and the result is packed whole in memory before
// the output is touched, so input that does not pack leaves an existing output file as it was.
int Pack(FileSystem& files, const std::string& in, const std::string& out, int keys_option,
         const std::optional<std::string>& database) {
  // Turns the option's 0 into an absent value, so that the fallbacks below can take over.
  const std::optional<int> keys = keys_option > 0 ? std::optional<int>(keys_option) : std::nullopt;
  const std::string out_name = ShownOutput(out);
  // Standard input is refused here too: "-" does not end in .csv, and such input is read as JSON.
  if (database && !IsCsvName(in)) {
    throw UsageError("--db gives the kinds of a CSV file's cells: " + in +
                     " is not one (name it ....csv)");
  }
  Document document;
  try {
    if (database) {
      // Checked before anything is read, so that naming the master database as the output is
      // refused at once.
      RefuseDatabaseAsOutput(out, *database);
      // Takes the name after the last slash: "out/FDCard.dat" gives "FDCard.dat". Without a slash
      // the search returns npos, and npos + 1 wraps round to 0, which keeps the whole name.
      const std::optional<DataFileOf> file = TableOfDataFile(out.substr(out.find_last_of('/') + 1));
      if (!file) {
        throw UsageError("cannot tell from the name \"" + out +
                         "\" which table's fields give the kinds (it names none of " +
                         ReleaseTableList() + ")");
      }
      // The table named by the output gives the kinds, and also the key count unless --keys
      // overrides it.
      document = ParseCsvDocument(ReadWholeFile(files, in), keys.value_or(file->kind->key_count),
                                  *database, file->kind->name);
    } else if (IsCsvName(in)) {
      // A CSV has no place for a key count, so it comes from --keys, else from the output's name.
      // With neither, the command line is at fault and not the file.
      const std::optional<int> csv_keys = keys ? keys : KeyCountFromName(out);
      if (!csv_keys) {
        throw UsageError("cannot tell from the name \"" + out +
                         "\" how many key values a row holds (it names none of " +
                         ReleaseTableList() + "): give --keys N");
      }
      document = ParseCsvDocumentWithKinds(ReadWholeFile(files, in), *csv_keys);
    } else {
      // Here the document's own "keys" stands between the two: it must agree with --keys when that
      // is given, and the output's name counts only when neither says.
      document = ParseDocument(ReadWholeFile(files, in), keys, KeyCountFromName(out));
    }
  } catch (const UnknownKeyCount& e) {
    // `UnknownKeyCount` is an `Error` too, so this handler has to come before the general one;
    // after it, a missing --keys would exit with 1 instead of 2.
    throw UsageError(Shown(in) + ": " + e.description() + "; " + out_name + " is not written");
  } catch (const Error& e) {
    // Only faults in the content are put in the context of the input's name. Other errors, and the
    // usage errors thrown above, go on to `Main` as they are.
    if (!e.Is(ErrorSource::kUpdater, error_number::kBadFileFormat)) throw;
    throw e.WithContext(Shown(in) + ": ", "; " + out_name + " is not written");
  }
  const std::string bytes = PackDocument(document);
  WriteOutputFile(out, bytes);
  // The output may itself be standard output, so the summary goes to standard error, where it
  // cannot mix with the bytes of the data file.
  std::cerr << out_name << ": " << Plural(document.columns.size(), "column", "columns") << ", "
            << Plural(document.rows.size(), "row", "rows") << ", " << bytes.size() << " bytes\n";
  return 0;
}

// Shared by `export` and `cut`, so that both report a file in the same words: its name, the table,
// the columns, the rows and the size in bytes.
std::string ExportSummary(const std::string& name, const ExportedFile& file) {
  return name + ": " + file.table + ", " + Plural(file.column_count, "column", "columns") + ", " +
         Plural(file.row_count, "row", "rows") + ", " + std::to_string(file.bytes.size()) +
         " bytes";
}

int Export(const ExportRequest& request, const std::string& out) {
  const std::string out_name = ShownOutput(out);
  ExportedFile file;
  try {
    // Comes before the export, so that a forbidden output costs no reading of the table.
    RefuseDatabaseAsOutput(out, request.database);
    file = ExportTable(request);
  } catch (const Error& e) {
    // Nothing has been written while this block runs, so the addition is true of each error caught
    // here. Writing happens after the block, because a failure there must not claim the same.
    throw e.WithContext("", "; " + out_name + " is not written");
  }
  WriteOutputFile(out, file.bytes);
  std::cerr << ExportSummary(out_name, file) << "\n";
  return 0;
}

int Cut(FileSystem& files, const std::string& database, const std::string& recipe,
        const std::string& out) {
  std::vector<CutFile> cut;
  try {
    // The whole release is exported into memory before the staging folder is made, so a bad recipe
    // or a table that does not export ends the command with nothing on disk to undo.
    cut = CutRelease(database, ReadWholeFile(files, recipe));
    // The output folder may be the one that holds the master database, so each final path is
    // compared with it before any file is written.
    for (const CutFile& c : cut) RefuseDatabaseAsOutput(out + "/" + c.name, database);
  } catch (const Error& e) {
    throw e.WithContext(Shown(recipe) + ": ", "; nothing is written");
  }
  // Every file is written and checked beside DIR, then all move in at
  // once: a failure leaves DIR as it was.
  StagedFolder staged(out);
  int status = 0;
  for (const CutFile& c : cut) {
    // `Write` returns where the file lies for now, and the scan below reads it back from there, so
    // the check covers the bytes as stored and not just those in memory.
    const std::string staged_path = staged.Write(c.name, c.file.bytes);
    // The key count comes from the exported table, not from the file's name as in `check`.
    const DataFileScan scan =
        ScanDataFile(files, staged_path, ReleaseTableKind(c.file.table).key_count);
    if (const std::optional<std::string> problem = Problem(scan)) {
      // Names the place the file was meant for, since the staged path would mean nothing to the
      // user. The loop goes on, so one run reports the problems of all the files.
      std::cerr << kPrefix << out << "/" << c.name << ": " << *problem << "\n";
      status = kFailed;
    }
  }
  if (status != 0) {
    std::cerr << kPrefix << "nothing is written\n";
    // Leaving before `Commit` is what keeps the files out of the output folder.
    return status;
  }
  staged.Commit();
  // Printed after `Commit`, so a summary is never given for a file that did not move into place.
  for (const CutFile& c : cut) std::cerr << ExportSummary(out + "/" + c.name, c.file) << "\n";
  return 0;
}

int Preview(const std::string& collection, const std::vector<std::string>& sources,
            const std::string& format) {
  ReleasePreview preview;
  try {
    // Sources that cannot be used are a mistake on the command line and are turned into a usage
    // error with status 2. Other errors reach `Main` and give 1.
    preview = PreviewRelease(collection, sources);
  } catch (const UnusableSources& e) {
    throw UsageError(e.description());
  }
  std::cout << (format == "json" ? PreviewJson(preview) : PreviewText(preview));
  // This is the updater's status and not one of the tool's own, so 4 can come out of this command
  // although no constant above stands for it.
  return preview.exit_status;
}

// The command the command line names: its first word that is not an
// option.
std::optional<std::string> CommandWord(int argc, char** argv) {
  // Options are skipped by their leading dash alone, with no knowledge of which ones take a value:
  // "--format json dump" gives "json". A lone "-" is skipped as well, while an empty argument
  // counts as a word.
  for (int i = 1; i < argc; ++i) {
    if (argv[i][0] != '-') return argv[i];
  }
  return std::nullopt;
}

// The comparison is exact, so "Dump" is not a command.
bool IsCommand(const std::string& word) {
  return std::any_of(std::begin(kHelp), std::end(kHelp),
                     [&](const CommandHelp& c) { return word == c.name; });
}

// Points to the help of the command when it is a known one, else to the general help. It returns
// the usage status, so a caller can report and leave in one statement.
int UsageFailure(const std::string& what, const std::optional<std::string>& command) {
  const std::string help = command && IsCommand(*command) ? "quillark-dat " + *command + " --help"
                                                          : "quillark-dat --help";
  std::cerr << kPrefix << what << "; try '" << help << "'\n";
  return kUsage;
}

// `names` split at commas, each without the blanks around it.
std::vector<std::string> TrimmedNames(const std::vector<std::string>& names) {
  std::vector<std::string> out;
  for (const std::string& name : names) {
    const size_t first = name.find_first_not_of(" \t");
    const size_t last = name.find_last_not_of(" \t");
    // " Price " becomes "Price". A name of nothing but blanks stays in the list as an empty name
    // instead of being dropped, so the result has as many names as the input.
    out.push_back(first == std::string::npos ? "" : name.substr(first, last - first + 1));
  }
  return out;
}

int Main(int argc, char** argv) {
  // A reader that goes away (`| head`) ends the command quietly, as it
  // ends any other filter.
  ::signal(SIGPIPE, SIG_DFL);
  // Has to come before the first output, since the effect of the call is not defined by the
  // standard once the streams have been used. It lets standard output keep its own buffer, which
  // is why the code flushes at chosen points.
  std::ios::sync_with_stdio(false);
  CLI::App app{"", "quillark-dat"};
  app.formatter(std::make_shared<FixedHelp>(kToolHelp));
  // Exactly one command per run. The variables bound below rely on this, since several commands
  // share them.
  app.require_subcommand(1);
  app.set_version_flag("--version", std::string("quillark-dat ") + QUILLARK_VERSION);
  std::map<std::string, CLI::App*> commands;
  for (const CommandHelp& help : kHelp) {
    // The description stays empty because `FixedHelp` prints the whole help text itself.
    CLI::App* command = app.add_subcommand(help.name, "");
    command->formatter(std::make_shared<FixedHelp>(help.text));
    // The app owns the subcommand, so this pointer is good for as long as `app` lives.
    commands[help.name] = command;
  }

  // CLI11 stores references to the variables bound from here on and fills them during the parse,
  // so they must live until then. `paths` serves dump, check and preview, `out` serves pack,
  // export and cut, and `database` serves cut and preview.
  std::vector<std::string> paths;
  std::string format = "table";
  int keys = 0;
  const auto add_keys = [&keys](CLI::App* command) {
    // The lower bound of 1 keeps 0 free to mean that the option was not given.
    command->add_option("--keys", keys)
        ->check(CLI::Range(1, static_cast<int>(data_file_format::kMaxColumns)));
  };
  commands["dump"]->add_option("FILE", paths)->required();
  commands["dump"]->add_option("--format", format)->check(CLI::IsMember({"table", "csv", "json"}));
  add_keys(commands["dump"]);
  commands["check"]->add_option("FILE", paths)->required();
  add_keys(commands["check"]);

  std::string in;
  std::string out;
  // Optional, because pack works with or without a database and chooses its route by whether one
  // was named.
  std::optional<std::string> pack_database;
  commands["pack"]->add_option("--db", pack_database);
  commands["pack"]->add_option("IN", in)->required();
  commands["pack"]->add_option("OUT", out)->required();
  add_keys(commands["pack"]);

  ExportRequest request;
  std::string where;
  std::vector<std::string> columns;
  CLI::App* export_command = commands["export"];
  export_command->add_option("--db", request.database)->required();
  export_command->add_option("--table", request.table)->required();
  export_command->add_option("--where", where);
  // Splits "A,B" into two names but leaves the blanks around them, which `TrimmedNames` removes
  // later.
  export_command->add_option("--columns", columns)->delimiter(',');
  export_command->add_option("OUT", out)->required();

  std::string database;
  std::string recipe;
  commands["cut"]->add_option("--db", database)->required();
  commands["cut"]->add_option("--recipe", recipe)->required();
  commands["cut"]->add_option("--out", out)->required();

  // Kept apart from `format` because preview has other choices and another default.
  std::string preview_format = "text";
  commands["preview"]->add_option("--db", database)->required();
  commands["preview"]
      ->add_option("--format", preview_format)
      ->check(CLI::IsMember({"text", "json"}));
  commands["preview"]->add_option("SOURCE", paths)->required();

  // Looked at before the parse, so that an unknown command gets a message listing the valid ones
  // instead of whatever the parser would say. The word is also kept for the help hint in later
  // usage errors.
  const std::optional<std::string> word = CommandWord(argc, argv);
  if (word && !IsCommand(*word)) {
    return UsageFailure("unknown command '" + *word +
                            "': the commands are dump, check, pack, export, cut and preview",
                        std::nullopt);
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // --help and --version are "errors" of status 0 that print their text.
    if (e.get_exit_code() == 0) return app.exit(e);
    // Gives the tool's own usage status in place of the parser's exit codes, which differ by kind
    // of error.
    return UsageFailure(e.what(), word);
  }

  const std::unique_ptr<FileSystem> real = NewPosixFileSystem();
  ReadableFiles files(*real);
  int status;
  try {
    if (commands["dump"]->parsed()) {
      status = EachFile(paths, [&](const std::string& p) { return Dump(files, p, format, keys); });
    } else if (commands["check"]->parsed()) {
      status = EachFile(paths, [&](const std::string& p) { return Check(files, p, keys); });
    } else if (commands["preview"]->parsed()) {
      status = Preview(database, paths, preview_format);
    } else if (export_command->parsed()) {
      // Asks whether the option was given, not whether its text is empty: --where "" still sets a
      // condition, while leaving the option out takes each row of the table.
      if (export_command->count("--where")) request.where = where;
      if (export_command->count("--columns")) request.columns = TrimmedNames(columns);
      status = Export(request, out);
    } else if (commands["cut"]->parsed()) {
      status = Cut(files, database, recipe, out);
    } else {
      // The parser demanded one of the six commands and five have been ruled out, so this is pack.
      status = Pack(files, in, out, keys, pack_database);
    }
    // Stands inside the try block, so that an `Error` thrown here still turns the status into 1,
    // even after a command that succeeded.
    FinishStandardOutput();
  } catch (const UsageError& e) {
    // Commands throw `UsageError` for what the parser could not see, such as a name that tells no
    // key count, and it ends in the same message form and status as a parse error.
    return UsageFailure(e.what(), word);
  } catch (const Error& e) {
    std::cout.flush();
    std::cerr << kPrefix << e.description() << "\n";
    return kFailed;
  }
  return status;
}

}  // namespace
}  // namespace quillark::dat

int main(int argc, char** argv) { return quillark::dat::Main(argc, argv); }
