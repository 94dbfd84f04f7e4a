#include "tools/quillark_dat/output_guard.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <memory>

#include "base/error.h"
#include "base/letter_case.h"
#include "shell/descriptor.h"
#include "shell/file_system.h"
#include "tools/quillark_dat/data_file_scan.h"
#include "tools/quillark_dat/output_file.h"
#include "tools/quillark_dat/standard_streams.h"

namespace quillark::dat {
namespace {

constexpr const char* kCompanions[] = {"-journal", "-wal", "-shm"};

[[noreturn]] void Refuse(const std::string& what) {
  throw Error::Updater(error_number::kCantOpenDatabase, what, Cause::kContent);
}

// A folder, open, and a name in it: where a path lands.
struct Place {
  std::unique_ptr<Descriptor> folder;  // -1 when the folder cannot be opened
  struct stat folder_stat {};
  std::string name;
};

Place PlaceOf(const std::string& folder, const std::string& name) {
  Place place;
  place.folder = std::make_unique<Descriptor>(
      ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (place.folder->get() >= 0) ::fstat(place.folder->get(), &place.folder_stat);
  place.name = name;
  return place;
}

Place PlaceOf(const std::string& path) {
  const std::string followed = FollowLinks(path);
  const size_t slash = followed.rfind('/');
  if (slash == std::string::npos) return PlaceOf(".", followed);
  return PlaceOf(slash == 0 ? "/" : followed.substr(0, slash), followed.substr(slash + 1));
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The entry `name` of the place's folder, links followed.
std::optional<struct stat> EntryOf(const Place& place, const std::string& name) {
  struct stat st;
  if (place.folder->get() < 0 || ::fstatat(place.folder->get(), name.c_str(), &st, 0) != 0) {
    return std::nullopt;
  }
  return st;
}

// Whether the regular file `name` in the place's folder begins as an SQLite
// database does.
bool IsSqliteDatabase(const Place& place, const std::string& name) {
  static constexpr char kMagic[] = "SQLite format 3";  // with its NUL: 16 bytes
  Descriptor fd(::openat(place.folder->get(), name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (fd.get() < 0) return false;
  char head[sizeof kMagic];
  size_t got = 0;
  while (got < sizeof head) {
    const ssize_t n = ::read(fd.get(), head + got, sizeof head - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  return got == sizeof head && std::memcmp(head, kMagic, sizeof head) == 0;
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
              const struct stat& existing) {
  if (a == b) return true;
  if (!EqualsIgnoringCase(a, b)) return false;
  const std::optional<struct stat> other = EntryOf(place, OtherCase(b));
  return other && OtherCase(b) != b && SameFile(*other, existing);
}

void CheckDatabase(const std::string& path, const Place& out, const std::string& database) {
  const Place db = PlaceOf(database);
  const std::optional<struct stat> db_file = EntryOf(db, db.name);
  const std::optional<struct stat> out_file = EntryOf(out, out.name);
  const auto refuse = [&](const std::string& suffix) {
    Refuse("\"" + path + "\" is " + (suffix.empty() ? "" : "the " + suffix + " file of ") +
           "the database \"" + database + "\" that it reads");
  };
  if (db_file && out_file && SameFile(*db_file, *out_file)) refuse("");
  if (out.folder->get() < 0 || db.folder->get() < 0 || !SameFile(out.folder_stat, db.folder_stat)) {
    return;
  }
  if (db_file ? SameName(out, out.name, db.name, *db_file) : out.name == db.name) refuse("");
  const auto companion = Companion(out.name);
  if (!companion) return;
  if (db_file ? SameName(out, companion->first, db.name, *db_file) : companion->first == db.name) {
    refuse(companion->second);
  }
}

// Whether the regular file `name` of the place reads as a data file: a
// column count and whole identifiers (its rows may be cut short), or empty.
bool IsDataFileOrEmpty(const Place& place, const std::string& name, const struct stat& st) {
  if (st.st_size == 0) return true;
  const std::unique_ptr<FileSystem> files = NewPosixFileSystem();
  const std::string path = "/proc/self/fd/" + std::to_string(place.folder->get()) + "/" + name;
  const DataFileScan scan = ScanDataFile(*files, path, 1);
  return scan.column_count && *scan.column_count >= 1 && scan.ending != Ending::kNoCount &&
         scan.ending != Ending::kInHeader && scan.ending != Ending::kBadValue;
}

void CheckPlace(const std::string& path, const Place& place, const OutputGuard& guard) {
  if (guard.database) CheckDatabase(path, place, *guard.database);
  if (place.folder->get() < 0) return;  // the write itself fails
  if (const auto companion = Companion(place.name)) {
    const std::optional<struct stat> base = EntryOf(place, companion->first);
    if (base && S_ISREG(base->st_mode) && IsSqliteDatabase(place, companion->first)) {
      Refuse("\"" + path + "\" is the " + companion->second + " file of the SQLite database \"" +
             companion->first + "\" beside it: no command writes there, --force or not");
    }
  }
  const std::optional<struct stat> existing = EntryOf(place, place.name);
  if (!existing || !S_ISREG(existing->st_mode)) return;
  if (IsSqliteDatabase(place, place.name)) {
    Refuse("\"" + path + "\" is an SQLite database: no command replaces one, --force or not");
  }
  if (!guard.force && !IsDataFileOrEmpty(place, place.name, *existing)) {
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
