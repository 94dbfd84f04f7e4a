// The order in which a whole run makes things lasting, read from the system
// calls of the real program (strace): the commit is on disk before the
// first release file is deleted, that first deletion (Card's) before any
// other, and the deletions and the graphic's move are on disk before the
// success box, in both of SQLite's journal modes.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "base/letter_case.h"
#include "testing/test_support.h"

namespace quillark {
namespace {

// One traced call: its name and the rest of its line (the arguments, with
// every descriptor followed by its path, as `strace -y` writes it).
struct Call {
  std::string name;
  std::string arguments;
};

// The calls of `trace`, in order; "PID name(arguments) = result" a line.
std::vector<Call> Calls(const std::string& trace) {
  std::vector<Call> calls;
  size_t start = 0;
  while (start < trace.size()) {
    size_t end = trace.find('\n', start);
    if (end == std::string::npos) end = trace.size();
    const std::string line = trace.substr(start, end - start);
    start = end + 1;
    const size_t name = line.find_first_not_of(' ', line.find(' '));
    const size_t open = line.find('(', name);
    if (name == std::string::npos || open == std::string::npos) continue;
    calls.push_back({line.substr(name, open - name), line.substr(open)});
  }
  return calls;
}

bool IsSync(const Call& call) { return call.name == "fsync" || call.name == "fdatasync"; }

// A sync of the descriptor whose path is `path`.
bool Syncs(const Call& call, const std::string& path) {
  return IsSync(call) && call.arguments.find("<" + path + ">") != std::string::npos;
}

bool DeletesAReleaseFile(const Call& call) {
  if (call.name != "unlink" && call.name != "unlinkat") return false;
  const size_t dat = call.arguments.find('"');
  const std::string quoted = call.arguments.substr(dat + 1);
  const std::string path = quoted.substr(0, quoted.find('"'));
  return path.size() > 4 && EqualsIgnoringAsciiCase(path.substr(path.size() - 4), ".dat");
}

// The first call at or after `from` (and before `to`) that `matches`.
template <typename Matches>
std::optional<size_t> Find(const std::vector<Call>& calls, size_t from, size_t to,
                           Matches matches) {
  for (size_t i = from; i < to && i < calls.size(); ++i) {
    if (matches(calls[i])) return i;
  }
  return std::nullopt;
}

struct Scenario {
  const char* label;
  const char* journal_mode;
  bool graphic;  // the release brings its series graphic, whose move syncs the folder too
};

void PrintTo(const Scenario& scenario, std::ostream* os) { *os << scenario.label; }

class DurabilityTest : public ::testing::TestWithParam<Scenario> {};

TEST_P(DurabilityTest, TheCommitAndThenTheFilesAreOnDiskBeforeTheSuccessBox) {
  const std::string mode = GetParam().journal_mode;
  testing::TempFolder folder;
  testing::LayOutGeneratedRelease(folder.path(), 50);
  if (!GetParam().graphic) {
    ASSERT_EQ(std::remove(folder.Join("FD.gif").c_str()), 0);
  }
  const std::string database = folder.Join("Quillark.mdb");
  testing::ExecSql(database, "PRAGMA journal_mode = " + mode);
  const std::string program = testing::InstallProgram("quillark-update", folder.path());
  const std::string trace = folder.Join("trace.txt");

  const testing::ProcessResult run = testing::RunProcess(
      {"/usr/bin/strace", "-f", "-qq", "-y", "-s", "64", "-o", trace, "-e",
       "trace=fsync,fdatasync,unlink,unlinkat,rename,renameat,renameat2,write,pwrite64", program},
      "\n",
      // LeakSanitizer cannot run under a tracer (the sanitizer build).
      {"ASAN_OPTIONS=detect_leaks=0"});
  ASSERT_EQ(run.exit_status, 0) << run.out << run.err;
  const std::vector<Call> calls = Calls(folder.ReadFile("trace.txt"));

  const std::optional<size_t> first_deletion = Find(calls, 0, calls.size(), DeletesAReleaseFile);
  const std::optional<size_t> box = Find(calls, 0, calls.size(), [](const Call& call) {
    return call.name == "write" &&
           call.arguments.find("Series Successfully Loaded!") != std::string::npos;
  });
  ASSERT_TRUE(first_deletion && box) << folder.ReadFile("trace.txt");

  if (mode == "wal") {
    // The commit's last frame is written to the log, then the log synced.
    std::optional<size_t> last_frame;
    for (size_t i = 0; i < *first_deletion; ++i) {
      if (calls[i].name == "pwrite64" &&
          calls[i].arguments.find("<" + database + "-wal>") != std::string::npos) {
        last_frame = i;
      }
    }
    ASSERT_TRUE(last_frame) << "no frame written to the log before the deletions";
    EXPECT_TRUE(Find(calls, *last_frame, *first_deletion, [&](const Call& call) {
      return Syncs(call, database + "-wal");
    })) << "the log is not synced between the commit and the first deletion";
  } else {
    // The commit is the journal's removal, lasting once the folder is synced.
    const std::optional<size_t> commit = Find(calls, 0, *first_deletion, [&](const Call& call) {
      return call.name == "unlink" &&
             call.arguments.find("\"" + database + "-journal\"") != std::string::npos;
    });
    ASSERT_TRUE(commit) << "no journal removed before the first deletion";
    EXPECT_TRUE(Find(calls, *commit, *first_deletion, [&](const Call& call) {
      return Syncs(call, folder.path());
    })) << "the folder is not synced between the commit and the first deletion";
  }

  // Card's file first, and its deletion lasting before the next one: from
  // then on a second run stops at the missing Card file, whichever of the
  // others a power cut kept.
  EXPECT_NE(calls[*first_deletion].arguments.find("FDCard.dat"), std::string::npos)
      << calls[*first_deletion].arguments;
  const std::optional<size_t> second_deletion =
      Find(calls, *first_deletion + 1, calls.size(), DeletesAReleaseFile);
  ASSERT_TRUE(second_deletion);
  EXPECT_TRUE(Find(calls, *first_deletion, *second_deletion, [&](const Call& call) {
    return Syncs(call, folder.path());
  })) << "the release folder is not synced between the first deletion and the second";

  // Each deletion and the move, then a sync of the folders they changed,
  // before the box.
  std::optional<size_t> last_deletion;
  size_t deletions = 0;
  for (size_t i = 0; i < *box; ++i) {
    if (!DeletesAReleaseFile(calls[i])) continue;
    last_deletion = i;
    ++deletions;
  }
  ASSERT_TRUE(last_deletion);
  EXPECT_EQ(deletions, 5u);
  EXPECT_TRUE(Find(calls, *last_deletion, *box, [&](const Call& call) {
    return Syncs(call, folder.path());
  })) << "the release folder is not synced after its last deletion";
  EXPECT_FALSE(folder.Exists("FDCard.dat"));
  if (!GetParam().graphic) return;
  const std::optional<size_t> move = Find(calls, 0, *box, [](const Call& call) {
    return call.name.starts_with("rename") && call.arguments.find("FD.gif") != std::string::npos;
  });
  ASSERT_TRUE(move);
  EXPECT_TRUE(Find(calls, *move, *box, [&](const Call& call) {
    return Syncs(call, folder.Join("Graphics/Series"));
  })) << "the series folder is not synced after the move";
  // The graphic's old name gone: the release folder synced after the move
  // (the deletions' syncs do it).
  EXPECT_TRUE(Find(calls, *move, *box, [&](const Call& call) {
    return Syncs(call, folder.path());
  })) << "the release folder is not synced after the move";
  EXPECT_TRUE(folder.Exists("Graphics/Series/FD.gif"));
}

const Scenario kScenarios[] = {
    {"RollbackJournal", "delete", true},
    {"RollbackJournalWithoutGraphic", "delete", false},
    {"Wal", "wal", true},
    {"WalWithoutGraphic", "wal", false},
};

INSTANTIATE_TEST_SUITE_P(JournalModes, DurabilityTest, ::testing::ValuesIn(kScenarios),
                         [](const auto& c) { return std::string(c.param.label); });

}  // namespace
}  // namespace quillark
