// The USB devices of a sysfs tree (/sys/bus/usb/devices): root hubs ("usb1"), hubs and devices
// ("1-2", "1-2.3") with their position, their raw `descriptors` and their string attributes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "camlib/host/backend.h"

namespace camlib {

namespace host {

// The position a kernel USB device name encodes: bus number and the chain of ports from the
// root hub ("2-1.4" is bus 2, ports {1, 4}; "usb2" is bus 2 with no ports).
struct UsbPosition {
  uint8_t bus = 0;
  std::vector<uint8_t> ports;

  bool isRoot() const { return ports.empty(); }
  std::string parentName() const;  // "" for a root hub
  auto operator<=>(const UsbPosition&) const = default;
};

// nullopt for anything else (interfaces "1-2:1.0", other entries, ports out of 1..255).
std::optional<UsbPosition> parseUsbDeviceName(std::string_view name);

// The largest `descriptors` file read (the kernel shows every configuration in it).
constexpr size_t kMaxDescriptorBytes = 64 * 1024;

// One device from its folder (the folder's name is its kernel name).
std::optional<UsbDeviceFacts> readUsbDevice(const std::string& deviceDir);

// Every USB device under `<sysfsRoot>/bus/usb/devices`, ordered by bus and port chain (a hub
// comes before what hangs on it). A missing folder is a system without USB: an empty list.
std::vector<UsbDeviceFacts> scanUsbDevices(const std::string& sysfsRoot);

}  // namespace host

}  // namespace camlib
