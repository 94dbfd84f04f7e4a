// quillark-dat preview: what the update would do to a collection.
#include <iostream>
#include <memory>

#include "base/error.h"
#include "tools/quillark_dat/commands.h"
#include "tools/quillark_dat/interruptions.h"
#include "tools/quillark_dat/preview.h"
#include "tools/quillark_dat/preview_report.h"

namespace quillark::dat {
namespace {

// Returns the exit status the preview predicts, unless GiveWayToSignals() throws after the report
// is out; then the interrupted status replaces it. Notes go to standard error, so JSON on standard
// output stays one parseable document.
int Preview(const std::string& collection, const std::vector<std::string>& sources,
            const std::string& format) {
  ReleasePreview preview;
  try {
    preview = PreviewRelease(collection, sources);
  } catch (const UnusableSources& e) {
    // Sources that cannot be used become a usage error; other errors leave this function as they
    // are.
    throw UsageError(e.description());
  }
  std::cout << (format == "json" ? PreviewJson(preview) : PreviewText(preview));
  const std::string copy = preview.copy_left
                               ? "its private copy could not be removed from " + *preview.copy_left
                               : "its private copy is removed";
  if (preview.copy_left) {
    // Without the flush, the note could appear ahead of the buffered report it follows.
    std::cout.flush();
    std::cerr << kPrefix << copy << "\n";
  }
  try {
    GiveWayToSignals();
  } catch (const Error& e) {
    // Too late to stop: the report is out, the private copy gone with it.
    std::cout.flush();
    std::cerr << kPrefix << e.description() << " once the preview was told; " << copy << "\n";
    return InterruptedExitStatus();
  }
  return preview.exit_status;
}

struct PreviewOptions {
  std::string database;
  std::string format = "text";
  std::vector<std::string> sources;
};

}  // namespace

Command AddPreviewCommand(CLI::App& app) {
  CLI::App* command = AddCommand(app, "preview");
  // CLI11 fills these fields through references after this function has returned, so the action
  // shares their ownership.
  const auto options = std::make_shared<PreviewOptions>();
  command->add_option("--db", options->database)->required();
  command->add_option("--format", options->format)->check(CLI::IsMember({"text", "json"}));
  command->add_option("SOURCE", options->sources)->required();
  return {command, [options] {
            // Made before the preview starts and destroyed after it returns, so the call to
            // GiveWayToSignals() falls within its life.
            const InterruptionWatch watch;
            return Preview(options->database, options->sources, options->format);
          }};
}

}  // namespace quillark::dat
