// quillark-dat export: one table of a master database as a data file.
#include <iostream>
#include <memory>

#include "base/error.h"
#include "tools/quillark_dat/collectors_fields.h"
#include "tools/quillark_dat/commands.h"
#include "tools/quillark_dat/output_file.h"
#include "tools/quillark_dat/plural.h"

namespace quillark::dat {
namespace {

int Export(const ExportRequest& request, const std::string& out, bool force) {
  const std::string out_name = ShownOutput(out);
  const OutputGuard guard{request.database, force};
  ExportedFile file;
  try {
    // Comes before the export, so that a refused output path ends the command before the table is
    // exported.
    GuardOutput(out, guard);
    file = ExportTable(request);
  } catch (const Error& e) {
    // Covers the guard and the export only: WriteOutputFile runs outside the try, so its errors
    // pass on without this ending.
    throw e.WithContext("", "; " + out_name + " is not written");
  }
  WriteOutputFile(out, file.bytes, guard);
  // Standard error, since with '-' the data itself goes to standard output.
  std::cerr << ExportSummary(out_name, file) << "\n";
  return 0;
}

// `where` and `columns` wait here apart from `request`, which gets them only when their options
// were given.
struct ExportOptions {
  ExportRequest request;
  std::string where;
  std::vector<std::string> columns;
  std::string out;
  bool force = false;
};

}  // namespace

// One row of two columns in 60 bytes reads "OUT.dat: Card, 2 columns, 1 row, 60 bytes".
std::string ExportSummary(const std::string& name, const ExportedFile& file) {
  return name + ": " + file.table + ", " + Plural(file.column_count, "column", "columns") + ", " +
         Plural(file.row_count, "row", "rows") + ", " + std::to_string(file.bytes.size()) +
         " bytes";
}

Command AddExportCommand(CLI::App& app) {
  CLI::App* command = AddCommand(app, "export");
  // Shared, because CLI11 keeps references to these fields and fills them at parse, after this
  // function has returned; the lambda's copy keeps them alive until the command runs.
  const auto options = std::make_shared<ExportOptions>();
  command->add_option("--db", options->request.database)->required();
  command->add_option("--table", options->request.table)->required();
  command->add_option("--where", options->where);
  command->add_option("--columns", options->columns)->delimiter(',');
  command->add_option("OUT", options->out)->required();
  command->add_flag(kWithCollectorsFields, options->request.with_collectors_fields);
  command->add_flag("--force", options->force);
  return {command, [options, command] {
            ExportRequest request = options->request;
            // Asks whether the option was given, not whether its text is empty, so an absent
            // --where leaves the request's own default.
            if (command->count("--where")) request.where = options->where;
            if (command->count("--columns")) request.columns = TrimmedNames(options->columns);
            return Export(request, options->out, options->force);
          }};
}

}  // namespace quillark::dat
