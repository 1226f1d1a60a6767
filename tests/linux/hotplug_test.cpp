// Hot-plug events: which uevents reach the window, and a monitor that never blocks the event
// loop. Real plugging needs udev and a camera; see camlib/host/linux/README.md.
#include "sys/hotplug.h"

#include <gtest/gtest.h>
#include <poll.h>

namespace {

using sys::HotplugAction;
using sys::HotplugEvent;
using sys::UeventFacts;

const char* kDevPath = "/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/video4linux/video2";

TEST(Hotplug, UeventsThatReachTheWindow) {
  struct Case {
    UeventFacts facts;
    std::optional<HotplugEvent> event;
  };
  const Case cases[] = {
      // A camera arrives: its capture node (index 0), then its metadata node (index 1).
      {{"add", "video4linux", "/dev/video2", kDevPath, 0u},
       HotplugEvent{HotplugAction::Added, "/dev/video2", kDevPath}},
      {{"add", "video4linux", "/dev/video3", kDevPath, 1u}, std::nullopt},
      // Without the attribute the node is taken; the kernel's own name gets the /dev folder.
      {{"add", "video4linux", "video2", kDevPath, std::nullopt},
       HotplugEvent{HotplugAction::Added, "/dev/video2", kDevPath}},
      {{"add", "video4linux", "", kDevPath, std::nullopt},
       HotplugEvent{HotplugAction::Added, "/dev/video2", kDevPath}},
      // Removal of either node is passed on.
      {{"remove", "video4linux", "/dev/video3", kDevPath, std::nullopt},
       HotplugEvent{HotplugAction::Removed, "/dev/video3", kDevPath}},
      // Not for the window.
      {{"change", "video4linux", "/dev/video2", kDevPath, 0u}, std::nullopt},
      {{"bind", "video4linux", "/dev/video2", kDevPath, 0u}, std::nullopt},
      {{"add", "usb", "/dev/bus/usb/001/004", "/devices/pci0000:00/0000:00:14.0/usb1/1-2",
        std::nullopt},
       std::nullopt},
      {{"add", "video4linux", "/dev/v4l-subdev0", kDevPath, 0u}, std::nullopt},
      {{"add", "video4linux", "/dev/radio0", kDevPath, 0u}, std::nullopt},
      {{"add", "video4linux", "/dev/videox", kDevPath, 0u}, std::nullopt},
      {{"add", "video4linux", "/dev/video", kDevPath, 0u}, std::nullopt},
      {{"", "", "", "", std::nullopt}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.facts.action + " " + c.facts.devName);
    EXPECT_EQ(sys::hotplugEventFrom(c.facts), c.event);
  }
}

TEST(Hotplug, MonitorNeverBlocksTheEventLoop) {
  sys::HotplugMonitor idle;
  EXPECT_EQ(idle.fd(), -1);
  EXPECT_TRUE(idle.readEvents().empty());

  sys::HotplugMonitor monitor;
  std::string error;
  if (!monitor.start(&error)) {
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(monitor.fd(), -1);
    GTEST_SKIP() << "udev cannot be reached here: " << error;
  }
  ASSERT_GE(monitor.fd(), 0);
  pollfd p{monitor.fd(), POLLIN, 0};
  EXPECT_GE(::poll(&p, 1, 0), 0);
  // Whatever is pending (nothing, on a quiet machine) comes back at once.
  for (const auto& e : monitor.readEvents()) {
    EXPECT_EQ(e.node.rfind("/dev/video", 0), 0u) << e.node;
  }
}

}  // namespace
