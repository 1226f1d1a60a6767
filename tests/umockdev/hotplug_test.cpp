// The tool's hot-plug monitor (libudev) on the testbed: a camera plugged in arrives once (its
// metadata node is dropped by its `index`), and leaves with both nodes.
#include "sys/hotplug.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>

#include "devsim/bench.h"
#include "tests/umockdev/harness/camera_testbed.h"

namespace umocktest {
namespace {

// The events the monitor delivers within `window` of real time, at least `want` of them.
std::vector<sys::HotplugEvent> eventsWithin(sys::HotplugMonitor& monitor, size_t want,
                                            std::chrono::milliseconds window) {
  std::vector<sys::HotplugEvent> out;
  const auto end = std::chrono::steady_clock::now() + window;
  while (out.size() < want && std::chrono::steady_clock::now() < end) {
    pollfd p{monitor.fd(), POLLIN, 0};
    if (::poll(&p, 1, 50) > 0) {
      for (auto& e : monitor.readEvents()) out.push_back(std::move(e));
    }
  }
  return out;
}

TEST(HotplugTest, ArrivalsAndRemovalsReachTheMonitor) {
  devsim::Bench bench;
  devsim::CameraConfig config;
  config.chipCode = 112;
  config.hub = "1-4";
  config.flash.flashType = 23;
  std::string error;
  int index = bench.addCamera(config, &error);
  ASSERT_GE(index, 0) << error;
  bench.unplug(index);
  umock::CameraTestbed testbed(bench);

  sys::HotplugMonitor monitor;
  ASSERT_TRUE(monitor.start(&error)) << error;
  bench.plug(index);
  auto arrived = eventsWithin(monitor, 1, std::chrono::milliseconds(3000));
  // Anything more (the metadata node) would have come with the same uevent burst.
  for (auto& e : eventsWithin(monitor, 1, std::chrono::milliseconds(300))) arrived.push_back(e);
  ASSERT_EQ(arrived.size(), 1u);
  EXPECT_EQ(arrived[0].action, sys::HotplugAction::Added);
  EXPECT_EQ(arrived[0].node, "/dev/video0");
  EXPECT_EQ(arrived[0].sysPath,
            "/devices/pci0000:00/0000:00:14.0/usb1/1-4/1-4.1/1-4.1:1.0/video4linux/video0");

  bench.unplug(index);
  auto left = eventsWithin(monitor, 2, std::chrono::milliseconds(3000));
  ASSERT_EQ(left.size(), 2u);
  EXPECT_EQ(left[0].action, sys::HotplugAction::Removed);
  EXPECT_EQ(left[1].action, sys::HotplugAction::Removed);
  EXPECT_EQ(left[0].node, "/dev/video1");  // bottom-up: the metadata node goes first
  EXPECT_EQ(left[1].node, "/dev/video0");
}

}  // namespace
}  // namespace umocktest
