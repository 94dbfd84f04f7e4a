#include "tools/quillark_dat/preview_folder.h"

#include <sqlite3.h>

#include <filesystem>

#include "base/error.h"
#include "base/letter_case.h"
#include "datafiles/table_loader.h"
#include "tools/quillark_dat/preview.h"
#include "tools/quillark_dat/release_tables.h"
#include "update/release.h"

namespace quillark::dat {
namespace {

// `path` (UTF-8) as the standard library's path, whatever the platform's
// narrow code page.
std::filesystem::path PathOf(const std::string& path) {
  return std::filesystem::path(std::u8string(path.begin(), path.end()));
}

std::string Utf8Of(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace

TemporaryFolder::TemporaryFolder() : path_(NewPrivateFolder()) {}

bool TemporaryFolder::Remove() {
  if (removed_) return true;
  std::error_code failed;
  std::filesystem::remove_all(PathOf(ExtendedFormOf(path_)), failed);
  removed_ = !failed;
  return removed_;
}

std::string Absolute(const std::string& path) {
  std::error_code failed;
  const std::filesystem::path absolute = std::filesystem::absolute(PathOf(path), failed);
  if (failed) return path;
  std::string text = Utf8Of(absolute.lexically_normal());
  if (text.size() > 1 && text.back() == kSeparator) text.pop_back();
  return text;
}

uint64_t FileSize(const std::string& path) {
  std::error_code failed;
  const uintmax_t size = std::filesystem::file_size(PathOf(ExtendedFormOf(path)), failed);
  return failed ? 0 : size;
}

std::map<std::string, std::string> LinkSources(FileSystem& files,
                                               const std::vector<std::string>& sources,
                                               const std::string& folder) {
  const ReleaseDescription& release = ThisRelease();
  std::map<std::string, std::string> read;
  std::error_code failed;
  if (sources.size() == 1 && std::filesystem::is_directory(PathOf(sources[0]), failed)) {
    // Every entry that matches a release name in any letter case, under
    // its own name: the run then finds among them what it would find in
    // that folder.
    const std::string source = Absolute(sources[0]);
    std::vector<std::string> names = {GraphicName(release)};
    for (const char* table : release.tables) {
      names.push_back(DataFileName(release.prefix, ReleaseTableKind(table)));
    }
    for (const auto& entry : std::filesystem::directory_iterator(PathOf(source))) {
      const std::string name = Utf8Of(entry.path().filename());
      for (const std::string& wanted : names) {
        if (EqualsIgnoringCase(name, wanted)) {
          LinkFile(source + kSeparator + name, folder + kSeparator + name);
        }
      }
    }
    for (const char* table : release.tables) {
      const std::string name = DataFileName(release.prefix, ReleaseTableKind(table));
      if (const std::optional<std::string> found = files.FindEntry(source, name)) {
        read[table] = source + kSeparator + *found;
      }
    }
    return read;
  }
  for (const std::string& source : sources) {
    const std::string name = source.substr(source.find_last_of(kSeparators) + 1);
    const std::optional<DataFileOf> file = TableOfDataFile(name);
    if (!file) {
      throw UnusableSources(Error::Updater(error_number::kBadFileFormat,
                                           "cannot tell from the name \"" + source +
                                               "\" which table it loads (it names none of " +
                                               ReleaseTableList() + ")",
                                           Cause::kContent));
    }
    if (read.count(file->kind->name)) {
      throw UnusableSources(Error::Updater(error_number::kBadFileFormat,
                                           "\"" + read[file->kind->name] + "\" and \"" + source +
                                               "\" are both data files of " + file->kind->name,
                                           Cause::kContent));
    }
    read[file->kind->name] = source;
    LinkFile(Absolute(source), folder + kSeparator + DataFileName(release.prefix, *file->kind));
  }
  return read;
}

bool IsFullDisk(const Error& error) {
  return (error.source() == ErrorSource::kEngine && (error.number() & 0xff) == SQLITE_FULL) ||
         (error.source() == ErrorSource::kFileSystem && IsNoRoomNumber(error.number()));
}

Error NoRoomForTheCopy(const std::string& folder, const std::string& context) {
  return NoRoomError("No room for the private copy of the collection in",
                     Utf8Of(PathOf(folder).parent_path()))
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
    const bool roomless = room && *room < needed;
    if (!full && !roomless) throw;
    throw NoRoomForTheCopy(folder, " (the copy takes " + std::to_string(needed) +
                                       " bytes): set TMPDIR to a folder with room; " +
                                       e.description());
  }
}

}  // namespace quillark::dat
