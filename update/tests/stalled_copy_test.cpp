// A copy of the Card data file that another user's program has stalled,
// holding the file open for writing: the updater, run by a user who owns
// the rest of the release but not that file (so gets no read lease on it
// and cannot see the writer in /proc), never takes it as the whole file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "testing/subprocess.h"
#include "testing/test_support.h"

namespace quillark {
namespace {

namespace fs = std::filesystem;

constexpr const char* kSetpriv = "/usr/bin/setpriv";
constexpr const char* kWriterUid = "1";         // daemon: owns the stalled copy
constexpr const char* kCollectorUid = "65534";  // nobody: runs the updater

// The writer: another user's program that has written the first `bytes` of
// `source` into `target` and stalls there, the file still open for writing.
class StalledCopy {
 public:
  StalledCopy(const std::string& source, const std::string& target, uint64_t bytes) {
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    process_ = std::make_unique<testing::Subprocess>(
        std::vector<std::string>{kSetpriv, std::string("--reuid=") + kWriterUid,
                                 std::string("--regid=") + kWriterUid, "--clear-groups", "/bin/sh",
                                 "-c",
                                 "exec 3>\"$0\" && head -c \"$1\" \"$2\" >&3 && echo ready && "
                                 "exec sleep 600",
                                 target, std::to_string(bytes), source},
        testing::ChildEnvironment(),
        testing::Subprocess::Streams{testing::Subprocess::kNull, ready[1],
                                     testing::Subprocess::kNull});
    ::close(ready[1]);
    char line[6] = {};
    const ssize_t got = ::read(ready[0], line, sizeof line);
    ::close(ready[0]);
    if (got != static_cast<ssize_t>(sizeof line))
      throw std::runtime_error("the writer did not start");
  }

 private:
  std::unique_ptr<testing::Subprocess> process_;
};

// One trial: a release folder whose Card file stalls at `percent` percent
// (plus `jitter` bytes), and a run of the updater on it.
void RunOnAStalledCopy(int percent, int jitter) {
  SCOPED_TRACE(std::to_string(percent) + "% + " + std::to_string(jitter));
  testing::TempFolder folder;
  testing::LayOutGeneratedRelease(folder.path(), 500);
  const std::string card = folder.Join("FDCard.dat");
  const std::string source = folder.Join("card.source");
  fs::rename(card, source);
  const std::string program = testing::InstallProgram("quillark-update", folder.path());
  // The collector owns the folder and the rest of the release; the writer
  // may create its file there.
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder.path())) {
    ASSERT_EQ(::chown(entry.path().c_str(), 65534, 65534), 0);
  }
  ASSERT_EQ(::chown(folder.path().c_str(), 65534, 65534), 0);
  ASSERT_EQ(::chmod(folder.path().c_str(), 0777), 0);
  const uint64_t size = fs::file_size(source);
  const uint64_t bytes = std::min<uint64_t>(size - 1, size * percent / 100 + jitter);

  const StalledCopy writer(source, card, bytes);
  const testing::ProcessResult run =
      testing::RunProcess({kSetpriv, std::string("--reuid=") + kCollectorUid,
                           std::string("--regid=") + kCollectorUid, "--clear-groups", program},
                          "\n");

  EXPECT_NE(run.exit_status, 0) << run.out << run.err;
  EXPECT_EQ(run.out.find("Series Successfully Loaded!"), std::string::npos) << run.out;
  ASSERT_TRUE(fs::exists(card)) << run.err;
  EXPECT_EQ(fs::file_size(card), bytes);
}

TEST(StalledCopyTest, IsNeverTakenAsTheWholeFile) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to run the writer and the updater as others";
  // Four trials at a time, each in its own folder.
  for (int round = 0; round < 5; ++round) {
    std::vector<std::thread> trials;
    for (int i = 0; i < 4; ++i) {
      const int trial = round * 4 + i;
      const int percents[] = {1, 50, 99};
      trials.emplace_back(RunOnAStalledCopy, percents[trial % 3], trial * 7);
    }
    for (std::thread& trial : trials) trial.join();
  }
}

}  // namespace
}  // namespace quillark
