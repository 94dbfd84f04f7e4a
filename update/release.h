// The card-set release this build of the updater carries, as data.
//
// Everything that belongs to one release and to no other lives in one
// `ReleaseDescription`: the set's name, the prefix of its files, the tables
// it loads in their order, the Card renumbering and the corrective
// statements. The run, the load sequence and the usage text read it. The
// name, the prefix and the tables are data (today fifth_dawn.json), which
// the build reads for the menu entry and the collectors' archive and writes
// as C++ (release_facts.h in the build folder) for `ThisRelease`; the
// machinery around it is the same for every release. The next release is
// a new data file and a new definition of `ThisRelease` (today in
// fifth_dawn.cpp) beside its files' sources (sample/release/, or the folder
// QUILLARK_RELEASE_DIR names). Its tables must be ones the loader
// knows (`TableKinds()`, datafiles/table_loader.h): a release with a table
// of a new kind adds that kind's key rule there too.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace quillark {

// A renumbering of Card's field EncNbr: when the card `title` of `series`
// holds `due_number`, every card from `first` to `last` moves one number
// down, and the card that then holds `base` a second time takes `last`.
struct CardRenumbering {
  const char* series;
  const char* title;
  int32_t due_number;
  int32_t first;
  int32_t last;
  int32_t base;
};

struct ReleaseDescription {
  const char* name;    // the set's display name, shown in the question
  const char* prefix;  // begins every file of the release
  // The tables whose data files are loaded, in this order; each must be a
  // table the loader knows.
  std::span<const char* const> tables;
  CardRenumbering renumbering;
  // Run in this order, each in the home engine's dialect.
  std::span<const char* const> corrective_statements;
};

// The release of this build.
const ReleaseDescription& ThisRelease();

// The series graphic of `release`, in the Quillark folder beside its data
// files: "FD.gif".
inline std::string GraphicName(const ReleaseDescription& release) {
  return std::string(release.prefix) + ".gif";
}

// Where the run moves the series graphic, relative to the Quillark folder.
inline std::string GraphicDestination(const ReleaseDescription& release) {
  return "Graphics/Series/" + GraphicName(release);
}

}  // namespace quillark
