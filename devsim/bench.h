// The bench: a USB tree of host controllers, hubs and ports with simulated cameras plugged in, and
// the host-side view of it that the library's simulator binding uses. Devices leave and come back
// on the bus as the chips restart; a device that comes back is a new device (a new id) at the same
// port. Time is base::clock(): due restarts and returns happen when any bench call notices that
// their time has come.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "devsim/camera.h"

namespace devsim {

// One present USB device as the host sees it (the facts a Linux host reads from sysfs).
struct DeviceFacts {
  uint64_t deviceId = 0;  // unique per enumeration; never reused by the bench
  int cameraIndex = -1;   // the physical camera (stable across enumerations)
  std::string busPath;    // "1-2.3"
  int busNumber = 0;
  int deviceNumber = 0;   // address on the bus, new on every enumeration
  int port = 0;           // port on the parent hub
  std::string parentHub;  // bus path of the parent hub: "usb1" for a root hub, "1-2"
  uint16_t parentHubVid = 0;
  uint16_t parentHubPid = 0;
  uint16_t vid = 0;
  uint16_t pid = 0;
  uint16_t bcdDevice = 0;
  uint8_t interfaceNumber = 0;  // of the VideoControl interface
  std::string manufacturer;
  std::string product;
  std::string serial;
  std::vector<uint8_t> descriptors;  // device descriptor + configuration descriptor
};

struct BenchEvent {
  uint64_t sequence = 0;  // from 1, increasing
  bool plugged = false;   // false: unplugged
  uint64_t deviceId = 0;
  int cameraIndex = -1;
  std::string busPath;
  int64_t timeUs = 0;
};

using FlashFactory = std::function<std::unique_ptr<FlashSide>(const FlashConfig&, std::string*)>;

class Bench {
 public:
  static constexpr int kRootHubPorts = 15;
  static constexpr int kHubPorts = 7;

  // The flash factory builds a camera's flash side from its configuration; the boot check decides
  // what a chip boots from its flash (by default the chips' own boot code).
  explicit Bench(FlashFactory flashFactory = makeFlashSide, BootCheck bootCheck = bootableFirmware);

  // --- Building the tree ---
  // A host controller with its root hub ("usbN"); returns the bus number.
  int addHostController(int ports = kRootHubPorts);
  // An external hub on a port of an existing hub; returns its bus path or "" with *error.
  std::string addHub(const std::string& parentHub, int port, std::string* error,
                     int ports = kHubPorts);
  // A camera at config.hub / config.port (a missing root hub or a hub named by a bus path such as
  // "1-2" is created). The camera powers up and enumerates at once. Returns its index or -1.
  int addCamera(const CameraConfig& config, std::string* error);
  int addCamera(const CameraConfig& config, std::unique_ptr<FlashSide> flash, std::string* error);

  // --- The host's view ---
  std::vector<DeviceFacts> presentDevices();
  std::optional<DeviceFacts> device(uint64_t deviceId);
  // One UVC request on a unit of the device. GET_LEN takes a 2-byte buffer. Answers kStatusGone
  // when the device is no longer on the bus (unplugged or re-enumerated as another device).
  int32_t uvcRequest(uint64_t deviceId, uint8_t unitId, uint8_t selector, UvcQuery query,
                     std::span<uint8_t> data);
  // Plug and unplug events after the given sequence number (0: all that are kept). The bench
  // keeps the last kKeptEvents: enough for any reader that polls, while a long-lived bench
  // (a soak, a demo left running) does not grow with every restart.
  std::vector<BenchEvent> eventsSince(uint64_t sequence);
  static constexpr size_t kKeptEvents = 1024;

  // --- Control of the cameras (tests, demos) ---
  size_t cameraCount();
  Camera& camera(int index);
  std::optional<uint64_t> deviceIdOf(int index);  // nullopt while off the bus
  void unplug(int index);                         // pulled out: stays away until plug()
  void plug(int index);                           // plugged in: powers up and enumerates
  void powerCycle(int index);                     // unplug + plug at once

 private:
  struct Hub {
    std::string path;
    int bus = 0;
    int ports = 0;
    uint16_t vid = 0;
    uint16_t pid = 0;
    std::map<int, std::string> children;  // port -> what is plugged ("hub:<path>", "camera:<n>")
  };
  struct Slot {
    std::unique_ptr<Camera> camera;
    std::string hub;
    int port = 0;
    std::string busPath;
    int bus = 0;
    bool present = false;
    uint64_t deviceId = 0;
    int deviceNumber = 0;
    std::optional<int64_t> returnAtUs;
    Restart returnHow = Restart::kNone;
  };

  void update();
  Hub* ensureHub(const std::string& path, std::string* error);
  std::string addHubLocked(const std::string& parentHub, int port, std::string* error, int ports);
  int addHostControllerLocked(int ports);
  // A device enters or leaves the bus; the time is now unless an event came due earlier.
  void enter(int index, Restart how, std::optional<int64_t> atUs = {});
  void leave(int index, bool comesBack, Restart how, std::optional<int64_t> atUs = {});
  void record(BenchEvent event);
  DeviceFacts facts(int index);
  Slot* presentSlot(uint64_t deviceId, int* index);

  std::mutex mutex_;
  FlashFactory flashFactory_;
  BootCheck bootCheck_;
  std::map<std::string, Hub> hubs_;
  std::map<int, int> nextDeviceNumber_;  // per bus
  std::vector<Slot> slots_;
  std::deque<BenchEvent> events_;  // the last kKeptEvents
  uint64_t eventCount_ = 0;        // sequence of the newest event
  uint64_t nextDeviceId_ = 1;
};

}  // namespace devsim
