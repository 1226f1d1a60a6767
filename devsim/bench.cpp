/*
 * Keeps a simulated USB tree, with hubs keyed by bus path and cameras in slots by index, all under
 * one mutex, and turns camera restarts into bus leave and enter events. The calls that read the
 * host's view or the events run update() first. update() uses the clock to take a present device
 * off the bus when its watchdog or a chip restart is due, and to bring a device back once its
 * return time passes. enter gives each appearance a new device id and bus address and records a
 * plugged event. The …Locked helpers and ensureHub expect mutex_ to be held.
 */
#include "devsim/bench.h"

#include "base/clock.h"
#include "base/strings.h"

namespace devsim {
namespace {

constexpr uint16_t kRootHubVid = 0x1D6B;
constexpr uint16_t kRootHubPid = 0x0002;
constexpr uint16_t kExternalHubVid = 0x1209;
constexpr uint16_t kExternalHubPid = 0x2101;

// The bus path of the device at `port` of the hub at `hubPath`.
std::string childPath(const std::string& hubPath, int bus, int port) {
  // A root hub's children are "bus-port" (usb1, port 2 → "1-2"), and deeper ones append ".port"
  // ("1-2", port 3 → "1-2.3").
  if (base::startsWith(hubPath, "usb")) return base::format("%d-%d", bus, port);
  return base::format("%s.%d", hubPath.c_str(), port);
}

std::optional<int> parsePositive(std::string_view s) {
  // At most three digits, so n cannot overflow. Zero is refused, and "007" reads as 7.
  if (s.empty() || s.size() > 3) return std::nullopt;
  int n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  return n > 0 ? std::optional<int>(n) : std::nullopt;
}

}  // namespace

Bench::Bench(FlashFactory flashFactory, BootCheck bootCheck)
    : flashFactory_(std::move(flashFactory)), bootCheck_(std::move(bootCheck)) {}

int Bench::addHostController(int ports) {
  std::lock_guard lock(mutex_);
  return addHostControllerLocked(ports);
}

int Bench::addHostControllerLocked(int ports) {
  int bus = 1;
  while (hubs_.count(base::format("usb%d", bus))) ++bus;
  Hub hub;
  hub.path = base::format("usb%d", bus);
  hub.bus = bus;
  hub.ports = ports;
  hub.vid = kRootHubVid;
  hub.pid = kRootHubPid;
  hubs_[hub.path] = hub;
  // Addresses handed to devices on this bus start at 2.
  nextDeviceNumber_[bus] = 2;  // the root hub is device 1
  return bus;
}

std::string Bench::addHub(const std::string& parentHub, int port, std::string* error, int ports) {
  std::lock_guard lock(mutex_);
  return addHubLocked(parentHub, port, error, ports);
}

std::string Bench::addHubLocked(const std::string& parentHub, int port, std::string* error,
                                int ports) {
  Hub* parent = ensureHub(parentHub, error);
  if (!parent) return {};
  if (port < 1 || port > parent->ports) {
    *error = base::format("hub %s has no port %d (ports 1 to %d)", parent->path.c_str(), port,
                          parent->ports);
    return {};
  }
  if (parent->children.count(port)) {
    *error = base::format("port %d of hub %s is taken", port, parent->path.c_str());
    return {};
  }
  Hub hub;
  hub.path = childPath(parent->path, parent->bus, port);
  hub.bus = parent->bus;
  hub.ports = ports;
  hub.vid = kExternalHubVid;
  hub.pid = kExternalHubPid;
  parent->children[port] = "hub:" + hub.path;
  // The hub takes the next device number on its bus.
  ++nextDeviceNumber_[hub.bus];
  hubs_[hub.path] = hub;
  return hub.path;
}

// Finds a hub by bus path, creating a missing root hub ("usbN") or external hub ("N-p.q").
Bench::Hub* Bench::ensureHub(const std::string& path, std::string* error) {
  auto it = hubs_.find(path);
  if (it != hubs_.end()) return &it->second;
  if (base::startsWith(path, "usb")) {
    std::optional<int> bus = parsePositive(std::string_view(path).substr(3));
    // Only buses 1 to 32 can be created by name.
    if (!bus || *bus > 32) {
      *error = base::format("\"%s\" is not a hub (use usbN, N-P or N-P.Q...)", path.c_str());
      return nullptr;
    }
    while (!hubs_.count(path)) addHostControllerLocked(kRootHubPorts);
    return &hubs_[path];
  }
  // "N-P" or "N-P.Q...": the parent is "usbN" or the path up to the last dot.
  size_t dash = path.find('-');
  size_t dot = path.rfind('.');
  std::optional<int> port;
  std::string parent;
  // "1-2.3" gives parent "1-2", port 3; "1-2" gives parent "usb1", port 2. addHubLocked calls
  // ensureHub on the parent, so "1-2.3" on an empty bench creates usb1, then 1-2, then 1-2.3.
  if (dash != std::string::npos && dot != std::string::npos && dot > dash) {
    parent = path.substr(0, dot);
    port = parsePositive(std::string_view(path).substr(dot + 1));
  } else if (dash != std::string::npos) {
    parent = "usb" + path.substr(0, dash);
    port = parsePositive(std::string_view(path).substr(dash + 1));
  }
  if (!port) {
    *error = base::format("\"%s\" is not a hub (use usbN, N-P or N-P.Q...)", path.c_str());
    return nullptr;
  }
  std::string made = addHubLocked(parent, *port, error, kHubPorts);
  if (made.empty()) return nullptr;
  return &hubs_[made];
}

int Bench::addCamera(const CameraConfig& config, std::string* error) {
  // This overload needs the factory. The other overload takes a ready flash side.
  if (!flashFactory_) {
    *error = "the bench has no flash factory";
    return -1;
  }
  std::unique_ptr<FlashSide> flash = flashFactory_(config.flash, error);
  if (!flash) return -1;
  return addCamera(config, std::move(flash), error);
}

int Bench::addCamera(const CameraConfig& config, std::unique_ptr<FlashSide> flash,
                     std::string* error) {
  std::lock_guard lock(mutex_);
  if (!findGeneration(config.chipCode)) {
    *error = base::format("%d is not a chip code from 101 to 115", config.chipCode);
    return -1;
  }
  if (!findIdentity(config.chipCode, config.variant)) {
    *error = base::format("chip %d has no variant \"%c\"", config.chipCode, config.variant);
    return -1;
  }
  if (config.xuGuid != 1 && config.xuGuid != 2) {
    *error = "the vendor unit GUID is 1 or 2";
    return -1;
  }
  if (config.xuUnitId == 0) {
    *error = "unit id 0 is not a unit";
    return -1;
  }
  if (!flash) {
    *error = "no flash side";
    return -1;
  }
  error->clear();
  std::unique_ptr<ChipPersonality> personality = makeChipPersonality(config, *flash, error);
  if (!personality) return -1;
  Hub* hub = ensureHub(config.hub, error);
  if (!hub) return -1;
  int port = config.port;
  // Port 0 takes the lowest free port. When all are taken, the loop ends at ports + 1 and the "no
  // free port" text follows.
  if (port == 0) {
    for (port = 1; port <= hub->ports && hub->children.count(port); ++port) {
    }
  }
  if (port < 1 || port > hub->ports) {
    *error = config.port == 0 ? base::format("hub %s has no free port", hub->path.c_str())
                              : base::format("hub %s has no port %d (ports 1 to %d)",
                                             hub->path.c_str(), port, hub->ports);
    return -1;
  }
  if (hub->children.count(port)) {
    *error = base::format("port %d of hub %s is taken", port, hub->path.c_str());
    return -1;
  }
  // Slots are only ever appended, so an index keeps naming the same physical camera.
  const int index = static_cast<int>(slots_.size());
  hub->children[port] = base::format("camera:%d", index);
  Slot slot;
  slot.camera =
      std::make_unique<Camera>(config, std::move(flash), bootCheck_, std::move(personality));
  slot.hub = hub->path;
  slot.port = port;
  slot.bus = hub->bus;
  slot.busPath = childPath(hub->path, hub->bus, port);
  slots_.push_back(std::move(slot));
  // The camera powers up and appears on the bus at once.
  enter(index, Restart::kNone);
  return index;
}

void Bench::record(BenchEvent event) {
  events_.push_back(std::move(event));
  // Only the newest kKeptEvents events stay; the oldest is dropped.
  if (events_.size() > kKeptEvents) events_.pop_front();
}

void Bench::enter(int index, Restart how, std::optional<int64_t> atUs) {
  Slot& s = slots_[index];
  s.camera->powerUp(how);
  s.present = true;
  // Entering cancels any pending return.
  s.returnAtUs.reset();
  s.deviceId = nextDeviceId_++;
  s.deviceNumber = nextDeviceNumber_[s.bus]++;
  // After address 127 is handed out, the counter wraps back to 2, since 1 is the root hub's.
  if (nextDeviceNumber_[s.bus] > 127) nextDeviceNumber_[s.bus] = 2;
  record({++eventCount_, true, s.deviceId, index, s.busPath, atUs ? *atUs : base::clock().nowUs()});
}

void Bench::leave(int index, bool comesBack, Restart how, std::optional<int64_t> atUs) {
  Slot& s = slots_[index];
  const int64_t when = atUs ? *atUs : base::clock().nowUs();
  // Only a present device records an unplug, so a second leave adds no event.
  if (s.present) {
    s.present = false;
    record({++eventCount_, false, s.deviceId, index, s.busPath, when});
  }
  s.returnAtUs.reset();
  // A return is scheduled reenumerationMs after the leave unless the camera's faults forbid it.
  // For example, leaving at 5,000,000 µs with 1500 ms gives a return at 6,500,000 µs.
  if (comesBack && !s.camera->faults().noReturn) {
    s.returnAtUs = when + int64_t{s.camera->config().reenumerationMs} * 1000;
    s.returnHow = how;
  }
}

void Bench::update() {
  const int64_t now = base::clock().nowUs();
  for (size_t i = 0; i < slots_.size(); ++i) {
    Slot& s = slots_[i];
    const int index = static_cast<int>(i);
    if (s.present) {
      std::optional<int64_t> due = s.camera->controller().watchdogDueUs();
      // The leave is stamped with the due time, not now, so event times follow the camera's
      // schedule even when noticed late.
      if (due && *due <= now) leave(index, true, Restart::kReboot, *due);
    }
    // Checked again because the watchdog step may have just taken the device off the bus.
    if (s.present) {
      std::optional<DueRestart> restart = s.camera->controller().personality().restartDue();
      if (restart && restart->atUs <= now) leave(index, true, restart->how, restart->atUs);
    }
    // A device that left earlier in this same pass can come back at once if its return time has
    // already passed.
    if (!s.present && s.returnAtUs && *s.returnAtUs <= now) {
      enter(index, s.returnHow, *s.returnAtUs);
    }
  }
}

// Only present slots match, so an id from an earlier enumeration of the same camera finds nothing.
Bench::Slot* Bench::presentSlot(uint64_t deviceId, int* index) {
  for (size_t i = 0; i < slots_.size(); ++i) {
    if (slots_[i].present && slots_[i].deviceId == deviceId) {
      *index = static_cast<int>(i);
      return &slots_[i];
    }
  }
  return nullptr;
}

DeviceFacts Bench::facts(int index) {
  Slot& s = slots_[index];
  const Hub& hub = hubs_[s.hub];
  const UsbIdentity& id = s.camera->identity();
  DeviceFacts f;
  f.deviceId = s.deviceId;
  f.cameraIndex = index;
  f.busPath = s.busPath;
  f.busNumber = s.bus;
  f.deviceNumber = s.deviceNumber;
  f.port = s.port;
  f.parentHub = hub.path;
  f.parentHubVid = hub.vid;
  f.parentHubPid = hub.pid;
  f.vid = id.vid;
  f.pid = id.pid;
  f.bcdDevice = id.bcdDevice;
  f.interfaceNumber = s.camera->config().interfaceNumber;
  f.manufacturer = id.manufacturer;
  f.product = id.product;
  f.serial = id.serial;
  f.descriptors = s.camera->descriptors();
  return f;
}

std::vector<DeviceFacts> Bench::presentDevices() {
  std::lock_guard lock(mutex_);
  update();
  std::vector<DeviceFacts> out;
  for (size_t i = 0; i < slots_.size(); ++i) {
    if (slots_[i].present) out.push_back(facts(static_cast<int>(i)));
  }
  return out;
}

std::optional<DeviceFacts> Bench::device(uint64_t deviceId) {
  std::lock_guard lock(mutex_);
  update();
  int index = -1;
  if (!presentSlot(deviceId, &index)) return std::nullopt;
  return facts(index);
}

int32_t Bench::uvcRequest(uint64_t deviceId, uint8_t unitId, uint8_t selector, UvcQuery query,
                          std::span<uint8_t> data) {
  std::lock_guard lock(mutex_);
  update();
  int index = -1;
  Slot* s = presentSlot(deviceId, &index);
  if (!s) return kStatusGone;
  int32_t status = s->camera->request(deviceId, unitId, selector, query, data);
  // After the request, any bus action the camera asked for is applied. kDisappear leaves with no
  // return; kRestart leaves with a return scheduled by the camera's pending restart.
  switch (s->camera->takeBusAction()) {
    case Camera::BusAction::kNone: break;
    case Camera::BusAction::kDisappear: leave(index, false, Restart::kNone); break;
    case Camera::BusAction::kRestart: leave(index, true, s->camera->pendingRestart()); break;
  }
  return status;
}

std::vector<BenchEvent> Bench::eventsSince(uint64_t sequence) {
  std::lock_guard lock(mutex_);
  update();
  std::vector<BenchEvent> out;
  for (const auto& e : events_) {
    // Sequence 0 returns every kept event.
    if (e.sequence > sequence) out.push_back(e);
  }
  return out;
}

size_t Bench::cameraCount() {
  std::lock_guard lock(mutex_);
  return slots_.size();
}

Camera& Bench::camera(int index) {
  std::lock_guard lock(mutex_);
  // at() throws std::out_of_range for an index with no slot.
  return *slots_.at(index).camera;
}

std::optional<uint64_t> Bench::deviceIdOf(int index) {
  std::lock_guard lock(mutex_);
  update();
  const Slot& s = slots_.at(index);
  return s.present ? std::optional<uint64_t>(s.deviceId) : std::nullopt;
}

void Bench::unplug(int index) {
  std::lock_guard lock(mutex_);
  // An unplugged camera gets no return time and stays away until plug().
  leave(index, false, Restart::kNone);
}

void Bench::plug(int index) {
  std::lock_guard lock(mutex_);
  // Plugging a device that is already present does nothing.
  if (!slots_.at(index).present) enter(index, Restart::kNone);
}

void Bench::powerCycle(int index) {
  std::lock_guard lock(mutex_);
  leave(index, false, Restart::kNone);
  // The camera comes straight back as a new device, with a new id and a new bus address.
  enter(index, Restart::kNone);
}

}  // namespace devsim
