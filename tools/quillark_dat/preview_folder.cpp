#include "tools/quillark_dat/preview_folder.h"

#include <sqlite3.h>
#include <stdlib.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "base/error.h"
#include "base/letter_case.h"
#include "datafiles/table_loader.h"
#include "tools/quillark_dat/preview.h"
#include "tools/quillark_dat/release_tables.h"
#include "update/release.h"

namespace quillark::dat {
namespace {

void Link(const std::string& target, const std::string& link) {
  if (::symlink(target.c_str(), link.c_str()) != 0) throw Error::FromErrno("Cannot link", link);
}

}  // namespace

TemporaryFolder::TemporaryFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "quillark-preview-XXXXXX");
  if (!::mkdtemp(pattern.data())) throw Error::FromErrno("Cannot create", pattern);
  path_ = pattern;
}

bool TemporaryFolder::Remove() {
  if (removed_) return true;
  std::error_code failed;
  std::filesystem::remove_all(path_, failed);
  removed_ = !failed;
  return removed_;
}

std::string Absolute(const std::string& path) {
  std::error_code failed;
  const std::filesystem::path absolute = std::filesystem::absolute(path, failed);
  if (failed) return path;
  std::string text = absolute.lexically_normal().string();
  if (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

uint64_t FileSize(const std::string& path) {
  std::error_code failed;
  const uintmax_t size = std::filesystem::file_size(path, failed);
  return failed ? 0 : size;
}

std::map<std::string, std::string> LinkSources(FileSystem& files,
                                               const std::vector<std::string>& sources,
                                               const std::string& folder) {
  const ReleaseDescription& release = ThisRelease();
  std::map<std::string, std::string> read;
  std::error_code failed;
  if (sources.size() == 1 && std::filesystem::is_directory(sources[0], failed)) {
    // Every entry that matches a release name in any letter case, under
    // its own name: the run then finds among them what it would find in
    // that folder.
    const std::string source = Absolute(sources[0]);
    std::vector<std::string> names = {GraphicName(release)};
    for (const char* table : release.tables) {
      names.push_back(DataFileName(release.prefix, ReleaseTableKind(table)));
    }
    for (const auto& entry : std::filesystem::directory_iterator(source)) {
      const std::string name = entry.path().filename().string();
      for (const std::string& wanted : names) {
        if (EqualsIgnoringCase(name, wanted)) Link(source + "/" + name, folder + "/" + name);
      }
    }
    for (const char* table : release.tables) {
      const std::string name = DataFileName(release.prefix, ReleaseTableKind(table));
      if (const std::optional<std::string> found = files.FindEntry(source, name)) {
        read[table] = source + "/" + *found;
      }
    }
    return read;
  }
  for (const std::string& source : sources) {
    const std::string name = source.substr(source.find_last_of('/') + 1);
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
    Link(Absolute(source), folder + "/" + DataFileName(release.prefix, *file->kind));
  }
  return read;
}

bool IsFullDisk(const Error& error) {
  return (error.source() == ErrorSource::kEngine && (error.number() & 0xff) == SQLITE_FULL) ||
         (error.source() == ErrorSource::kFileSystem && error.number() == ENOSPC);
}

Error NoRoomForTheCopy(const std::string& folder, const std::string& context) {
  errno = ENOSPC;
  return Error::FromErrno("No room for the private copy of the collection in",
                          std::filesystem::path(folder).parent_path().string())
      .WithContext("", context);
}

void CopyCollection(ReadOnlyDatabase& snapshot, const std::string& copy,
                    const std::string& collection, const std::string& folder) {
  try {
    snapshot.CopyTo(copy);
  } catch (const Error& e) {
    const bool full = IsFullDisk(e);
    // What is free once the part copied is gone.
    for (const char* suffix : {"", "-journal"}) ::unlink((copy + suffix).c_str());
    const uint64_t needed = FileSize(collection);
    struct statvfs room;
    const bool roomless = ::statvfs(folder.c_str(), &room) == 0 &&
                          static_cast<uint64_t>(room.f_bavail) * room.f_frsize < needed;
    if (!full && !roomless) throw;
    throw NoRoomForTheCopy(folder, " (the copy takes " + std::to_string(needed) +
                                       " bytes): set TMPDIR to a folder with room; " +
                                       e.description());
  }
}

}  // namespace quillark::dat
