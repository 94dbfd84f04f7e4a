/*
 * Holds the tool's help as constant texts and fills in the names that depend on the release when a
 * text is asked for. ToolHelp and HelpOf pick a text and pass a copy through WithReleaseNames,
 * which puts the release's data files and tables where the placeholders stand. Commands hands out
 * the table itself, placeholders still in; main.cpp checks the command word against its names
 * before parsing, so the table decides which words are accepted as well as what their help says.
 * No state is kept here between calls, so they may come in any order.
 */
#include "tools/quillark_dat/help.h"

#include <utility>

#include "datafiles/table_loader.h"
#include "tools/quillark_dat/release_tables.h"
#include "update/release.h"

namespace quillark::dat {
namespace {

// The command list is written by hand and not built from kHelp, so a command added or renamed has
// to be changed in both, and in the unknown-command message of main.cpp. "{files}" stands almost
// alone on its line, which leaves room for the list: nothing wraps the text again after the names
// go in.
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

// Entries stand in the order of the tool's own list, and each name must equal the word its command
// is registered under: main.cpp turns away a word missing here before CLI11 parses it. The option
// lists are plain text, so an option added in AddExportCommand, for one, shows up only once it is
// written here. Names such as Card.Quantity and Goal.Achieved are spelled out and do not follow
// the release description as the placeholders do.
constexpr CommandHelp kHelp[] = {
    {"dump",
     "Usage: quillark-dat dump [--format table|csv|json] [--keys N] FILE...\n"
     "\n"
     "Shows the column identifiers and every row of each data file, as the rows\n"
     "are read. A file may be a pipe or '-' (standard input). Of several files,\n"
     "the table form heads each with its name ('==> FILE <=='); the CSV and JSON\n"
     "forms write each file's whole CSV or document in turn, nothing between\n"
     "them (dump one file at a time to keep them apart).\n"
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
     "Usage: quillark-dat check [--keys N] [--with-collectors-fields] FILE...\n"
     "\n"
     "Reads each data file as the updater does and tells what the updater will do\n"
     "with it. A file may be a pipe or '-' (standard input).\n"
     "\n"
     "  --keys N  key values per row (default: from the table in the file's name:\n"
     "            2 for ...Card.dat, 1 for the other tables)\n"
     "  --with-collectors-fields  accept a file that sets the collector's own\n"
     "            field (Card.Quantity, Goal.Achieved), refused otherwise\n"
     "\n"
     "Exit status 0 only when the updater loads every file completely.\n"},
    {"pack",
     "Usage: quillark-dat pack [--format json|csv] [--keys N]\n"
     "                         [--with-collectors-fields] [--force] IN OUT.dat\n"
     "       quillark-dat pack [--format csv] [--db MASTER] [--keys N] ...\n"
     "                         IN.csv OUT.dat\n"
     "\n"
     "Builds a data file from a JSON document (the form 'dump --format json'\n"
     "writes), or from CSV (the form 'dump --format csv' writes). A CSV's\n"
     "second line gives each column's kind (text, int32, int16, byte, single,\n"
     "double, currency, date, boolean, empty, null); with --db, each cell is of\n"
     "the kind its field's declared type in MASTER gives instead, the table named\n"
     "by OUT.dat. Nothing is written unless all of it packs, nor for a document\n"
     "with no row (the updater stops the update at such a file). IN may be a\n"
     "pipe or '-' (standard input), OUT.dat '-' (standard output).\n"
     "\n"
     "  --format csv   read IN as CSV (default: CSV when IN's name ends in .csv,\n"
     "                 JSON otherwise, as for a pipe or '-')\n"
     "  --format json  read IN as a JSON document\n"
     "  --db MASTER    the database whose declared types give a CSV's kinds\n"
     "  --keys N       key values per row (default: the document's \"keys\", else\n"
     "                 the table in OUT.dat's name)\n"
     "  --with-collectors-fields  write the collector's own field (Card.Quantity,\n"
     "                 Goal.Achieved) when the document sets it, refused otherwise\n"
     "  --force        replace an existing OUT.dat that is not a data file (an\n"
     "                 SQLite database, or a -journal, -wal or -shm name beside one,\n"
     "                 never)\n"},
    {"export",
     "Usage: quillark-dat export --db MASTER --table TABLE [--where SQL]\n"
     "                           [--columns A,B,...] [--with-collectors-fields]\n"
     "                           [--force] OUT.dat\n"
     "\n"
     "Writes the rows of one release table of a master database as a data file:\n"
     "the table's key fields, then the chosen fields, each value of the kind its\n"
     "field's declared type gives, in key order. Nothing is written when a value\n"
     "does not fit a data file or no row matches. OUT.dat may be '-' (standard\n"
     "output); it is never the master database or one of its files.\n"
     "\n"
     "  --db MASTER     the master database, read on one snapshot\n"
     "  --table TABLE   one of {tables}\n"
     "  --where SQL     a condition choosing the rows, as after WHERE (default:\n"
     "                  every row); a ';' or a comment outside its texts is refused\n"
     "  --columns A,B   the fields after the keys (default: every other field\n"
     "                  but the collector's own, Card.Quantity and\n"
     "                  Goal.Achieved, and generated ones)\n"
     "  --with-collectors-fields  let --columns name the collector's own field,\n"
     "                  refused otherwise\n"
     "  --force         replace an existing OUT.dat that is not a data file (an\n"
     "                  SQLite database, or a database's -journal, -wal or -shm\n"
     "                  name, never)\n"},
    {"cut",
     "Usage: quillark-dat cut --db MASTER --recipe RECIPE.json --out DIR\n"
     "                        [--with-collectors-fields] [--force]\n"
     "\n"
     "Writes every data file of the release into DIR (made if missing), each as\n"
     "'export' writes it, from a recipe that gives each table's condition and,\n"
     "optionally, columns:\n"
     "  {\"tables\": {\"Card\": {\"where\": \"Series = 'FD'\"}, ...}}\n"
     "The files are written and checked (as 'check' does) beside DIR, and move\n"
     "into it together only when every table exports at least one row and every\n"
     "file is sound; otherwise DIR stays as it was. Columns that name the\n"
     "collector's own field are refused unless --with-collectors-fields, or the\n"
     "recipe's \"collectors_fields\": true, says so. An entry of DIR that is not a\n"
     "data file is replaced only with --force, an SQLite database never.\n"
     "Interrupted (SIGINT, SIGTERM, SIGHUP), it puts back what it moved and exits\n"
     "with 128 + the signal.\n"},
    {"preview",
     "Usage: quillark-dat preview --db COLLECTION [--format text|json]\n"
     "                            FOLDER | FILE.dat...\n"
     "\n"
     "Runs the update on a private copy of the collection, with the release's\n"
     "files from FOLDER or the files named (the file named is the file read),\n"
     "and tells: the boxes the collector would see, the updater's exit status,\n"
     "and per table what is added, changed (per field) and unchanged, the values\n"
     "the fields refuse, identifiers that name no field, and a warning for each\n"
     "collector's own field the release sets, in added records as in changed\n"
     "ones. The collection and the files stay as they are.\n"
     "\n"
     "  --db COLLECTION  the collection's database, read on one snapshot\n"
     "  --format json    one document for scripts (default: text)\n"
     "\n"
     "Exit status: the updater's (0 the release loads, 1 an unexpected error,\n"
     "4 the update stops early); 2 for a usage error; 128 + the signal when\n"
     "interrupted (SIGINT, SIGTERM, SIGHUP), its private copy removed.\n"},
};

// `text` with the release's own names in place of "{files}" (its data
// files) and "{tables}" (its tables).
std::string WithReleaseNames(std::string text) {
  const ReleaseDescription& release = ThisRelease();
  std::string files;
  for (const char* table : release.tables) {
    // The separator is empty only while `files` is, so the names are joined with no comma at
    // either end: two tables give "first, second", a single one just its file's name.
    files += (files.empty() ? "" : ", ") + DataFileName(release.prefix, ReleaseTableKind(table));
  }
  // The first pair names its type because the list's element type is deduced from it; the second,
  // in bare braces, gives none. "{files}" is replaced throughout before "{tables}" is looked for,
  // so a "{tables}" inside the file list would be filled in as well.
  for (const auto& [name, value] :
       {std::pair<std::string, std::string>{"{files}", files}, {"{tables}", ReleaseTableList()}}) {
    // Searches from the start again after each replacement until no placeholder is left, so
    // several in one text are all filled. In "loads ({files})," the find gives 7, and the 7
    // characters of "{files}" make way for the list. A value must not contain its own placeholder,
    // or the loop would never end. The match is exact, braces included: the recipe example in the
    // help of `cut` has a quote between the brace and the word tables, and stays as written.
    for (size_t at; (at = text.find(name)) != std::string::npos;)
      text.replace(at, name.size(), value);
  }
  return text;
}

}  // namespace

// A view of the constant table, valid for the whole run. Its texts still hold their placeholders;
// HelpOf gives the form to print.
std::span<const CommandHelp> Commands() { return kHelp; }

// The constant is copied into the string that WithReleaseNames edits, so it stays as it was for
// the next call. It holds no "{tables}", and that search simply finds nothing.
std::string ToolHelp() { return WithReleaseNames(kToolHelp); }

std::string HelpOf(const std::string& command) {
  for (const CommandHelp& help : kHelp) {
    // Compares whole words, case included: "export" finds its text, while "Export" or "exp" falls
    // through to the empty string. Only the matching text is copied and filled in.
    if (command == help.name) return WithReleaseNames(help.text);
  }
  return "";
}

}  // namespace quillark::dat
