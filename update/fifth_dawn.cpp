// The Fifth Dawn release.
#include "update/release.h"
#include "update/release_facts.h"

namespace quillark {
namespace {

// Corrections to earlier releases' data: the sets no longer legal in two
// formats, the Mirrodin cycle, and room at the top of the goals' order.
constexpr const char* kCorrectiveStatements[] = {
    "UPDATE Series SET LegalE = FALSE WHERE SeriesCD IN "
    "(\"5E\",\"IA\",\"HM\",\"AC\",\"MR\",\"VS\",\"WL\")",
    "UPDATE Series SET LegalS = FALSE WHERE SeriesCD IN "
    "(\"IV\",\"PS\",\"AP\",\"OD\",\"TO\",\"JU\")",
    "INSERT INTO Cycle VALUES (10,\"Mirrodin Cycle\")",
    "UPDATE Goal SET SortOrder = SortOrder + 100",
};

// Ironfist Crusher was filed last of the Onslaught cards, at 38043, and
// every card from 38001 on one number too high.
constexpr CardRenumbering kOnslaughtNumbers = {"ON", "Ironfist Crusher", 38043, 38001, 38043,
                                               38000};

// The name, prefix and tables come from fifth_dawn.json.
constexpr ReleaseDescription kFifthDawn = {
    release_facts::kName, release_facts::kPrefix, release_facts::kTables,
    kOnslaughtNumbers,    kCorrectiveStatements,
};

}  // namespace

const ReleaseDescription& ThisRelease() { return kFifthDawn; }

}  // namespace quillark
