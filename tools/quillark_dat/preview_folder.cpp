/*
 * Prepares the private folder a preview works in. TemporaryFolder makes it and later removes the
 * whole tree; LinkSources and CopyCollection need it to exist already, and put the release's files
 * and the copy of the collection into it. A copy that fails is deleted at once, and lack of room
 * is told apart from other failures before the error goes on.
 */
#include "tools/quillark_dat/preview_folder.h"

#include <sqlite3.h>

#include "base/error.h"
#include "base/letter_case.h"
#include "datafiles/table_loader.h"
#include "tools/quillark_dat/preview.h"
#include "tools/quillark_dat/release_tables.h"
#include "update/release.h"

namespace quillark::dat {
TemporaryFolder::TemporaryFolder() : path_(NewPrivateFolder()) {}

bool TemporaryFolder::Remove() {
  // After a successful removal the destructor does nothing; after a failed one removed_ stays
  // false, so the destructor tries again.
  if (removed_) return true;
  removed_ = RemoveTree(path_);
  return removed_;
}

std::map<std::string, std::string> LinkSources(FileSystem& files,
                                               const std::vector<std::string>& sources,
                                               const std::string& folder) {
  const ReleaseDescription& release = ThisRelease();
  std::map<std::string, std::string> read;
  // Only a folder given alone is searched. Among several sources, a folder is judged by its name
  // like a data file.
  if (sources.size() == 1 && IsFolder(sources[0])) {
    // Every entry that matches a release name in any letter case, under
    // its own name: the run then finds among them what it would find in
    // that folder.
    const std::string source = Absolute(sources[0]);
    std::vector<std::string> names = {GraphicName(release)};
    for (const char* table : release.tables) {
      names.push_back(DataFileName(release.prefix, ReleaseTableKind(table)));
    }
    for (const std::string& name : FolderEntries(source)) {
      for (const std::string& wanted : names) {
        if (EqualsIgnoringCase(name, wanted)) {
          LinkFile(source + kSeparator + name, folder + kSeparator + name);
        }
      }
    }
    for (const char* table : release.tables) {
      const std::string name = DataFileName(release.prefix, ReleaseTableKind(table));
      // A table without a file is no error here: it is merely absent from the returned map.
      if (const std::optional<std::string> found = files.FindEntry(source, name)) {
        read[table] = source + kSeparator + *found;
      }
    }
    return read;
  }
  for (const std::string& source : sources) {
    // For a bare "FDCard.dat" find_last_of() gives npos, and npos + 1 wraps to 0, so the whole
    // string is the name.
    const std::string name = source.substr(source.find_last_of(kSeparators) + 1);
    const std::optional<DataFileOf> file = TableOfDataFile(name);
    if (!file) {
      throw UnusableSources(Error::Updater(error_number::kBadFileFormat,
                                           "cannot tell from the name \"" + source +
                                               "\" which table it loads (it names none of " +
                                               ReleaseTableList() + ")",
                                           Cause::kContent));
    }
    // Tested before linking, as both files would get the same link name. The same file given twice
    // is refused too.
    if (read.count(file->kind->name)) {
      throw UnusableSources(Error::Updater(error_number::kBadFileFormat,
                                           "\"" + read[file->kind->name] + "\" and \"" + source +
                                               "\" are both data files of " + file->kind->name,
                                           Cause::kContent));
    }
    read[file->kind->name] = source;
    // A relative target of a symbolic link is resolved from the link's own folder, not the working
    // folder, hence Absolute().
    LinkFile(Absolute(source), folder + kSeparator + DataFileName(release.prefix, *file->kind));
  }
  return read;
}

bool IsFullDisk(const Error& error) {
  // SQLite's extended result codes keep the primary code in their low byte, so the mask matches
  // those as well.
  return (error.source() == ErrorSource::kEngine && (error.number() & 0xff) == SQLITE_FULL) ||
         (error.source() == ErrorSource::kFileSystem && IsNoRoomNumber(error.number()));
}

Error NoRoomForTheCopy(const std::string& folder, const std::string& context) {
  // Names the parent, since the private folder itself is temporary: for "/tmp/x" the message says
  // "/tmp".
  return NoRoomError("No room for the private copy of the collection in",
                     folder.substr(0, folder.find_last_of(kSeparators)))
      .WithContext("", context);
}

void CopyCollection(ReadOnlyDatabase& snapshot, const std::string& copy,
                    const std::string& collection, const std::string& folder) {
  try {
    snapshot.CopyTo(copy);
  } catch (const Error& e) {
    const bool full = IsFullDisk(e);
    // What is free once the part copied is gone.
    for (const char* suffix : {"", "-journal"}) DeleteQuietly(copy + suffix);
    const uint64_t needed = FileSize(collection);
    const std::optional<uint64_t> room = FreeRoom(folder);
    // With 5000 bytes needed and 3000 free, this is lack of room whatever SQLite reported. An
    // unknown size counts as 0 and an unknown room as enough, so in either case only `full` can
    // decide.
    const bool roomless = room && *room < needed;
    if (!full && !roomless) throw;
    throw NoRoomForTheCopy(folder, " (the copy takes " + std::to_string(needed) +
                                       " bytes): set TMPDIR to a folder with room; " +
                                       e.description());
  }
}

}  // namespace quillark::dat
