// Hot-plug monitor of video devices: udev's add and remove events of the video4linux subsystem,
// delivered to the event loop as a descriptor to poll (a Qt socket notifier, or poll(2)) and a
// call that takes the pending events without blocking.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sys {

enum class HotplugAction { Added, Removed };

struct HotplugEvent {
  HotplugAction action = HotplugAction::Added;
  std::string node;     // "/dev/video0"
  std::string sysPath;  // the device's path below /sys ("/devices/…/video4linux/video0")

  bool operator==(const HotplugEvent&) const = default;
};

// What a uevent says about a device.
struct UeventFacts {
  std::string action;             // ACTION: "add", "remove", "change", "bind", …
  std::string subsystem;          // SUBSYSTEM
  std::string devName;            // DEVNAME: "/dev/video0" from udev, "video0" from the kernel
  std::string devPath;            // DEVPATH
  std::optional<unsigned> index;  // the node's `index` attribute, when it could be read
};

// The event a uevent makes, or nullopt for events the window does not care about: other
// actions and subsystems, nodes other than videoN (radio, vbi, sub-devices), and on arrival the
// further nodes of an interface (index above 0: a metadata node beside the capture node), so
// that one camera arrives once. Removals are passed for every videoN: the attributes have gone
// by then.
std::optional<HotplugEvent> hotplugEventFrom(const UeventFacts& facts);

class HotplugMonitor {
 public:
  HotplugMonitor();
  ~HotplugMonitor();
  HotplugMonitor(const HotplugMonitor&) = delete;
  HotplugMonitor& operator=(const HotplugMonitor&) = delete;

  // Starts listening; false with a reason when udev cannot be reached (no udev daemon, no
  // netlink in a container). The tool then simply does not react to plugging.
  bool start(std::string* error = nullptr);
  // The descriptor to poll for input; -1 before a successful start.
  int fd() const;
  // The pending events, in arrival order; never blocks.
  std::vector<HotplugEvent> readEvents();

 private:
  struct Udev;
  std::unique_ptr<Udev> udev_;
};

}  // namespace sys
