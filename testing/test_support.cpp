/*
 * Gives tests disposable folders, a desktop that answers from a script, SQLite helpers and a way
 * to run child programs. The SQL helpers build on one another: each call to ExecSql or QueryRows
 * opens its own connection and closes it on return, so no database state other than the file is
 * shared between calls. RunProcess drives a Subprocess over pipes and collects what it prints, and
 * LayOutGeneratedRelease uses it to run the release generator. Helpers report failure by throwing
 * std::runtime_error, except that std::filesystem calls may throw their own errors and a child's
 * failure is left in its exit status.
 */
#include "testing/test_support.h"

#include <sqlite3.h>
// Running processes is POSIX's here; on Windows the tests that need it are
// not built, and a temporary folder is made without mkdtemp.
#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#else
#include <random>
#endif

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "testing/file_bytes.h"
#include "testing/subprocess.h"

namespace quillark::testing {
namespace fs = std::filesystem;

TempFolder::TempFolder() {
#ifndef _WIN32
  std::string pattern = (fs::temp_directory_path() / "quillark-test-XXXXXX").string();
  // mkdtemp replaces the X's in place, so afterwards `pattern` holds the name of the folder made.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
#else
  std::random_device seed;
  std::mt19937_64 random(seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path candidate =
        fs::temp_directory_path() / ("quillark-test-" + std::to_string(random() % 1000000000));
    // True only when this call made the folder; a name already taken gives false and another is
    // tried, so two running tests never share one.
    if (fs::create_directory(candidate)) {
      path_ = candidate.string();
      return;
    }
  }
  throw std::runtime_error("cannot make a temporary folder");
#endif
}

TempFolder::~TempFolder() {
  // A destructor must not throw, so every failure here goes into `ignored` and at worst a folder
  // is left behind.
  std::error_code ignored;
  // Tests may leave read-only folders behind; make them removable first.
  for (auto it = fs::recursive_directory_iterator(path_, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored)) {
    // Links are skipped because changing permissions through one would alter its target, perhaps
    // outside this folder. The permission is added before the iterator's increment tries to enter
    // the directory.
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
  }
  fs::remove_all(path_, ignored);
}

std::string TempFolder::Join(const std::string& name) const {
#ifndef _WIN32
  return path_ + "/" + name;
#else
  std::string path = path_ + "\\" + name;
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
#endif
}

void TempFolder::WriteFile(const std::string& name, const std::string& bytes) const {
  // Binary mode keeps "\r\n" and "\n" as given on every platform. Parent folders are not made
  // here: call MakeFolder first for a nested name.
  std::ofstream out(Join(name), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + Join(name));
}

std::string TempFolder::ReadFile(const std::string& name) const {
  return ReadFileBytes(Join(name));
}

bool TempFolder::Exists(const std::string& name) const {
#ifndef _WIN32
  struct stat st;
  // lstat looks at the entry itself, so a link whose target is gone still exists.
  return ::lstat(Join(name).c_str(), &st) == 0;
#else
  std::error_code failed;
  return fs::symlink_status(Join(name), failed).type() != fs::file_type::not_found && !failed;
#endif
}

void TempFolder::MakeFolder(const std::string& name) const { fs::create_directories(Join(name)); }

bool ScriptedDesktop::ShowMessage(const std::string& text, const std::string& title,
                                  Buttons buttons) {
  // Each box is recorded with the pointer shape showing at that moment, which lets a test check
  // both together.
  shown_.push_back({title, text, buttons, pointer_});
  // A box with only an OK button takes no answer from the script, so answers line up with the real
  // questions alone. Once the script runs out, questions are answered yes.
  if (buttons == Buttons::kOk) return true;
  if (answers_.empty()) return true;
  const bool ok = answers_.front();
  answers_.pop_front();
  return ok;
}

void ScriptedDesktop::SetPointer(PointerShape shape) {
  pointer_ = shape;
  pointer_changes_.push_back(shape);
}

FolderFileSystem::FolderFileSystem(std::string folder)
    : FolderFileSystem(NewDefaultFileSystem(), std::move(folder)) {}

// The base class is initialised first, so `*real` is read before the move empties `real`. Moving
// the unique_ptr leaves the file system at the same address, so the reference given to the base
// stays good.
FolderFileSystem::FolderFileSystem(std::unique_ptr<FileSystem> real, std::string folder)
    : ChosenFolderFileSystem(*real, std::move(folder)), real_(std::move(real)) {}

std::string SampleDir() { return QUILLARK_SAMPLE_DIR; }
std::string BuildDir() { return QUILLARK_BUILD_DIR; }

namespace {

struct Connection {
  // A missing file is created, even for a query. SQLite usually hands back a handle when opening
  // fails, and it must be closed here because the destructor doesn't run for a constructor that
  // throws.
  explicit Connection(const std::string& path) {
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK) {
      const std::string message = db ? sqlite3_errmsg(db) : "out of memory";
      sqlite3_close(db);
      throw std::runtime_error("cannot open " + path + ": " + message);
    }
  }
  ~Connection() { sqlite3_close(db); }
  sqlite3* db = nullptr;
};

}  // namespace

void CreateSampleDatabase(const std::string& path, bool with_rows) {
  std::string sql = ReadFileBytes(SampleDir() + "/schema.sql");
  if (with_rows) sql += ReadFileBytes(SampleDir() + "/collection.sql");
  ExecSql(path, sql);
}

void ExecSql(const std::string& path, const std::string& sql) {
  Connection connection(path);
  char* message = nullptr;
  if (sqlite3_exec(connection.db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    // The message is SQLite's allocation, so it is copied before being freed. Statements ahead of
    // the failing one keep their effect unless the script opened a transaction.
    const std::string text = message ? message : "unknown error";
    sqlite3_free(message);
    throw std::runtime_error("SQL failed on " + path + ": " + text);
  }
}

std::vector<std::vector<std::string>> QueryRows(const std::string& path, const std::string& sql) {
  Connection connection(path);
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(connection.db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
    throw std::runtime_error("cannot prepare \"" + sql + "\": " + sqlite3_errmsg(connection.db));
  }
  std::vector<std::vector<std::string>> rows;
  int rc;
  while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
    std::vector<std::string> row;
    for (int i = 0; i < sqlite3_column_count(statement); ++i) {
      const unsigned char* text = sqlite3_column_text(statement, i);
      // An SQL NULL becomes the text "NULL", the same as a stored string "NULL"; use quote() in
      // the query, as RecordsOf does, to tell them apart.
      row.push_back(text ? reinterpret_cast<const char*>(text) : "NULL");
    }
    rows.push_back(std::move(row));
  }
  sqlite3_finalize(statement);
  // The statement is finalized before this throw, since a connection with a live statement cannot
  // be closed.
  if (rc != SQLITE_DONE) throw std::runtime_error("query failed: " + sql);
  return rows;
}

std::string QueryValue(const std::string& path, const std::string& sql) {
  const auto rows = QueryRows(path, sql);
  if (rows.size() != 1 || rows[0].size() != 1) {
    throw std::runtime_error("expected one cell from: " + sql);
  }
  return rows[0][0];
}

// Builds the column list from the table's own schema: columns id and name give quote("id") || '|'
// || quote("name"), so a row reads 1|1|'Bob'. Quoting keeps NULL, numbers and text distinct, and
// ordering by rowid makes two dumps comparable as strings.
std::string RecordsOf(const std::string& path, const std::string& table) {
  const std::string values =
      QueryValue(path,
                 "SELECT group_concat('quote(\"' || name || '\")', ' || ''|'' || ') "
                 "FROM pragma_table_info('" +
                     table + "')");
  std::string records;
  for (const auto& row : QueryRows(
           path, "SELECT rowid || '|' || " + values + " FROM \"" + table + "\" ORDER BY rowid")) {
    records += row.at(0) + "\n";
  }
  return records;
}

#ifndef _WIN32
// The pointers borrow from `strings`, which must outlive them unchanged. The closing null is the
// end mark exec-style calls expect.
std::vector<char*> CStrings(const std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (const std::string& s : strings) pointers.push_back(const_cast<char*>(s.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

std::vector<std::string> ChildEnvironment(const std::vector<std::string>& env) {
  auto replaced = [&env](const std::string& entry) {
    // The name keeps its "=", so replacing PATH= leaves an entry such as PATHS= alone.
    const std::string name = entry.substr(0, entry.find('=') + 1);
    // The display variables are never inherited; a child sees one only when `env` supplies it.
    if (name == "DISPLAY=" || name == "WAYLAND_DISPLAY=") return true;
    for (const auto& e : env) {
      if (e.rfind(name, 0) == 0) return true;
    }
    return false;
  };
  std::vector<std::string> environment;
  for (char** e = environ; *e; ++e) {
    if (!replaced(*e)) environment.push_back(*e);
  }
  environment.insert(environment.end(), env.begin(), env.end());
  return environment;
}

ProcessResult RunProcess(const std::vector<std::string>& argv, const std::string& input,
                         const std::vector<std::string>& env) {
  int in_pipe[2], out_pipe[2], err_pipe[2];
  // Close-on-exec keeps the parent's pipe ends out of the child; a child holding the write end of
  // its own input would never see that input end.
  if (::pipe2(in_pipe, O_CLOEXEC) || ::pipe2(out_pipe, O_CLOEXEC) || ::pipe2(err_pipe, O_CLOEXEC)) {
    throw std::runtime_error("pipe failed");
  }
  // The child's ends are closed here right after the start: while this process held a write end,
  // reading the output would never reach its end.
  Subprocess child(argv, ChildEnvironment(env), {in_pipe[0], out_pipe[1], err_pipe[1]});
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);

  ProcessResult result;
  size_t written = 0;
  int in_fd = in_pipe[1];
  if (input.empty()) {
    ::close(in_fd);
    in_fd = -1;
  }
  int out_fd = out_pipe[0], err_fd = err_pipe[0];
  ::signal(SIGPIPE, SIG_IGN);
  // Runs until both outputs are closed, not until the child exits, so a grandchild that inherited
  // them prolongs the loop.
  while (out_fd >= 0 || err_fd >= 0) {
    pollfd fds[3];
    int n = 0;
    if (in_fd >= 0) fds[n++] = {in_fd, POLLOUT, 0};
    if (out_fd >= 0) fds[n++] = {out_fd, POLLIN, 0};
    if (err_fd >= 0) fds[n++] = {err_fd, POLLIN, 0};
    if (::poll(fds, static_cast<nfds_t>(n), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < n; ++i) {
      // Any event counts, including a hang-up without data: the read below then returns 0 and
      // closes that stream.
      if (!fds[i].revents) continue;
      if (fds[i].fd == in_fd) {
        const ssize_t w = ::write(in_fd, input.data() + written, input.size() - written);
        if (w > 0) written += static_cast<size_t>(w);
        // SIGPIPE is ignored from here on in the whole process, so a child that stopped reading
        // shows up as a failed write; the rest of the input is then dropped.
        if (w < 0 || written == input.size()) {
          ::close(in_fd);
          in_fd = -1;
        }
        continue;
      }
      char buffer[4096];
      const ssize_t r = ::read(fds[i].fd, buffer, sizeof buffer);
      std::string& sink = fds[i].fd == out_fd ? result.out : result.err;
      if (r > 0) {
        sink.append(buffer, static_cast<size_t>(r));
      } else {
        ::close(fds[i].fd);
        (fds[i].fd == out_fd ? out_fd : err_fd) = -1;
      }
    }
  }
  // The child may close its outputs with input still unsent; closing the pipe before Wait lets a
  // child that reads to the end of its input finish.
  if (in_fd >= 0) ::close(in_fd);
  const Subprocess::Ending ending = child.Wait();
  result.exit_status = ending.exit_status;
  result.max_rss_kb = ending.max_rss_kb;
  return result;
}

#endif

// Turns the part of a label before the first colon into an identifier-like name: "row -1, text's
// end: more" gives "row_minus_1_texts_end". Other runs of punctuation collapse into one
// underscore, with none at either end. Different labels can give the same name.
std::string CaseName(const std::string& label) {
  std::string name;
  bool gap = false;
  const std::string words = label.substr(0, label.find(':'));
  for (size_t i = 0; i < words.size(); ++i) {
    const auto c = static_cast<unsigned char>(words[i]);
    if (std::isalnum(c)) {
      if (gap && !name.empty()) name += '_';
      gap = false;
      name += static_cast<char>(c);
    } else if (c == '\'') {
      // "text's" reads as "texts".
    } else if (c == '-' && (i == 0 || !std::isalnum(static_cast<unsigned char>(words[i - 1]))) &&
               i + 1 < words.size() && std::isdigit(static_cast<unsigned char>(words[i + 1]))) {
      if (!name.empty()) name += '_';
      name += "minus";
      gap = true;
    } else {
      gap = true;
    }
  }
  return name;
}

#ifndef _WIN32
void LayOutGeneratedRelease(const std::string& folder, int cards) {
  const ProcessResult made = RunProcess(
      {BuildDir() + "/testing/quillark-bench-release", folder, std::to_string(cards)}, "");
  if (made.exit_status != 0) {
    throw std::runtime_error("quillark-bench-release failed: " + made.out + made.err);
  }
}

std::string InstallProgram(const std::string& name, const std::string& folder) {
  const std::string target = folder + "/" + name;
  fs::copy_file(BuildDir() + "/" + name, target, fs::copy_options::overwrite_existing);
  return target;
}
#endif

}  // namespace quillark::testing
