// A camera plugged in while a program waits for one: the kernel's side adds its sysfs records and
// sends the uevents, and the program hears of it through udev (libudev's monitor under the
// umockdev preload), as on a computer where the operator plugs the camera in.
#include <gtest/gtest.h>
#include <signal.h>

#include "tests/umockdev/tool_fixture.h"

namespace umocktest {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class ArrivalTest : public ToolFixture {
 protected:
  // The workspace with its camera unplugged.
  void makeEmptyStation() {
    makeWorkspace();
    bench_->unplug(0);
    testbed_->sync();
    ASSERT_EQ(testbed_->captureNode(0), "");
  }
  void plugCamera() {
    bench_->plug(0);
    testbed_->sync();
  }
};

// The silent run looks for the camera after 1 s and, finding none, ends 2 s later: a camera
// plugged in meanwhile is checked 1 s after its arrival, found and updated, and the run ends
// with its result (not when the finish of the failed check was due).
TEST_F(ArrivalTest, ACameraPluggedInWhileASilentRunWaitsIsUpdated) {
  makeEmptyStation();
  auto run = startTarnwick({"-silent"});
  ASSERT_TRUE(waitForText("RUVO_REDuvuva.log", "Device not found", seconds(20)))
      << readText("RUVO_REDuvuva.log");
  plugCamera();
  expectUpdatedBy(run->wait());
}

// The window (Qt's offscreen platform) waits without end: the camera plugged in is checked
// 200 ms after its arrival and found, and the window offers the update. Nothing is written.
TEST_F(ArrivalTest, ACameraPluggedInWhileTheWindowWaitsIsFound) {
  makeEmptyStation();
  const std::vector<uint8_t> before = flashHead();
  auto run = startTarnwick({}, {"QT_QPA_PLATFORM=offscreen"});
  ASSERT_TRUE(waitForText("RUVO_REDuvuva.log", "Device not found", seconds(20)))
      << readText("RUVO_REDuvuva.log");
  plugCamera();
  EXPECT_TRUE(
      waitForText("RUVO_REDuvuva.log", "Click \"Update\" to download firmware.", seconds(20)))
      << readText("RUVO_REDuvuva.log");
  run->signal(SIGTERM);  // the window's close request: idle, so it closes
  umock::ProgramResult r = run->wait();
  std::string log = readText("RUVO_REDuvuva.log");
  EXPECT_EQ(r.exitCode, 0) << r.output << log;
  EXPECT_TRUE(contains(log, "Find  0x1BCF / 0x2C99 / 0x0102")) << log;
  EXPECT_EQ(flashHead(), before);
}

// tarnwick-station --watch on the Linux backend: a camera that arrives is taken at its port and
// updated by a tarnwick of its own; the station then stops on SIGTERM with its summary.
TEST_F(ArrivalTest, AWatchingStationUpdatesACameraThatArrives) {
  makeEmptyStation();
  umock::ProgramOptions options = tarnwickOptions({});
  umock::StartedProgram station({TARNWICK_STATION_EXE, "--tool", dir_.file("tarnwick"), "--watch",
                                 "--plain", "--out", dir_.file("runs")},
                                options);
  ASSERT_TRUE(station.waitForOutput("tarnwick-station: run folders in", seconds(20)));
  plugCamera();
  EXPECT_TRUE(station.waitForOutput("1-3:2: passed", seconds(60)));
  station.signal(SIGTERM);
  umock::ProgramResult r = station.wait();
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_TRUE(contains(r.output, "1-3:2: passed")) << r.output;
  EXPECT_EQ(flashHead(), image_);
  EXPECT_EQ(testutil::readFile(dir_.file("runs/1-3_2/result.txt")), testutil::bytesOf("pass"));
}

}  // namespace
}  // namespace umocktest
