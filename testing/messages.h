// The updater's messages as its users read them, written out once for the
// tests. A test compares with these copies, never with the program's own
// constants, so that a changed message fails a test instead of changing
// the test with it.
#pragma once

#include <string>

namespace quillark::testing::messages {

inline constexpr const char* kQuestion =
    "This procedure will load the cards for the \"Fifth Dawn\" set \r\n"
    "to the Quillark database. Do you wish to proceed?";

inline constexpr const char* kCannotOpen =
    "Unable to open the Quillark database!  Please ensure that this\r\n"
    "program and the associated files are in the Quillark directory.\r\n"
    "Also ensure that the database is NOT currently open in Access.";

inline constexpr const char* kConfigurationProblem =
    "Unable to complete this update due to a configuration\r\n"
    "problem. Please install the latest version of\r\n"
    "the Quillark and rerun this update procedure.\r\n"
    "We apologize for the inconvenience.";

// Ends the reason line and the unexpected-error text of every stop before
// the commit.
inline constexpr const char* kNothingChanged =
    "Nothing was changed; every release file is still here.";

inline constexpr const char* kLoaded = "Series Successfully Loaded!";

inline std::string MissingFile(const std::string& name) {
  return "Unable to find data file \"" + name + "\"!";
}

}  // namespace quillark::testing::messages
