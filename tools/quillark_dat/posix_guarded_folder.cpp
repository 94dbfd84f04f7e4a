/*
 * Answers the output guard's questions about a folder's entries through one descriptor, opened at
 * construction and used for each later lookup. Renaming the folder meanwhile therefore does not
 * change which folder is asked. A path is first split by `FolderAndName`, after its links are
 * followed, and the folder part is then opened here.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "shell/descriptor.h"
#include "tools/quillark_dat/guarded_folder.h"
#include "tools/quillark_dat/output_file.h"

namespace quillark::dat {

struct GuardedFolder::Open {
  explicit Open(const std::string& folder)
      : fd(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    // When the open fails `st` stays zeroed, so `SameAs` tests `opened()` first: two unopened
    // folders would otherwise compare equal.
    if (fd.get() >= 0) ::fstat(fd.get(), &st);
  }
  Descriptor fd;
  struct stat st {};
};

GuardedFolder::GuardedFolder(const std::string& folder) : open_(std::make_unique<Open>(folder)) {}

GuardedFolder::~GuardedFolder() = default;

bool GuardedFolder::opened() const { return open_->fd.get() >= 0; }

bool GuardedFolder::SameAs(const GuardedFolder& other) const {
  return opened() && other.opened() && open_->st.st_dev == other.open_->st.st_dev &&
         open_->st.st_ino == other.open_->st.st_ino;
}

std::optional<GuardedEntry> GuardedFolder::Entry(const std::string& name) const {
  struct stat st;
  // Flag 0 follows a symbolic link, so the entry describes the file reached; a dangling link
  // counts as missing.
  if (!opened() || ::fstatat(open_->fd.get(), name.c_str(), &st, 0) != 0) return std::nullopt;
  return GuardedEntry{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
                      S_ISREG(st.st_mode), static_cast<uint64_t>(st.st_size)};
}

bool GuardedFolder::IsSqliteDatabase(const std::string& name) const {
  static constexpr char kMagic[] = "SQLite format 3";  // with its NUL: 16 bytes
  // The guard asks this of regular files: opening a FIFO for reading would wait for a writer.
  Descriptor fd(::openat(open_->fd.get(), name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (fd.get() < 0) return false;
  char head[sizeof kMagic];
  size_t got = 0;
  // A read may return fewer bytes than asked or be interrupted, so it is repeated until 16 bytes
  // or the end; a shorter file is no database.
  while (got < sizeof head) {
    const ssize_t n = ::read(fd.get(), head + got, sizeof head - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  return got == sizeof head && std::memcmp(head, kMagic, sizeof head) == 0;
}

std::string GuardedFolder::PathOf(const std::string& name) const {
  // The path works only while this object holds its descriptor open.
  return "/proc/self/fd/" + std::to_string(open_->fd.get()) + "/" + name;
}

std::pair<std::string, std::string> FolderAndName(const std::string& path) {
  const std::string followed = FollowLinks(path);
  const size_t slash = followed.rfind('/');
  if (slash == std::string::npos) return {".", followed};
  // "/a" gives "/" and "a"; "d/x.dat" gives "d" and "x.dat".
  return {slash == 0 ? "/" : followed.substr(0, slash), followed.substr(slash + 1)};
}

}  // namespace quillark::dat
