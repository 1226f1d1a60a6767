/*
 * Watches udev for video4linux devices and turns their add and remove events into HotplugEvent
 * values. start() opens a netlink monitor filtered to that subsystem; the caller polls fd() and,
 * when it is readable, calls readEvents(). Each received device is copied into UeventFacts, and
 * hotplugEventFrom keeps only add or remove of nodes named video plus digits, dropping additions
 * whose index attribute is not 0. Until start() succeeds, fd() is -1 and readEvents() returns
 * nothing.
 */
#include "sys/hotplug.h"

#include <libudev.h>

#include <charconv>
#include <string_view>

namespace sys {
namespace {

constexpr const char* kSubsystem = "video4linux";
constexpr std::string_view kNodePrefix = "video";
// Events taken per call at most, so that a flood cannot hold the event loop.
constexpr int kMaxEventsPerRead = 256;

std::string_view baseName(std::string_view path) {
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool isVideoNodeName(std::string_view name) {
  // Accepts "video" followed only by digits: "video0" and "video12" pass, while "video" and
  // "video0a" do not.
  if (name.substr(0, kNodePrefix.size()) != kNodePrefix || name.size() == kNodePrefix.size()) {
    return false;
  }
  for (char c : name.substr(kNodePrefix.size())) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

std::string text(const char* s) {
  return s ? s : "";
}

std::optional<unsigned> parseIndex(const char* s) {
  if (!s) return std::nullopt;
  std::string_view v(s);
  while (!v.empty() && (v.back() == '\n' || v.back() == ' ')) v.remove_suffix(1);
  unsigned out = 0;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), out);
  if (v.empty() || ec != std::errc() || end != v.data() + v.size()) return std::nullopt;
  return out;
}

}  // namespace

std::optional<HotplugEvent> hotplugEventFrom(const UeventFacts& f) {
  if (f.subsystem != kSubsystem) return std::nullopt;
  HotplugEvent e;
  if (f.action == "add") {
    e.action = HotplugAction::Added;
  } else if (f.action == "remove") {
    e.action = HotplugAction::Removed;
  } else {
    return std::nullopt;
  }
  // The name comes from the device node when udev reports one, otherwise from the last part of the
  // device path.
  std::string_view name = baseName(f.devName.empty() ? f.devPath : f.devName);
  if (!isVideoNodeName(name)) return std::nullopt;
  // An added node with a nonzero index is skipped; a missing or unparsable index counts as 0, so
  // that node is kept. Removals are never filtered by index.
  if (e.action == HotplugAction::Added && f.index.value_or(0) != 0) return std::nullopt;
  // A missing or relative node becomes /dev/<name>, so a device path ending in video2 gives
  // /dev/video2.
  e.node = f.devName.empty() || f.devName[0] != '/' ? "/dev/" + std::string(name) : f.devName;
  e.sysPath = f.devPath;
  return e;
}

// Owns the udev context and monitor, releasing the monitor before the context it was made from.
struct HotplugMonitor::Udev {
  udev* context = nullptr;
  udev_monitor* monitor = nullptr;
  ~Udev() {
    if (monitor) udev_monitor_unref(monitor);
    if (context) udev_unref(context);
  }
};

HotplugMonitor::HotplugMonitor() = default;

HotplugMonitor::~HotplugMonitor() = default;

bool HotplugMonitor::start(std::string* error) {
  // Every failure drops the partial objects, so after a failed start fd() is -1 and readEvents()
  // is empty.
  auto fail = [&](const char* why) {
    if (error) *error = why;
    udev_.reset();
    return false;
  };
  udev_ = std::make_unique<Udev>();
  udev_->context = udev_new();
  if (!udev_->context) return fail("udev is not available");
  udev_->monitor = udev_monitor_new_from_netlink(udev_->context, "udev");
  if (!udev_->monitor) return fail("the udev event socket cannot be opened");
  if (udev_monitor_filter_add_match_subsystem_devtype(udev_->monitor, kSubsystem, nullptr) < 0) {
    return fail("the video4linux filter cannot be installed");
  }
  if (udev_monitor_enable_receiving(udev_->monitor) < 0) {
    return fail("the udev event socket cannot receive");
  }
  return true;
}

int HotplugMonitor::fd() const {
  return udev_ && udev_->monitor ? udev_monitor_get_fd(udev_->monitor) : -1;
}

std::vector<HotplugEvent> HotplugMonitor::readEvents() {
  std::vector<HotplugEvent> out;
  if (!udev_ || !udev_->monitor) return out;
  for (int i = 0; i < kMaxEventsPerRead; ++i) {
    // The loop ends at the first null, when no device is waiting on the socket, or after 256
    // devices.
    udev_device* dev = udev_monitor_receive_device(udev_->monitor);
    if (!dev) break;
    UeventFacts f;
    f.action = text(udev_device_get_action(dev));
    f.subsystem = text(udev_device_get_subsystem(dev));
    f.devName = text(udev_device_get_devnode(dev));
    f.devPath = text(udev_device_get_devpath(dev));
    // The index attribute is read only for additions, the only case in which hotplugEventFrom
    // looks at it.
    if (f.action == "add") f.index = parseIndex(udev_device_get_sysattr_value(dev, "index"));
    if (auto e = hotplugEventFrom(f)) out.push_back(std::move(*e));
    // The device is released only after its strings have been copied into the facts.
    udev_device_unref(dev);
  }
  return out;
}

}  // namespace sys
