// Cameras arriving and leaving, through the bench's event source as the simulation mode hears
// them, handed to the window's run.
#include <unistd.h>

#include <fstream>

#include "app/hotplug_source.h"
#include "window_fixture.h"

namespace {

using testutil::firmware;
using testutil::kNewBcd;
using testutil::kOldBcd;
using namespace app::colour;

// The fixture stores firmware with the new version and adds a camera with the old one, so a check
// finds it ready to update. The flash factory is a constructor argument so that
// ActiveRunEventsTest can pass a worn flash.
class DeviceEventsTest : public testutil::WindowFixture {
 protected:
  explicit DeviceEventsTest(devsim::FlashFactory flash = devsim::makeFlashSide)
      : WindowFixture(std::move(flash)) {}
  void SetUp() override {
    storeEntry(0, firmware(kNewBcd));
    addCamera(firmware(kOldBcd));
  }
  // Reads the events the source has gathered and hands them to the run, then flushes the worker
  // calls queued for the window so the test sees their effect at once.
  void deliver(app::HotplugSource& source) {
    app::deliverHotplugEvents(source.readEvents(), *run_);
    window_->flushWorkerCalls();
  }
};

TEST_F(DeviceEventsTest, RemovalShowsTheNeutralBarAndArrivalChecksAgain) {
  app::RunOptions options;
  options.checkOnly = 1;
  startWindow(options);
  app::BenchHotplugSource source(bench_, "");
  EXPECT_EQ(progress().windowText(), "Device ready to update");
  // Each check adds one "Find " line to the pane, so the count tells how many checks have run.
  EXPECT_EQ(count(windowPane(), "Find "), 1u);

  // Unplugging yields exactly one Removed event, after which the bar loses its text, stands at 100
  // and is grey only.
  bench_.unplug(0);
  const std::vector<sys::HotplugEvent> gone = source.readEvents();
  ASSERT_EQ(gone.size(), 1u);
  EXPECT_EQ(gone[0].action, sys::HotplugAction::Removed);
  app::deliverHotplugEvents(gone, *run_);
  window_->flushWorkerCalls();
  EXPECT_EQ(progress().windowText(), "");
  EXPECT_EQ(progress().GetPos(), 100);
  EXPECT_EQ(barColours(), std::set<QRgb>{qrgb(kGrey)});

  bench_.plug(0);
  const int64_t before = clock_.nowUs();
  // The virtual clock must move on by at least 200 ms during delivery, and a second "Find " then
  // shows that the check ran again.
  deliver(source);
  // The check comes 200 ms after the arrival.
  EXPECT_GE(clock_.nowUs() - before, 200'000);
  EXPECT_EQ(count(windowPane(), "Find "), 2u);
  EXPECT_EQ(progress().windowText(), "Device ready to update");
}

TEST_F(DeviceEventsTest, AnyVideoDeviceArrivingStartsTheAutomaticTimer) {
  app::RunOptions options;
  options.autoExecute = 1;
  startWindow(options);
  // The start timer is killed first, so if it is active afterwards that can only come from the new
  // camera's arrival.
  loop_.killTimer(app::timer::kAutoStart);
  app::BenchHotplugSource source(bench_, "");
  // A second, unrelated camera.
  devsim::CameraConfig other;
  other.chipCode = testutil::kChip;
  other.flash.chipCode = testutil::kChip;
  other.flash.flashType = testutil::kFlashType;
  other.flash.initialContent = firmware(0x0300, 0x1234, 0x5678);
  std::string error;
  ASSERT_GE(bench_.addCamera(other, &error), 0) << error;
  deliver(source);
  EXPECT_TRUE(loop_.timerActive(app::timer::kAutoStart));
}

// Of the five complete lines only two yield events. The unfinished "unpl" is held until the
// appended "ug 1\n" completes it, which gives one more Removed, and camera 0 is then unplugged.
TEST_F(DeviceEventsTest, ThePlugFileUnplugsAndPlugsBenchCameras) {
  startWindow();
  const std::string plugFile = dir_.file("plug");
  app::BenchHotplugSource source(bench_, plugFile);
  {
    std::ofstream out(plugFile);
    out << "unplug 1\nplug 7\nbogus\nunplug 0\nplug 1\nunpl";  // the last line is not complete
  }
  const std::vector<sys::HotplugEvent> events = source.readEvents();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].action, sys::HotplugAction::Removed);
  EXPECT_EQ(events[1].action, sys::HotplugAction::Added);
  {
    std::ofstream out(plugFile, std::ios::app);
    out << "ug 1\n";
  }
  const std::vector<sys::HotplugEvent> more = source.readEvents();
  ASSERT_EQ(more.size(), 1u);
  EXPECT_EQ(more[0].action, sys::HotplugAction::Removed);
  EXPECT_FALSE(bench_.deviceIdOf(0).has_value());
}

class ActiveRunEventsTest : public DeviceEventsTest {
 protected:
  ActiveRunEventsTest() : DeviceEventsTest(testutil::makeWornFlash) {}
  void SetUp() override {
    DeviceEventsTest::SetUp();
    if (!libraryPreparesUpdates()) GTEST_SKIP() << "the library's flash queries are not built yet";
  }
};

// The camera is unplugged and plugged during an active run, yet the pane, the bar text and the
// start timer must all stay as they were.
TEST_F(ActiveRunEventsTest, NothingHappensWhileARunIsActive) {
  startActiveRun();
  app::BenchHotplugSource source(bench_, "");
  const std::string pane = windowPane();
  const QString text = progress().displayText();
  bench_.unplug(0);
  bench_.plug(0);
  deliver(source);
  EXPECT_EQ(windowPane(), pane);
  EXPECT_EQ(progress().displayText(), text);
  EXPECT_FALSE(loop_.timerActive(app::timer::kAutoStart));
}

}  // namespace
