// The run log, the log routing of AddLog and the result file, checked against the stored bytes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "app/add_log.h"
#include "app/result_file.h"
#include "app/run_log.h"
#include "base/clock.h"
#include "base/strings.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace app {
namespace {

// The virtual clock starts at this wall time in microseconds. With TZ forced to UTC in SetUp,
// every run-log line written by these tests begins with kStamp.
constexpr int64_t kWallStartUs = 1741338304LL * 1000000;  // 2025-03-07 09:05:04 UTC
// The stamp ends in one space, and each line adds a further space before its own text, which is
// why the expected tails start with a space.
constexpr std::string_view kStamp = "[2025/03/07-09:05:04] ";

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A temporary ofstream creates or truncates the file and closes it at the end of the statement.
void writeFile(const std::string& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Keeps every text that AddLog hands to an attached pane, in arrival order, so routing by tag can
// be compared exactly.
struct RecordingPane : LogPane {
  std::vector<std::string> texts;
  void appendLogText(std::string_view text) override { texts.emplace_back(text); }
};

class RunOutputs : public ::testing::Test {
 protected:
  // Saves TZ and switches to UTC so the stamp does not depend on the host's zone. tzset makes the
  // C library reread the variable before any time is formatted.
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    savedTz_ = tz ? std::optional<std::string>(tz) : std::nullopt;
    ::setenv("TZ", "UTC", 1);
    ::tzset();
  }
  // Restores the saved TZ, or removes it if there was none, then calls tzset again so later tests
  // see the host's zone.
  void TearDown() override {
    if (savedTz_)
      ::setenv("TZ", savedTz_->c_str(), 1);
    else
      ::unsetenv("TZ");
    ::tzset();
  }

  // Declaration order matters here. clock_ is built before scopedClock_ installs it as the process
  // clock, and the scope is destroyed first, so the clock never outlives its use.
  base::VirtualClock clock_{kWallStartUs};
  base::ScopedClock scopedClock_{clock_};
  testutil::TempDir dir_;
  RunOptions options_;
  testutil::LogCapture debug_;  // the debugger output
  std::optional<std::string> savedTz_;
};

TEST_F(RunOutputs, RunLogLinesHaveTheirExactBytes) {
  const struct {
    std::string_view text;
    int tag;
    std::string tail;  // what follows the time stamp
  } cases[] = {
      {"Device not found\r\n", 1072, " [#1072] Device not found\r\r\n"},
      {"Download progress finished", 7, " [#7] Download progress finished\r\r\n"},
      {"Ends in a bare line feed\n", 1, " [#1] Ends in a bare line feed\r\n"},
      {"System battery power is less than 25%%\r\n", kPowerLogTag,
       " System battery power is less than 25%%\r\r\n"},
      {"=====  IN camera::Reset \r\n", kLibraryLogTag, " =====  IN camera::Reset \r\r\n"},
      {"two\nlines\r\n", 2, " [#2] two\r\nlines\r\r\n"},
      {"", 3, " [#3] \r\r\n"},
      {"Kamera \xC3\xA4", 4, " [#4] Kamera \xC3\xA4\r\r\n"},
  };
  // The cases fix the byte rule for a run-log line. A text not ending in a line feed first gets
  // "\r\n" added, then every line feed becomes "\r\n". So "finished" ends in "\r\r\n", "feed\n"
  // ends in "\r\n", and the empty text gives "\r\r\n". The power and library tags print no
  // "[#tag]" part, and non-ASCII bytes pass through unchanged.
  std::string expected;
  MessageLog log(options_, dir_.file("RUVO_REDuvuva.log"));
  for (const auto& c : cases) {
    log.AddLog(c.text, c.tag);
    expected += std::string(kStamp) + c.tail;
  }
  EXPECT_EQ(readFile(log.runLogPath()), expected);
}

TEST_F(RunOutputs, TimeStampFieldsAreZeroPaddedLocalTime) {
  ::setenv("TZ", "UTC-2", 1);  // two hours east of UTC
  ::tzset();
  // This value is 999999 microseconds into the second, yet the stamp shows :00, so fractions are
  // dropped rather than rounded. TearDown still restores the TZ changed just above.
  base::VirtualClock clock(978307200LL * 1000000 + 999999);  // 2001-01-01 00:00:00.999999 UTC
  base::ScopedClock scoped(clock);
  std::string path = dir_.file("log");
  ASSERT_TRUE(appendRunLogLine(path, "x", 9));
  EXPECT_EQ(readFile(path), "[2001/01/01-02:00:00]  [#9] x\r\r\n");
}

TEST_F(RunOutputs, MessagesReachTheirSinksByTag) {
  RecordingPane pane;
  MessageLog log(options_, dir_.file("run.log"));
  log.attachPane(&pane);
  log.AddLog("Device not found\r\n", 1072);
  log.AddLog("library says hello\r\n", kLibraryLogTag);
  log.AddLog("Download progress finished", 5);
  log.AddLog("Please plugin AC power before update FW\r\n", kPowerLogTag);

  // Pane and debugger differ only in the library-tagged message: the debugger gets all four texts
  // unchanged, the pane all but that one.
  EXPECT_EQ(pane.texts,
            (std::vector<std::string>{"Device not found\r\n", "Download progress finished",
                                      "Please plugin AC power before update FW\r\n"}));
  EXPECT_EQ(debug_.lines(),
            (std::vector<std::string>{"Device not found\r\n", "library says hello\r\n",
                                      "Download progress finished",
                                      "Please plugin AC power before update FW\r\n"}));
  std::string logged = readFile(log.runLogPath());
  // In the file, the library message appears without a tag marker, hence the two spaces after the
  // stamp.
  EXPECT_NE(logged.find("]  library says hello\r\r\n"), std::string::npos);
  EXPECT_EQ(logged.find("[#-1]"), std::string::npos);
}

// With saveLog off, the pane and the debugger each still get the message; only the file is
// skipped.
TEST_F(RunOutputs, WithoutSaveLogNoFileIsTouched) {
  options_.saveLog = 0;
  RecordingPane pane;
  MessageLog log(options_, dir_.file("run.log"));
  log.attachPane(&pane);
  log.AddLog("Start download progress.\r\n", 11);
  EXPECT_FALSE(base::fileExists(log.runLogPath()));
  EXPECT_EQ(pane.texts.size(), 1u);
  EXPECT_EQ(debug_.size(), 1u);

  // The switch is read at each message: turning it on later starts the file.
  options_.saveLog = 1;
  log.AddLog("now\r\n", 12);
  EXPECT_EQ(readFile(log.runLogPath()), std::string(kStamp) + " [#12] now\r\r\n");
}

// The earlier content is kept byte for byte, and new lines follow it with no separator added.
TEST_F(RunOutputs, RunLogAppendsToWhatIsThere) {
  std::string path = dir_.file("run.log");
  writeFile(path, "earlier run\r\n");
  MessageLog log(options_, path);
  log.AddLog("a\r\n", 1);
  log.AddLog("b\r\n", 2);
  EXPECT_EQ(readFile(path), "earlier run\r\n" + std::string(kStamp) + " [#1] a\r\r\n" +
                                std::string(kStamp) + " [#2] b\r\r\n");
}

// Four threads each write 200 numbered lines through one MessageLog. The check below proves that
// no line is split, merged or lost, and that each thread's lines keep their order.
TEST_F(RunOutputs, ConcurrentMessagesKeepWholeLines) {
  MessageLog log(options_, dir_.file("run.log"));
  constexpr int kThreads = 4;
  constexpr int kLines = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&log, t] {
      for (int i = 0; i < kLines; ++i)
        log.AddLog(base::format("thread %d line %03d\r\n", t, i), t + 1);
    });
  }
  for (auto& th : threads) th.join();

  std::string content = readFile(log.runLogPath());
  std::vector<int> next(kThreads, 0);
  size_t count = 0;
  // Splitting on '\n' leaves each line ending in "\r\r", because file lines end in "\r\r\n"; the
  // exact-match format below ends the same way.
  for (auto& line : base::split(content, '\n')) {
    if (line.empty()) continue;
    int t = -1, i = -1, tag = -1;
    std::string expectedPrefix(kStamp);
    ASSERT_EQ(line.compare(0, expectedPrefix.size(), expectedPrefix), 0) << line;
    ASSERT_EQ(
        std::sscanf(line.c_str() + expectedPrefix.size(), " [#%d] thread %d line %d", &tag, &t, &i),
        3)
        << line;
    ASSERT_TRUE(t >= 0 && t < kThreads) << line;
    EXPECT_EQ(tag, t + 1);
    EXPECT_EQ(i, next[t]++) << "lines of one thread out of order";
    EXPECT_EQ(line,
              base::format("%s [#%d] thread %d line %03d\r\r", expectedPrefix.c_str(), tag, t, i));
    ++count;
  }
  // 4 × 200 = 800 lines are expected in all; any merged line would lower the count.
  EXPECT_EQ(count, static_cast<size_t>(kThreads * kLines));
}

TEST_F(RunOutputs, OutputsRefuseLinksAndSpecialFiles) {
  std::string victim = dir_.file("victim");
  writeFile(victim, "keep me");
  std::string logLink = dir_.file("run.log");
  std::string resultLink = dir_.file("result.txt");
  // Both output paths are symlinks to the same file, and neither writer may follow the link and
  // change it.
  ASSERT_EQ(::symlink(victim.c_str(), logLink.c_str()), 0);
  ASSERT_EQ(::symlink(victim.c_str(), resultLink.c_str()), 0);
  options_.writeResultFile = 1;

  EXPECT_FALSE(appendRunLogLine(logLink, "x", 1));
  EXPECT_FALSE(WriteResultFile(options_, kResultFail, resultLink));
  EXPECT_EQ(readFile(victim), "keep me");

  // A FIFO without a reader would block a plain open for writing forever.
  std::string fifo = dir_.file("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(appendRunLogLine(fifo, "x", 1));
  EXPECT_FALSE(WriteResultFile(options_, kResultPass, fifo));
}

TEST_F(RunOutputs, ResultFileHoldsTheLastWordAtItsStart) {
  const struct {
    std::optional<std::string> before;  // nullopt: no file
    std::vector<std::string_view> words;
    std::string after;
  } cases[] = {
      {std::nullopt, {kResultPass}, "pass"},
      {std::nullopt, {kResultPass, kResultFail}, "fail"},
      {"pass", {kResultFail}, "fail"},
      {"", {kResultFail}, "fail"},
      {"passed on the bench\r\n", {kResultFail}, "failed on the bench\r\n"},
  };
  // The switch is set once for all cases; each case starts from its own file state below.
  options_.writeResultFile = 1;
  for (const auto& c : cases) {
    std::string path = dir_.file("result.txt");
    ::unlink(path.c_str());
    if (c.before) writeFile(path, *c.before);
    // The word overwrites the start of the file and leaves the rest. For example, "fail" over
    // "passed on the bench\r\n" gives "failed on the bench\r\n", and a second word replaces the
    // first.
    for (auto w : c.words) EXPECT_TRUE(WriteResultFile(options_, w, path));
    EXPECT_EQ(readFile(path), c.after) << c.after;
  }
}

TEST_F(RunOutputs, ResultFileSwitchedOffLeavesEverythingAlone) {
  std::string path = dir_.file("result.txt");
  // Without writeResultFile set, the call reports false and creates nothing. An existing file
  // keeps its content, as the next lines check.
  EXPECT_FALSE(WriteResultFile(options_, kResultFail, path));
  EXPECT_FALSE(base::fileExists(path));
  writeFile(path, "pass");
  EXPECT_FALSE(WriteResultFile(options_, kResultFail, path));
  EXPECT_EQ(readFile(path), "pass");
}

TEST_F(RunOutputs, DefaultPathsLieBesideTheExecutable) {
  // Both default paths are built from the module directory. Resetting it to "" afterwards keeps
  // the removed temporary folder out of later tests.
  base::setModuleDirectory(dir_.path());
  EXPECT_EQ(runLogPath(), dir_.path() + "/RUVO_REDuvuva.log");
  EXPECT_EQ(resultFilePath(), dir_.path() + "/result.txt");
  base::setModuleDirectory("");
}

}  // namespace
}  // namespace app
