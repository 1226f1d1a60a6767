/*
 * Walks the host's USB tree from each controller's root hub downward, depth first, looking for the
 * device on a given port whose configuration holds the vendor extension unit. FindDeviceOnHubPort
 * fills a SearchTarget. enumeratePorts recurses through hubs and hands each device on the target
 * port to checkDevice, which fills the target's result and sets found to stop every loop. A device
 * that does not match has its identity cleared again, so a walk that finds nothing reports zeros
 * and empty strings.
 */
#include "camlib/usb_hub_port.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "base/bytes.h"
#include "base/strings.h"
#include "camlib/common/ext_context.h"
#include "camlib/device_path.h"
#include "camlib/host/device_database.h"
#include "camlib/host/usb_descriptors.h"
#include "camlib/host/windows_facts.h"

namespace camlib {

namespace {

constexpr int kMaxControllers = 10;
constexpr size_t kConfigurationReadLength = 2048;
constexpr size_t kStringChars = 64;
constexpr size_t kStringCopyChars = 32;

struct SearchTarget {
  int port = 0;
  uint16_t vid = 0;
  uint16_t pid = 0;
  std::string hubId;  // lower case
  bool found = false;
  UsbPortInfo result;
};

// Narrow text of a string descriptor: at most 64 characters, "?" for what is not ASCII.
void narrowString(const std::string& utf8, char (&out)[65]) {
  size_t n = 0;
  for (unsigned char c : utf8) {
    // Stops at 64 characters, leaving room for the terminator in the 65-byte buffer.
    if (n == kStringChars) break;
    if (c < 0x80) {
      out[n++] = static_cast<char>(c);
    } else if (c >= 0xC0) {
      out[n++] = '?';
    }
  }
  out[n] = '\0';
}

void readString(const host::UsbDeviceFacts& d, uint8_t index, char (&out)[65]) {
  out[0] = '\0';
  // String index 0 means the device has no such string.
  if (index == 0) return;
  auto it = d.strings.find(index);
  if (it != d.strings.end()) narrowString(it->second, out);
}

void clearIdentity(UsbPortInfo& r) {
  r.vid = r.pid = r.bcd = 0;
  r.manufacturer[0] = r.product[0] = r.serial[0] = '\0';
}

void checkDevice(const host::UsbDeviceFacts& d, SearchTarget& t) {
  UsbPortInfo& r = t.result;
  auto dev = host::parseDeviceDescriptor(d.descriptors);
  if (!dev) {
    clearIdentity(r);
    return;
  }
  r.vid = dev.value->vid;
  r.pid = dev.value->pid;
  r.bcd = dev.value->bcdDevice;
  readString(d, dev.value->manufacturerIndex, r.manufacturer);
  readString(d, dev.value->productIndex, r.product);
  readString(d, dev.value->serialIndex, r.serial);
  std::span<const uint8_t> config(d.descriptors);
  // The configuration follows the 18-byte device descriptor and is capped at 2048 bytes.
  config = config.subspan(18, std::min(config.size() - 18, kConfigurationReadLength));
  // A target VID/PID of 0/0 accepts any device.
  bool idMatches = (t.vid == 0 && t.pid == 0) || (t.vid == r.vid && t.pid == r.pid);
  if (ConfigurationCarriesUnit(config) && idMatches) {
    t.found = true;
    std::copy_n(dev.value->raw.begin(), dev.value->raw[0], r.deviceDescriptor);
    return;
  }
  // A device on the port without the unit, or with another VID/PID, leaves no identity behind.
  clearIdentity(r);
}

// Whether the hub's interface path holds the hub's instance id as a whole part ("\\"-separated).
// A plain substring is not enough: the id of the hub at port 1 is the start of the id of the hub
// at port 11 of the same parent, and a camera behind that hub would be taken for the one sought.
bool namesHub(const std::string& hubPath, const std::string& hubId) {
  // An empty hub id accepts any hub.
  if (hubId.empty()) return true;
  for (size_t at = hubPath.find(hubId); at != std::string::npos;
       at = hubPath.find(hubId, at + 1)) {
    const size_t end = at + hubId.size();
    if ((at == 0 || hubPath[at - 1] == '\\') && (end == hubPath.size() || hubPath[end] == '\\'))
      return true;
  }
  return false;
}

void enumeratePorts(const host::UsbTree& tree, const host::UsbDeviceFacts& hub, int depth,
                    const std::string& hubPath, SearchTarget& t) {
  auto children = tree.children(hub);
  int ports = tree.portCount(hub);
  for (int port = 1; port <= ports && !t.found; ++port) {
    const host::UsbDeviceFacts* d = nullptr;
    // If two children report the same port, the last one wins.
    for (const auto* c : children) {
      if (c->port == port) d = c;
    }
    if (!d) continue;  // nothing connected
    if (d->isHub) {
      // Hubs are descended whatever port they sit on. The child's path is the hub interface name
      // with the "\\.\" device prefix.
      enumeratePorts(tree, *d, depth + 1, "\\\\.\\" + host::hubInterfaceName(*d), t);
      continue;
    }
    if (port != t.port) continue;
    // Root-hub ports have an empty path, so the hub id is checked only for devices behind external
    // hubs.
    if (!hubPath.empty() && !namesHub(NormalizeDevicePath(hubPath), t.hubId)) continue;
    checkDevice(*d, t);
  }
}

void copyString(const char* src, char* dst) {
  if (!dst) return;
  // Copies at most 32 characters plus the terminator, so dst must hold 33 bytes.
  size_t n = strnlen(src, kStringCopyChars);
  std::memcpy(dst, src, n);
  dst[n] = '\0';
}

}  // namespace

bool ConfigurationCarriesUnit(std::span<const uint8_t> configuration) {
  base::ByteView v(configuration);
  size_t off = 0;
  // Descriptors are walked by their length bytes until the offset runs past the end. A zero length
  // stops the walk, since it would never advance.
  while (auto len = v.u8(off)) {
    if (*len == 0) return false;
    auto type = v.u8(off + 1);
    auto subtype = v.u8(off + 2);
    // Per UVC, 0x24 marks a class-specific interface descriptor and subtype 6 an extension unit.
    // Its 16-byte GUID sits at offset 4, so at least 20 bytes are needed.
    if (type && subtype && *type == 0x24 && *subtype == 6 && *len >= 20) {
      if (auto guidBytes = v.slice(off + 4, 16)) {
        auto guid = host::Guid::fromBytes(*guidBytes);
        for (const auto& candidate : kExtensionUnitGuids) {
          if (guid && *guid == candidate) return true;
        }
      }
    }
    off += *len;
  }
  return false;
}

LibStatus FindDeviceOnHubPort(int port, uint16_t vid, uint16_t pid, const char* hubId,
                              uint16_t* vidOut, uint16_t* pidOut, uint16_t* bcdOut,
                              char* manufacturer, char* product, char* serial,
                              uint8_t* deviceDescriptor, char* hubIdOut, int32_t* portOut) {
  if (!hubId || !vidOut || !pidOut || !bcdOut || !manufacturer || !deviceDescriptor || !hubIdOut ||
      !portOut) {
    return kStatusMissingArgument;
  }
  SearchTarget t;
  t.port = port;
  t.vid = vid;
  t.pid = pid;
  t.hubId = base::toLower(hubId);

  host::UsbTree tree;
  LibStatus status = tree.load(host::backend());
  // Controllers 0 to 9 are tried. A failed tree load skips the walk, but the outputs are still
  // written (empty) and its status is returned.
  for (int i = 0; status == S_OK && i < kMaxControllers && !t.found; ++i) {
    const host::UsbDeviceFacts* root = tree.rootHub(i);
    if (!root) continue;  // no such controller
    enumeratePorts(tree, *root, 0, {}, t);
  }

  *vidOut = t.result.vid;
  *pidOut = t.result.pid;
  *bcdOut = t.result.bcd;
  copyString(t.result.manufacturer, manufacturer);
  copyString(t.result.product, product);
  copyString(t.result.serial, serial);
  std::memcpy(deviceDescriptor, t.result.deviceDescriptor, sizeof t.result.deviceDescriptor);
  std::snprintf(hubIdOut, 256, "%s", t.hubId.c_str());
  *portOut = port;
  return status;
}

}  // namespace camlib
