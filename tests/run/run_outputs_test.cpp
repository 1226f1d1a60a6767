// The run log and the result file a run leaves beside the executable, byte for byte.
#include <filesystem>

#include "run_fixture.h"

namespace {

using testutil::firmware;
using testutil::kNewBcd;

class RunOutputsTest : public testutil::RunFixture {};

TEST_F(RunOutputsTest, ANotFoundRunLeavesItsLogLinesAndFail) {
  storeEntry(0, firmware(kNewBcd));
  writeSettings("ROMBURN=0\nSaveLog=1\nOutputResult=1\n");
  app::RunOptions options;
  options.silent = 1;
  start(options);
  EXPECT_EQ(runFor(60'000), 31);
  // The library's own lines (no tag) are in the log too; the run's lines carry their tags.
  std::string ours;
  const std::string log = runLog();
  for (size_t at = 0; at < log.size();) {
    const size_t end = log.find('\n', at);
    const std::string line = log.substr(at, end == std::string::npos ? end : end - at + 1);
    if (line.find("]  [#") != std::string::npos) ours += line;
    at = end == std::string::npos ? log.size() : end + 1;
  }
  EXPECT_EQ(ours,
            "[2026/01/01-00:00:01]  [#1101] .\r\r\n"
            "[2026/01/01-00:00:01]  [#1105] [0] Checking device 0x1BCF / 0x2C99 / 0x0200 / "
            "0x0000\r\r\n"
            "[2026/01/01-00:00:01]  [#1106] *\r\r\n"
            "[2026/01/01-00:00:01]  [#1110] Device not found\r\r\n")
      << log;
  EXPECT_EQ(resultFile(), "fail");
}

// A check keeps the earlier file and writes its word over the start (an update run removes the
// earlier result first: tests/hostile).
TEST_F(RunOutputsTest, ResultFileKeepsWhatFollowsTheWord) {
  testutil::writeFile(dir_.file("result.txt"), testutil::bytesOf("pass and more"));
  storeEntry(0, firmware(kNewBcd));
  writeSettings("ROMBURN=0\n");
  app::RunOptions options;
  options.silent = 1;
  options.checkOnly = 1;
  start(options);
  EXPECT_EQ(runFor(60'000), 31);
  EXPECT_EQ(resultFile(), "fail and more");
}

TEST_F(RunOutputsTest, AnUpdateRunRemovesTheEarlierResultBeforeItsOwn) {
  testutil::writeFile(dir_.file("result.txt"), testutil::bytesOf("pass and more"));
  testutil::writeFile(dir_.file("result.json"), testutil::bytesOf("{}"));
  storeEntry(0, firmware(kNewBcd));
  writeSettings("ROMBURN=0\n");
  app::RunOptions options;
  options.silent = 1;
  start(options);
  EXPECT_EQ(resultFile(), "") << "gone before the run has an outcome";
  EXPECT_FALSE(std::filesystem::exists(dir_.file("result.json")));
  EXPECT_EQ(runFor(60'000), 31);
  EXPECT_EQ(resultFile(), "fail");
}

TEST_F(RunOutputsTest, NothingIsWrittenWhenSwitchedOff) {
  storeEntry(0, firmware(kNewBcd));
  writeSettings("ROMBURN=0\nSaveLog=0\nOutputResult=0\n");
  app::RunOptions options;
  options.silent = 1;
  start(options);
  EXPECT_EQ(runFor(60'000), 31);
  EXPECT_EQ(resultFile(), "");
  EXPECT_EQ(runLog(), "");
}

}  // namespace
