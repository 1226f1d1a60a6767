/*
 * Turns kernel USB device folder names into bus and port chains and reads each device's facts from
 * its sysfs folder. scanUsbDevices lists the devices folder and keeps only names
 * parseUsbDeviceName accepts. It reads each one through readUsbDevice and sorts them by
 * UsbPosition, so a hub comes before the devices below it. readUsbDevice prefers the raw
 * descriptors. When the device descriptor parses, its class decides hub status and its indices
 * decide which string attributes are read. Otherwise bDeviceClass alone decides hub status.
 */
#include "camlib/host/linux/sysfs_usb.h"

#include <algorithm>
#include <charconv>
#include <filesystem>

#include "base/strings.h"
#include "camlib/host/linux/sysfs_attribute.h"
#include "camlib/host/usb_descriptors.h"

namespace camlib {

namespace host {
namespace {

constexpr uint8_t kHubClass = 0x09;

// Accepts only decimal 1..255 with nothing else in the string: "3" gives 3, while "0", "256", ""
// and "2:1" all fail. Bus numbers and ports share this rule.
std::optional<uint8_t> parseSmallNumber(std::string_view s) {
  unsigned v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || ec != std::errc() || end != s.data() + s.size() || v == 0 || v > 255) {
    return std::nullopt;
  }
  return static_cast<uint8_t>(v);
}

std::string baseName(const std::string& dir) {
  return std::filesystem::path(dir).lexically_normal().filename().string();
}

// The string attributes, keyed by the indices the device descriptor gives them.
void readStrings(const std::string& dir, const DeviceDescriptor& d,
                 std::map<uint8_t, std::string>& out) {
  const std::pair<uint8_t, const char*> files[] = {{d.manufacturerIndex, "manufacturer"},
                                                   {d.productIndex, "product"},
                                                   {d.serialIndex, "serial"}};
  for (const auto& [index, file] : files) {
    // Index 0 means the descriptor names no such string, so its file is not read. A file that
    // cannot be read leaves its index out of `out`.
    if (index == 0) continue;
    if (auto text = readAttribute(dir + "/" + file)) out.emplace(index, *text);
  }
}

}  // namespace

// Drops the last port to name the hub above. For example, "2-1.4.3" gives "2-1.4", "2-1" (ports
// {1}) gives the root hub "usb2", and "usb2" gives "".
std::string UsbPosition::parentName() const {
  if (ports.empty()) return "";
  if (ports.size() == 1) return "usb" + std::to_string(bus);
  std::string name = std::to_string(bus) + "-" + std::to_string(ports[0]);
  for (size_t i = 1; i + 1 < ports.size(); ++i) name += "." + std::to_string(ports[i]);
  return name;
}

std::optional<UsbPosition> parseUsbDeviceName(std::string_view name) {
  UsbPosition pos;
  // A root hub such as "usb3" has bus 3 and no ports.
  if (base::startsWith(name, "usb")) {
    auto bus = parseSmallNumber(name.substr(3));
    if (!bus) return std::nullopt;
    pos.bus = *bus;
    return pos;
  }
  size_t dash = name.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  auto bus = parseSmallNumber(name.substr(0, dash));
  if (!bus) return std::nullopt;
  pos.bus = *bus;
  // Every dot-separated piece after the dash must be a port. An interface name like "1-2:1.0"
  // yields the piece "2:1", which fails.
  for (const auto& piece : base::split(name.substr(dash + 1), '.')) {
    auto port = parseSmallNumber(piece);
    if (!port) return std::nullopt;
    pos.ports.push_back(*port);
  }
  return pos;
}

std::optional<UsbDeviceFacts> readUsbDevice(const std::string& deviceDir) {
  std::string name = baseName(deviceDir);
  auto pos = parseUsbDeviceName(name);
  if (!pos) return std::nullopt;
  UsbDeviceFacts d;
  d.busPath = name;
  d.parentPath = pos->parentName();
  // The busnum attribute wins. When it is missing or above 255, the bus from the name is used.
  d.busNumber =
      static_cast<uint8_t>(readDecimalAttribute(deviceDir + "/busnum", 255).value_or(pos->bus));
  d.port = pos->isRoot() ? 0 : pos->ports.back();
  // A missing or unreadable descriptors file leaves `descriptors` empty.
  if (auto bytes = readBinaryAttribute(deviceDir + "/descriptors", kMaxDescriptorBytes)) {
    d.descriptors = std::move(*bytes);
  }
  auto dev = parseDeviceDescriptor(d.descriptors);
  if (dev) {
    d.isHub = dev.value->deviceClass == kHubClass;
    readStrings(deviceDir, *dev.value, d.strings);
  } else {
    // A missing or malformed bDeviceClass gives nullopt, which never equals kHubClass, so the
    // device counts as not a hub.
    d.isHub = readHexAttribute(deviceDir + "/bDeviceClass", 255) == kHubClass;
  }
  return d;
}

std::vector<UsbDeviceFacts> scanUsbDevices(const std::string& sysfsRoot) {
  namespace fs = std::filesystem;
  std::vector<std::pair<UsbPosition, UsbDeviceFacts>> found;
  std::error_code ec;
  for (fs::directory_iterator it(sysfsRoot + "/bus/usb/devices", ec), end; !ec && it != end;
       it.increment(ec)) {
    std::string name = it->path().filename().string();
    auto pos = parseUsbDeviceName(name);
    if (!pos) continue;
    if (auto d = readUsbDevice(it->path().string())) found.emplace_back(*pos, std::move(*d));
  }
  // The defaulted <=> compares bus, then ports lexicographically. So {2} sorts before {2, 3}, and
  // {2, 3} before {10}.
  std::sort(found.begin(), found.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<UsbDeviceFacts> out;
  out.reserve(found.size());
  for (auto& f : found) out.push_back(std::move(f.second));
  return out;
}

}  // namespace host

}  // namespace camlib
