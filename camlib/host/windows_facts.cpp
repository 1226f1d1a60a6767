/*
 * Turns a device's USB facts into Windows-style identifier strings. Each string is built from the
 * VID, PID and revisions read from the device descriptor and from pathKey hashes of bus paths, so
 * the same facts always give the same strings. A device with no parent path is taken as a root hub
 * and named by its USB version rather than its VID and PID.
 */
#include "camlib/host/windows_facts.h"

#include "base/strings.h"
#include "camlib/host/guid.h"

namespace camlib {

namespace host {

UsbIdentity usbIdentity(const UsbDeviceFacts& d) {
  auto dev = parseDeviceDescriptor(d.descriptors);
  // Unreadable descriptors give all zeros, so the strings show VID_0000&PID_0000.
  if (!dev) return {};
  return {dev.value->vid, dev.value->pid, dev.value->bcdDevice, dev.value->bcdUsb};
}

uint32_t pathKey(std::string_view busPath) {
  uint32_t h = 2166136261u;
  for (char c : busPath) {
    // Each char is hashed as an unsigned byte, so non-ASCII characters hash the same on every
    // platform.
    h ^= static_cast<uint8_t>(c);
    h *= 16777619u;
  }
  return h;
}

namespace {

std::string vidPid(const UsbIdentity& id) {
  return base::format("VID_%04X&PID_%04X", id.vid, id.pid);
}

std::string deviceInstancePart(const UsbDeviceFacts& d) {
  // A root hub hashes its own bus path, with prefix 4 and ending 0; any other device hashes its
  // parent's path, with prefix 5 and its port at the end. Port 3 gives "5&xxxxxxxx&0&3", so
  // devices on one hub share the hash and differ by port.
  if (d.parentPath.empty()) return base::format("4&%08x&0&0", pathKey(d.busPath));
  return base::format("5&%08x&0&%u", pathKey(d.parentPath), d.port);
}

std::string functionInstancePart(const UsbDeviceFacts& d, uint8_t iface) {
  // Every interface of a device uses the device's own bus-path hash, with the interface number
  // padded to four digits: interface 2 ends in "&0&0002".
  return base::format("6&%08x&0&%04u", pathKey(d.busPath), iface);
}

std::string rootHubName(const UsbDeviceFacts& d) {
  // bcdUsb of 0x0300 or above gives ROOT_HUB30; an unreadable descriptor counts as 0 and gives
  // ROOT_HUB20.
  return usbIdentity(d).bcdUsb >= 0x0300 ? "ROOT_HUB30" : "ROOT_HUB20";
}

}  // namespace

std::string deviceInstanceId(const UsbDeviceFacts& d) {
  std::string part = deviceInstancePart(d);
  // Only the instance part is upper-cased here, while functionDevicePath lower-cases its whole
  // path.
  if (d.parentPath.empty()) return "USB\\" + rootHubName(d) + "\\" + base::toUpper(part);
  return "USB\\" + vidPid(usbIdentity(d)) + "\\" + base::toUpper(part);
}

std::string functionInstanceId(const UsbDeviceFacts& d, uint8_t iface) {
  return "USB\\" + vidPid(usbIdentity(d)) + base::format("&MI_%02u\\", iface) +
         base::toUpper(functionInstancePart(d, iface));
}

std::string functionDevicePath(const UsbDeviceFacts& d, uint8_t iface) {
  std::string path = "\\\\?\\usb#" + vidPid(usbIdentity(d)) + base::format("&MI_%02u#", iface) +
                     functionInstancePart(d, iface) + "#{" +
                     kCaptureInterfaceClass.toString() + "}\\global";
  return base::toLower(path);
}

std::string virtualDevicePath(std::string_view nodePath) {
  return base::format("\\\\?\\root#image#%08x#{%s}\\global", pathKey(nodePath),
                      kCaptureInterfaceClass.toString().c_str());
}

std::vector<std::string> functionHardwareIds(const UsbDeviceFacts& d, uint8_t iface) {
  UsbIdentity id = usbIdentity(d);
  // The revision-specific ID comes before the generic one.
  return {"USB\\" + vidPid(id) + base::format("&REV_%04X&MI_%02u", id.bcd, iface),
          "USB\\" + vidPid(id) + base::format("&MI_%02u", iface)};
}

std::string hubInterfaceName(const UsbDeviceFacts& hub) {
  std::string middle = hub.parentPath.empty() ? rootHubName(hub) : vidPid(usbIdentity(hub));
  return "USB#" + middle + "#" + deviceInstancePart(hub) + "#{" +
         kUsbHubInterfaceClass.toString() + "}";
}

uint32_t busAddress(const UsbDeviceFacts& d) { return d.port; }

std::string locationText(const UsbDeviceFacts& d) {
  return base::format("Port_#%04u.Hub_#%04u", d.port, d.busNumber);
}

}  // namespace host

}  // namespace camlib
