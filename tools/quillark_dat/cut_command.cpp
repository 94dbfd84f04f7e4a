// quillark-dat cut: a whole release's data files from a master database,
// moved into their folder together or not at all.
#include <iostream>
#include <memory>
#include <optional>

#include "base/error.h"
#include "tools/quillark_dat/collectors_fields.h"
#include "tools/quillark_dat/commands.h"
#include "tools/quillark_dat/cut.h"
#include "tools/quillark_dat/data_file_scan.h"
#include "tools/quillark_dat/interruptions.h"
#include "tools/quillark_dat/output_file.h"
#include "tools/quillark_dat/output_folder.h"
#include "tools/quillark_dat/release_tables.h"
#include "tools/quillark_dat/standard_streams.h"

namespace quillark::dat {
namespace {

// Works in stages that each must succeed before the next: export every table into memory, check
// every destination, write and scan the staged copies, then commit. Errors thrown before the
// commit are given words that tell the user DIR has not changed.
int Cut(FileSystem& files, const std::string& database, const std::string& recipe,
        const std::string& out, bool with_collectors_fields, bool force) {
  const OutputGuard guard{database, force};
  std::vector<CutFile> cut;
  try {
    cut = CutRelease(database, ReadWholeFile(files, recipe), with_collectors_fields);
  } catch (const Error& e) {
    throw e.WithContext(Shown(recipe) + ": ", "; nothing is written");
  }
  try {
    // Every destination is checked before the staging folder is made, so a refusal of the last
    // file comes before any work on disk.
    for (const CutFile& c : cut) GuardOutputIn(out, c.name, guard);
  } catch (const Error& e) {
    throw e.WithContext("", "; nothing is written");
  }
  // Every file is written and checked beside DIR, then all move in at
  // once: a failure leaves DIR as it was.
  StagedFolder staged(out, guard);
  int status = 0;
  try {
    for (const CutFile& c : cut) {
      // An interruption surfaces here as an Error, between files, and is told apart in the catch
      // below by IsInterrupted.
      GiveWayToSignals();
      const std::string staged_path = staged.Write(c.name, c.file.bytes);
      // Reads the staged copy back from disk with the table's own key count, so what is checked is
      // what was written and not the bytes in memory.
      const DataFileScan scan =
          ScanDataFile(files, staged_path, ReleaseTableKind(c.file.table).key_count);
      if (const std::optional<std::string> problem = Problem(scan)) {
        // Names the final path, since the staged one means nothing to the user. The loop goes on,
        // so one run reports every faulty file.
        std::cerr << kPrefix << out << "/" << c.name << ": " << *problem << "\n";
        status = kFailed;
      }
    }
    if (status != 0) {
      std::cerr << kPrefix << "nothing is written\n";
      return status;
    }
    // The last point at which a signal can still stop the release from moving in.
    GiveWayToSignals();
    staged.Commit();
  } catch (const Error& e) {
    // Must be tested first: once the folder could not be restored, adding "nothing is written"
    // would be untrue.
    if (!staged.intact()) throw;  // the error names what could not be put back
    if (!IsInterrupted(e)) throw e.WithContext("", "; nothing is written");
    // Called here for its result, the path of a folder it could not remove, so that the message
    // can say what is left behind.
    const std::optional<std::string> left = staged.Discard();
    throw e.WithContext("",
                        "; nothing is written: " + out + " is as it was" +
                            (left ? ", but the temporary folder " + *left + " could not be removed"
                                  : " and the temporary folder is removed"));
  }
  for (const CutFile& c : cut) std::cerr << ExportSummary(out + "/" + c.name, c.file) << "\n";
  try {
    GiveWayToSignals();
  } catch (const Error& e) {
    // Too late to stop: the release is in DIR, whole.
    std::cerr << kPrefix << e.description() << " once every file was in " << out
              << ": the release there is whole\n";
    // The status still tells of the interruption, although the files are all in place and their
    // summaries have been printed.
    return InterruptedExitStatus();
  }
  return 0;
}

struct CutOptions {
  std::string database;
  std::string recipe;
  std::string out;
  bool with_collectors_fields = false;
  bool force = false;
};

}  // namespace

Command AddCutCommand(CLI::App& app, FileSystem& files) {
  CLI::App* command = AddCommand(app, "cut");
  // Shared, because CLI11 fills these fields after this function has returned; the copy held by
  // the lambda keeps them alive until the run.
  const auto options = std::make_shared<CutOptions>();
  command->add_option("--db", options->database)->required();
  command->add_option("--recipe", options->recipe)->required();
  command->add_option("--out", options->out)->required();
  command->add_flag(kWithCollectorsFields, options->with_collectors_fields);
  command->add_flag("--force", options->force);
  return {command, [options, &files] {
            // Made before Cut starts and destroyed after it returns, so the watch spans the whole
            // run.
            const InterruptionWatch watch;
            return Cut(files, options->database, options->recipe, options->out,
                       options->with_collectors_fields, options->force);
          }};
}

}  // namespace quillark::dat
