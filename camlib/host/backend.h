// The library's OS seam: the platform as raw facts and UVC requests. One implementation per
// platform (V4L2 + sysfs on Linux, the device simulator, test fakes). Everything shaped after the
// Windows interfaces (kernel-streaming topology and properties, device paths, instance IDs) is
// built above this seam by shared code, so every implementation stays thin.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "camlib/common/lib_status.h"

namespace camlib {

namespace host {

// A USB device (hubs included) as the platform shows it.
struct UsbDeviceFacts {
  std::string busPath;     // "1-2.3"; a root hub is "usb1"
  std::string parentPath;  // bus path of the hub it hangs on; "" for a root hub
  uint8_t busNumber = 0;   // host controller number (1-based, as the kernel counts)
  uint8_t port = 0;        // port on the parent hub; 0 for a root hub
  bool isHub = false;
  std::vector<uint8_t> descriptors;        // device descriptor + whole configuration
  std::map<uint8_t, std::string> strings;  // string descriptors by index (UTF-8)
};

// A video capture node of the platform.
struct VideoNodeFacts {
  std::string nodePath;         // "/dev/video0"
  std::string usbPath;          // bus path of its USB device; "" when not on USB
  uint8_t interfaceNumber = 0;  // its VideoControl interface
  std::string name;             // display name
  LibStatus nameStatus = S_OK;  // non-zero when the name cannot be read
};

enum class XuQuery { GetCur, SetCur, GetLen };

// An opened video node that carries extension-unit requests.
class XuChannel {
 public:
  virtual ~XuChannel() = default;
  // One UVC class request on extension unit `unitId`, control `selector`. GET_CUR fills `data`,
  // SET_CUR sends it, GET_LEN writes the control's length to `length` (data unused).
  // Statuses: 0, kStatusNotReady (busy), kStatusDeviceGone, or another platform status.
  [[nodiscard]] virtual LibStatus query(uint8_t unitId, uint8_t selector, XuQuery q,
                                        std::span<uint8_t> data, uint16_t* length) = 0;
  // Whether the platform answers kStatusNotFound also for a control that exists but whose
  // first use failed in the driver (Linux's UVC driver asks GET_INFO and GET_LEN itself then).
  virtual bool firstUseFailureLooksAbsent() const { return false; }
};

struct OsVersion {
  bool available = false;
  bool windows = false;  // the Windows version rules apply only to Windows
  uint32_t major = 0;
  uint32_t minor = 0;
  uint32_t build = 0;
};

struct KeyState {
  bool shift = false;
  bool ctrl = false;
};

class Backend {
 public:
  virtual ~Backend() = default;
  // Every USB device, hubs and root hubs included, in a stable order.
  [[nodiscard]] virtual LibStatus usbDevices(std::vector<UsbDeviceFacts>& out) = 0;
  // Every video capture node, in a stable order.
  [[nodiscard]] virtual LibStatus videoNodes(std::vector<VideoNodeFacts>& out) = 0;
  // Opens a node for extension-unit requests.
  [[nodiscard]] virtual LibStatus openXu(const VideoNodeFacts& node,
                                         std::unique_ptr<XuChannel>& out) = 0;
  virtual OsVersion osVersion() = 0;
  virtual KeyState keyState() = 0;
};

// A platform with nothing attached.
class NullBackend final : public Backend {
 public:
  [[nodiscard]] LibStatus usbDevices(std::vector<UsbDeviceFacts>& out) override;
  [[nodiscard]] LibStatus videoNodes(std::vector<VideoNodeFacts>& out) override;
  [[nodiscard]] LibStatus openXu(const VideoNodeFacts& node,
                                 std::unique_ptr<XuChannel>& out) override;
  OsVersion osVersion() override { return {}; }
  KeyState keyState() override { return {}; }
};

// The process backend: the one installed, else the platform default (the null backend until a
// platform implementation registers itself with setDefaultBackend).
Backend& backend();
// Installs a backend for the process; nullptr restores the default. The caller keeps ownership.
void setBackend(Backend* b);
// The backend used when none is installed (the platform implementation sets it once).
void setDefaultBackend(Backend* b);

class ScopedBackend {
 public:
  explicit ScopedBackend(Backend& b) { setBackend(&b); }
  ~ScopedBackend() { setBackend(nullptr); }
  ScopedBackend(const ScopedBackend&) = delete;
  ScopedBackend& operator=(const ScopedBackend&) = delete;
};

}  // namespace host

}  // namespace camlib
