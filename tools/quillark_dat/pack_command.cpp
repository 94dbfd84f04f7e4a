// quillark-dat pack: a data file built from a JSON document or CSV.
#include <iostream>
#include <memory>
#include <optional>

#include "base/error.h"
#include "base/letter_case.h"
#include "datafiles/table_loader.h"
#include "tools/quillark_dat/collectors_fields.h"
#include "tools/quillark_dat/commands.h"
#include "tools/quillark_dat/data_file_scan.h"
#include "tools/quillark_dat/document.h"
#include "tools/quillark_dat/output_file.h"
#include "tools/quillark_dat/pack.h"
#include "tools/quillark_dat/path_separators.h"
#include "tools/quillark_dat/plural.h"
#include "tools/quillark_dat/release_tables.h"
#include "tools/quillark_dat/standard_streams.h"

namespace quillark::dat {
namespace {

// The length test comes first because `size() - 4` would wrap round for a shorter name. "A.CSV"
// and a bare ".csv" both count.
bool IsCsvName(const std::string& path) {
  return path.size() >= 4 && EqualsIgnoringCase(path.substr(path.size() - 4), ".csv");
}

// Checks the output, parses the input, refuses what must not be shipped, and only then writes, so
// that a refusal on the way leaves OUT untouched.
int Pack(FileSystem& files, const std::string& in, const std::string& out, int keys_option,
         const std::optional<std::string>& database, const std::optional<std::string>& format,
         bool with_collectors_fields, bool force) {
  // Zero is the option's default and means that --keys was not given.
  const std::optional<int> keys = keys_option > 0 ? std::optional<int>(keys_option) : std::nullopt;
  const std::string out_name = ShownOutput(out);
  // A pipe's name tells nothing: --format does.
  const bool csv = format ? *format == "csv" : IsCsvName(in);
  if (database && !csv) {
    throw UsageError("--db gives the kinds of a CSV file's cells: " + Shown(in) +
                     " is read as JSON (name it ....csv, or give --format csv)");
  }
  // Holding `database` here keeps OUT from landing on the database whose fields give the kinds.
  const OutputGuard guard{database, force};
  Document document;
  try {
    // The guard runs before the input is read, so a bad OUT is reported first; `WriteOutputFile`
    // is given the same guard for the write itself.
    GuardOutput(out, guard);
    if (database) {
      // Without a separator `find_last_of` gives npos, and npos + 1 is 0, so the whole of `out` is
      // taken as the name.
      const std::optional<DataFileOf> file =
          TableOfDataFile(out.substr(out.find_last_of(kSeparators) + 1));
      if (!file) {
        throw UsageError("cannot tell from the name \"" + out +
                         "\" which table's fields give the kinds (it names none of " +
                         ReleaseTableList() + ")");
      }
      // A --keys value wins over the table's own key count.
      document = ParseCsvDocument(ReadWholeFile(files, in), keys.value_or(file->kind->key_count),
                                  *database, file->kind->name);
    } else if (csv) {
      const std::optional<int> csv_keys = keys ? keys : KeyCountFromName(out);
      if (!csv_keys) {
        throw UsageError("cannot tell from the name \"" + out +
                         "\" how many key values a row holds (it names none of " +
                         ReleaseTableList() + "): give --keys N");
      }
      document = ParseCsvDocumentWithKinds(ReadWholeFile(files, in), *csv_keys);
    } else {
      document = ParseDocument(ReadWholeFile(files, in), keys, KeyCountFromName(out));
    }
    // Done inside the `try`, so that this refusal too gains the names of the input and output.
    RefuseRowless(document);
  } catch (const UnknownKeyCount& e) {
    // A key count that cannot be told is a matter of the command line, so it becomes a usage
    // error.
    throw UsageError(Shown(in) + ": " + e.description() + "; " + out_name + " is not written");
  } catch (const Error& e) {
    // Only faults of the content gain the file names: "row 3 has 1 cell; the header has 2" is
    // prefixed with the input. Others, such as the guard's refusal that already names OUT, go on
    // as they are.
    if (!e.Is(ErrorSource::kUpdater, error_number::kBadFileFormat)) throw;
    throw e.WithContext(Shown(in) + ": ", "; " + out_name + " is not written");
  }
  if (!with_collectors_fields) {
    const std::optional<DataFileOf> table =
        TableOfDataFile(out.substr(out.find_last_of(kSeparators) + 1));
    // When the name tells no table, the check has just the key count and the columns to judge by.
    if (const std::optional<std::string> refusal =
            table ? CollectorsFieldsRefusal(*table->kind, document.columns, kWithCollectorsFields)
                  : UnnamedCollectorsFieldsRefusal(document.keys, document.columns,
                                                   kWithCollectorsFields)) {
      throw Error::Updater(error_number::kBadFileFormat,
                           Shown(in) + ": " + *refusal + "; " + out_name + " is not written",
                           Cause::kContent);
    }
  }
  const std::string bytes = PackDocument(document);
  WriteOutputFile(out, bytes, guard);
  // The summary goes to standard error because OUT may be "-", where it would mix with the data
  // file's bytes.
  std::cerr << out_name << ": " << Plural(document.columns.size(), "column", "columns") << ", "
            << Plural(document.rows.size(), "row", "rows") << ", " << bytes.size() << " bytes\n";
  return 0;
}

// The parser fills these fields after `AddPackCommand` has returned; their defaults stand for
// options not given.
struct PackOptions {
  std::string in;
  std::string out;
  std::optional<std::string> database;
  std::optional<std::string> format;
  int keys = 0;
  bool with_collectors_fields = false;
  bool force = false;
};

}  // namespace

Command AddPackCommand(CLI::App& app, FileSystem& files) {
  CLI::App* command = AddCommand(app, "pack");
  // The parser keeps references to these fields, so they must outlive this function: the returned
  // callable shares their ownership. `files` is held by reference and must outlive the command.
  const auto options = std::make_shared<PackOptions>();
  command->add_option("--db", options->database);
  // Since no other value passes, `Pack` can take any format but "csv" as JSON.
  command->add_option("--format", options->format)->check(CLI::IsMember({"json", "csv"}));
  command->add_option("IN", options->in)->required();
  command->add_option("OUT", options->out)->required();
  AddKeysOption(*command, options->keys);
  command->add_flag(kWithCollectorsFields, options->with_collectors_fields);
  command->add_flag("--force", options->force);
  return {command, [options, &files] {
            return Pack(files, options->in, options->out, options->keys, options->database,
                        options->format, options->with_collectors_fields, options->force);
          }};
}

}  // namespace quillark::dat
