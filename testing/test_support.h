// The small language the tests are written in: temporary Quillark folders,
// a scripted desktop, SQLite fixtures built from the sample schema, and the
// built programs run as real processes.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "shell/desktop.h"
#include "shell/file_system.h"
#include "shell/shell.h"

namespace quillark::testing {

// A fresh empty folder below the system's temporary folder, removed with
// everything in it when the object goes.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& path() const { return path_; }
  // The path of `name` ('/' between its components) in the folder, with
  // the platform's separator.
  std::string Join(const std::string& name) const;

  void WriteFile(const std::string& name, const std::string& bytes) const;
  std::string ReadFile(const std::string& name) const;
  bool Exists(const std::string& name) const;      // any kind of entry, links not followed
  void MakeFolder(const std::string& name) const;  // parents too

 private:
  std::string path_;
};

// One box the scripted desktop was asked to show.
struct ShownMessage {
  std::string title;
  std::string text;
  Buttons buttons;
  PointerShape pointer;  // the pointer while the box was shown
};

// A desktop that records every box and answers OK/Cancel boxes from a script
// (OK once the script is used up).
class ScriptedDesktop : public Desktop {
 public:
  bool ShowMessage(const std::string& text, const std::string& title, Buttons buttons) override;
  void SetPointer(PointerShape shape) override;
  void Explain(const std::string& reason) override { explained_.push_back(reason); }

  void AnswerNext(bool ok) { answers_.push_back(ok); }
  // The reasons the run gave, in order.
  const std::vector<std::string>& explained() const { return explained_; }
  const std::vector<ShownMessage>& shown() const { return shown_; }
  PointerShape pointer() const { return pointer_; }
  const std::vector<PointerShape>& pointer_changes() const { return pointer_changes_; }

 private:
  std::deque<bool> answers_;
  std::vector<ShownMessage> shown_;
  std::vector<std::string> explained_;
  PointerShape pointer_ = PointerShape::kDefault;
  std::vector<PointerShape> pointer_changes_;
};

// The real file system, with `folder` as the application folder.
class FolderFileSystem : public ChosenFolderFileSystem {
 public:
  explicit FolderFileSystem(std::string folder);

 private:
  FolderFileSystem(std::unique_ptr<FileSystem> real, std::string folder);
  std::unique_ptr<FileSystem> real_;
};

// Everything an in-process run needs: a temporary Quillark folder, a
// scripted desktop, and a shell whose application folder is that folder.
struct Sandbox {
  TempFolder folder;
  ScriptedDesktop desktop;
  FolderFileSystem files{folder.path()};
  Shell shell{desktop, files};
};

// The folder of the sample schema and release sources in the source tree.
std::string SampleDir();
// The folder the programs are built in (build/quillark-update, ...).
std::string BuildDir();

// Creates an SQLite file at `path` holding the sample schema, and the sample
// collection's rows unless `with_rows` is false.
void CreateSampleDatabase(const std::string& path, bool with_rows = true);
// Runs SQL (several statements allowed) on the file at `path` directly
// through SQLite; throws std::runtime_error on failure.
void ExecSql(const std::string& path, const std::string& sql);
// The rows of a query, every cell as text ("NULL" for NULL).
std::vector<std::vector<std::string>> QueryRows(const std::string& path, const std::string& sql);
// The single cell of a query that yields one row and one column.
std::string QueryValue(const std::string& path, const std::string& sql);
// Every record of `table`, a line each in rowid order: the rowid, then
// each field's value as SQLite's quote() writes it (so the storage class
// shows), separated by '|'.
std::string RecordsOf(const std::string& path, const std::string& table);

struct ProcessResult {
  int exit_status = -1;  // 128 + signal number when killed by a signal
  long max_rss_kb = 0;   // the child's peak resident memory
  std::string out;
  std::string err;
};

// The environment of a child process: this process's, less the displays
// (so the child takes the console desktop) and less every variable that
// `env` sets ("NAME=value"), then `env`.
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& env = {});

// `strings` as the null-ended array of C strings that execve takes; valid
// while `strings` is alive and unchanged.
std::vector<char*> CStrings(const std::vector<std::string>& strings);

// Runs `argv` (argv[0] is the program's path) as a child process with `input`
// on its standard input, and waits for it. `env` entries ("NAME=value") are
// set in the child's environment, replacing this process's values; DISPLAY
// and WAYLAND_DISPLAY are removed unless given there, so the console shell
// is used.
ProcessResult RunProcess(const std::vector<std::string>& argv, const std::string& input,
                         const std::vector<std::string>& env = {});

// The name of a parameterized test's case, from its label: the words before
// any ':' (what follows explains the case), joined by '_', a sign '-'
// spelt "minus". Stable while the label is, whatever the order of the
// cases; "count -32768: the lowest" gives "count_minus_32768".
std::string CaseName(const std::string& label);

// True in a build with AddressSanitizer, whichever compiler made it: GCC
// defines __SANITIZE_ADDRESS__, clang answers through __has_feature. Tests
// that measure memory, or preload a library, take it as their reason to
// skip.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kUnderAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kUnderAddressSanitizer = true;
#else
inline constexpr bool kUnderAddressSanitizer = false;
#endif
#else
inline constexpr bool kUnderAddressSanitizer = false;
#endif

// Cards enough for a load to look at its progress a few dozen times (it
// looks every 1024 rows). The tests of progress take its time from the
// program run at their pace (QUILLARK_TEST_PROGRESS_AT_ONCE and
// QUILLARK_TEST_PROGRESS_HOLD, shell/progress_under_test.h), never from
// how long so many rows take.
inline constexpr int kProgressCards = 40000;

// Lays out a Quillark folder at `folder` (created) with the sample
// collection and a generated release of `cards` Card rows, by running the
// built generator (quillark-bench-release; a test that calls this depends
// on it). Throws std::runtime_error when the generator fails.
void LayOutGeneratedRelease(const std::string& folder, int cards);

// Copies the built program `name` (e.g. "quillark-update") into `folder` and
// returns the copy's path.
std::string InstallProgram(const std::string& name, const std::string& folder);

}  // namespace quillark::testing
