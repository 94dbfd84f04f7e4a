#include "tools/quillark_dat/output_guard.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <memory>

#include "base/error.h"
#include "base/letter_case.h"
#include "shell/file_system.h"
#include "tools/quillark_dat/data_file_scan.h"
#include "tools/quillark_dat/guarded_folder.h"
#include "tools/quillark_dat/standard_streams.h"

namespace quillark::dat {
namespace {

constexpr const char* kCompanions[] = {"-journal", "-wal", "-shm"};

[[noreturn]] void Refuse(const std::string& what) {
  throw Error::Updater(error_number::kCantOpenDatabase, what, Cause::kContent);
}

// A folder, open, and a name in it: where a path lands.
struct Place {
  std::unique_ptr<GuardedFolder> folder;
  std::string name;
};

Place PlaceOf(const std::string& folder, const std::string& name) {
  return {std::make_unique<GuardedFolder>(folder), name};
}

Place PlaceOf(const std::string& path) {
  const auto [folder, name] = FolderAndName(path);
  return PlaceOf(folder, name);
}

// The companion suffix `name` ends with, in any letter case, and the
// database name before it.
std::optional<std::pair<std::string, std::string>> Companion(const std::string& name) {
  for (const char* suffix : kCompanions) {
    const size_t length = std::strlen(suffix);
    if (name.size() > length && EqualsIgnoringCase(name.substr(name.size() - length), suffix)) {
      return std::pair<std::string, std::string>{name.substr(0, name.size() - length), suffix + 1};
    }
  }
  return std::nullopt;
}

// `name` with each letter's case turned, to ask the folder whether it
// tells the two apart.
std::string OtherCase(std::string name) {
  for (char& c : name) {
    const unsigned char u = static_cast<unsigned char>(c);
    c = static_cast<char>(std::isupper(u) ? std::tolower(u) : std::toupper(u));
  }
  return name;
}

// Whether `a` and `b` are one name in the place's folder, whose entry
// `existing` (named `b`) tells how it compares letters.
bool SameName(const Place& place, const std::string& a, const std::string& b,
              const GuardedEntry& existing) {
  if (a == b) return true;
  if (!EqualsIgnoringCase(a, b)) return false;
  const std::optional<GuardedEntry> other = place.folder->Entry(OtherCase(b));
  return other && OtherCase(b) != b && other->SameFile(existing);
}

void CheckDatabase(const std::string& path, const Place& out, const std::string& database) {
  const Place db = PlaceOf(database);
  const std::optional<GuardedEntry> db_file = db.folder->Entry(db.name);
  const std::optional<GuardedEntry> out_file = out.folder->Entry(out.name);
  const auto refuse = [&](const std::string& suffix) {
    Refuse("\"" + path + "\" is " + (suffix.empty() ? "" : "the " + suffix + " file of ") +
           "the database \"" + database + "\" that it reads");
  };
  if (db_file && out_file && db_file->SameFile(*out_file)) refuse("");
  if (!out.folder->SameAs(*db.folder)) return;
  if (db_file ? SameName(out, out.name, db.name, *db_file) : out.name == db.name) refuse("");
  const auto companion = Companion(out.name);
  if (!companion) return;
  if (db_file ? SameName(out, companion->first, db.name, *db_file) : companion->first == db.name) {
    refuse(companion->second);
  }
}

// Whether the regular file `name` of the place reads as a data file: a
// column count and whole identifiers (its rows may be cut short).
bool IsDataFile(const Place& place, const std::string& name) {
  const std::unique_ptr<FileSystem> files = NewDefaultFileSystem();
  const DataFileScan scan = ScanDataFile(*files, place.folder->PathOf(name), 1);
  return scan.column_count && *scan.column_count >= 1 && scan.ending != Ending::kNoCount &&
         scan.ending != Ending::kInHeader && scan.ending != Ending::kBadValue;
}

void CheckPlace(const std::string& path, const Place& place, const OutputGuard& guard) {
  if (guard.database) CheckDatabase(path, place, *guard.database);
  if (!place.folder->opened()) return;  // the write itself fails
  if (const auto companion = Companion(place.name)) {
    const std::optional<GuardedEntry> base = place.folder->Entry(companion->first);
    if (base && base->regular && place.folder->IsSqliteDatabase(companion->first)) {
      Refuse("\"" + path + "\" is the " + companion->second + " file of the SQLite database \"" +
             companion->first + "\" beside it: no command writes there, --force or not");
    }
  }
  const std::optional<GuardedEntry> existing = place.folder->Entry(place.name);
  if (!existing || !existing->regular) return;
  if (place.folder->IsSqliteDatabase(place.name)) {
    Refuse("\"" + path + "\" is an SQLite database: no command replaces one, --force or not");
  }
  if (!guard.force && existing->size != 0 && !IsDataFile(place, place.name)) {
    Refuse("\"" + path + "\" exists and is not a data file: --force replaces it");
  }
}

}  // namespace

void GuardOutput(const std::string& path, const OutputGuard& guard) {
  if (path == kStandardStream) return;
  CheckPlace(path, PlaceOf(path), guard);
}

void GuardOutputIn(const std::string& folder, const std::string& name, const OutputGuard& guard) {
  CheckPlace(folder + "/" + name, PlaceOf(folder, name), guard);
}

void RefuseDatabaseAsOutput(const std::string& path, const std::string& database) {
  if (path == kStandardStream) return;
  CheckDatabase(path, PlaceOf(path), database);
}

}  // namespace quillark::dat
