/*
 * Resolves relative names to the spelling found on disk. ResolvePath walks a name component by
 * component and asks FindEntry for each. FindEntry reduces what MatchingEntries returns to none,
 * one or an error, so an ambiguous component ends the whole resolution with an exception.
 */
#include <string_view>

#include "base/error.h"

#include "shell/file_system.h"

namespace quillark {
namespace {

// What separates the components of a path where the program runs.
#ifdef _WIN32
constexpr char kSeparator = '\\';
#else
constexpr char kSeparator = '/';
#endif

}  // namespace

Error FileStillBeingWritten(const std::string& path) {
  return Error::Updater(error_number::kFileStillBeingWritten,
                        "The data file \"" + path +
                            "\" is still being written by another program; it is kept for a "
                            "later run.",
                        Cause::kEnvironment);
}

std::optional<std::string> FileSystem::FindEntry(const std::string& folder,
                                                 const std::string& name) {
  const std::vector<std::string> entries = MatchingEntries(folder, name);
  if (entries.empty()) return std::nullopt;
  // An exact spelling comes back alone from MatchingEntries, so several entries mean none is
  // exact.
  if (entries.size() == 1) return entries.front();
  std::string candidates;
  for (const std::string& entry : entries) {
    candidates += (candidates.empty() ? "\"" : ", \"") + entry + "\"";
  }
  throw Error::Updater(error_number::kAmbiguousName,
                       "Several files in \"" + folder + "\" match \"" + name + "\" (" + candidates +
                           ") and none is spelt exactly so; each is kept, none used.",
                       Cause::kEnvironment);
}

// With SUB in "/d" but no x.txt inside it, "Sub//x.txt" gives "/d/SUB/x.txt": the empty component
// is skipped and a missing one keeps its given spelling.
std::string ResolvePath(FileSystem& files, const std::string& folder,
                        const std::string& relative_name) {
  std::string path = folder;
  std::string_view rest = relative_name;
  while (!rest.empty()) {
    const size_t slash = rest.find('/');
    const std::string component(rest.substr(0, slash));
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (component.empty()) continue;
    // Searches the path resolved so far, so each component relies on the earlier ones' real
    // spelling.
    const std::optional<std::string> found = files.FindEntry(path, component);
    path += kSeparator;
    path += found ? *found : component;
  }
  return path;
}

}  // namespace quillark
