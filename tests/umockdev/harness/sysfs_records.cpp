/*
 * Builds umockdev record text with "P:" for the sysfs path, "E:" for uevent properties, "A:" for
 * attributes, "H:" for hex binary attributes, "N:" for the /dev node and "L:" for links. Each
 * record ends with a blank line. Vendor, product and release values come from little-endian reads
 * of the raw descriptors. Paths come from kernel device names, so a device's record and the
 * records of its interfaces and video nodes sit in one tree.
 */
#include "tests/umockdev/harness/sysfs_records.h"

#include <span>

#include "base/strings.h"

namespace umock {
namespace {

// Upper-case hex with two digits per byte and no separators: {0x12, 0x01} gives "1201".
std::string hex(std::span<const uint8_t> bytes) {
  std::string s;
  for (uint8_t b : bytes) s += base::format("%02X", b);
  return s;
}

// An ASCII attribute as the kernel shows it (with its line feed), escaped for the record format.
std::string attr(const std::string& name, const std::string& value) {
  // Backslashes are doubled and line feeds become "\n", so each value stays on one record line.
  std::string escaped;
  for (char c : value) {
    if (c == '\\') {
      escaped += "\\\\";
    } else if (c == '\n') {
      escaped += "\\n";
    } else {
      escaped += c;
    }
  }
  // The escaped "\n" at the end puts the kernel's trailing line feed into the value:
  // attr("busnum", "1") gives "A: busnum=1\n" and then a real line end.
  return "A: " + name + "=" + escaped + "\\n\n";
}

uint16_t le16(const std::vector<uint8_t>& d, size_t at) {
  // Out-of-range reads give 0; bytes 0x34, 0x12 give 0x1234.
  return d.size() >= at + 2 ? static_cast<uint16_t>(d[at] | d[at + 1] << 8) : 0;
}

}  // namespace

std::vector<uint8_t> hubDescriptors(uint16_t vid, uint16_t pid) {
  auto lo = [](uint16_t v) { return static_cast<uint8_t>(v); };
  auto hi = [](uint16_t v) { return static_cast<uint8_t>(v >> 8); };
  // The configuration's total length of 25 is 9 + 9 + 7, the three descriptors after the 18-byte
  // device descriptor. bcdUSB 0x0200 and device class 9 mark a USB 2 hub.
  return {18,      1,       0x00, 0x02, 9, 0, 1, 64,   lo(vid), hi(vid),
          lo(pid), hi(pid), 0x01, 0x06, 1, 2, 0, 1,        // device: manufacturer 1, product 2
          9,       2,       25,   0,    1, 1, 0, 0xE0, 0,  // configuration
          9,       4,       0,    0,    1, 9, 0, 0,    0,  // hub interface
          7,       5,       0x81, 3,    4, 0, 12};         // status endpoint
}

std::vector<InterfaceFacts> interfacesOf(const std::vector<uint8_t>& d) {
  std::vector<InterfaceFacts> out;
  // The walk starts after the device descriptor and steps by each descriptor's length byte. It
  // stops at a length below 2 or one that runs past the end, keeping what it has found.
  for (size_t at = 18; at + 2 <= d.size();) {
    size_t length = d[at];
    if (length < 2 || at + length > d.size()) break;
    // Type 4 is an interface descriptor, and byte 3 is its alternate setting; only setting 0 is
    // kept. The fields are taken in the order of bytes 2, 5, 6, 7 and 4.
    if (d[at + 1] == 4 && length >= 9 && d[at + 3] == 0) {
      out.push_back({d[at + 2], d[at + 5], d[at + 6], d[at + 7], d[at + 4]});
    }
    at += length;
  }
  return out;
}

std::string controllerName(int bus) {
  // Bus 1 gives 0x14, "0000:00:14.0"; bus 2 gives "0000:00:15.0".
  return base::format("0000:00:%02x.0", 0x13 + bus);
}

std::string usbDevicePath(const std::string& name, int bus) {
  if (name.rfind("usb", 0) == 0) return "/devices/pci0000:00/" + controllerName(bus) + "/" + name;
  // A last '.' gives the parent hub ("1-2.3" gives "1-2"), while a last '-' means the root hub
  // ("1-2" gives "usb1"). Recursion builds the whole chain; the bus always comes from the
  // argument.
  size_t cut = name.find_last_of(".-");
  std::string parent = name[cut] == '.' ? name.substr(0, cut) : "usb" + std::to_string(bus);
  return usbDevicePath(parent, bus) + "/" + name;
}

std::string usbDeviceRecord(const UsbRecord& r, bool hub) {
  const auto& d = r.descriptors;
  std::string s = "P: " + usbDevicePath(r.name, r.bus) + "\n";
  s += "E: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\nE: DRIVER=usb\n";
  // Unpadded lower-case hex, so vendor 0x0A12 appears as "a12".
  s += base::format("E: PRODUCT=%x/%x/%x\n", le16(d, 8), le16(d, 10), le16(d, 12));
  s += base::format("E: BUSNUM=%03d\nE: DEVNUM=%03d\n", r.bus, r.devnum);
  s += attr("busnum", std::to_string(r.bus)) + attr("devnum", std::to_string(r.devnum));
  s += attr("idVendor", base::format("%04x", le16(d, 8)));
  s += attr("idProduct", base::format("%04x", le16(d, 10)));
  s += attr("bcdDevice", base::format("%04x", le16(d, 12)));
  // These fields need a full device descriptor; the le16 reads above fall back to 0 instead.
  if (d.size() >= 18) {
    s += attr("bDeviceClass", base::format("%02x", d[4]));
    s += attr("bDeviceSubClass", base::format("%02x", d[5]));
    s += attr("bDeviceProtocol", base::format("%02x", d[6]));
    s += attr("bNumConfigurations", std::to_string(d[17]));
  }
  // Every device shows configuration 1 at 480 Mb/s.
  s += attr("bConfigurationValue", "1") + attr("speed", "480");
  if (!r.manufacturer.empty()) s += attr("manufacturer", r.manufacturer);
  if (!r.product.empty()) s += attr("product", r.product);
  if (!r.serial.empty()) s += attr("serial", r.serial);
  s += attr("maxchild", hub ? "7" : "0");
  s += "H: descriptors=" + hex(d) + "\n\n";
  return s;
}

std::string interfaceRecord(const std::string& path, const std::vector<uint8_t>& d,
                            const InterfaceFacts& i) {
  std::string text = "P: " + path + "\n";
  text += "E: SUBSYSTEM=usb\nE: DEVTYPE=usb_interface\n";
  text += base::format("E: PRODUCT=%x/%x/%x\nE: INTERFACE=%u/%u/%u\n", le16(d, 8), le16(d, 10),
                       le16(d, 12), i.cls, i.subclass, i.protocol);
  if (i.cls == 0x0E) text += "E: DRIVER=uvcvideo\n";
  text += attr("bInterfaceNumber", base::format("%02x", i.number));
  // The value is padded to two characters.
  text += attr("bAlternateSetting", " 0");
  text += attr("bInterfaceClass", base::format("%02x", i.cls));
  text += attr("bInterfaceSubClass", base::format("%02x", i.subclass));
  text += attr("bInterfaceProtocol", base::format("%02x", i.protocol));
  text += attr("bNumEndpoints", base::format("%02x", i.endpoints));
  return text + "\n";
}

std::string videoNodeRecord(const std::string& path, int number, int index,
                            const std::string& name) {
  // The node's folder is …/<interface>/video4linux/videoN; its `device` link leads to the
  // interface.
  const std::string iface = path.substr(0, path.rfind("/video4linux/"));
  const std::string node = base::format("video%d", number);
  std::string text = "P: " + path + "\n";
  text += "N: " + node + "=00\n";
  text += "E: SUBSYSTEM=video4linux\nE: DEVNAME=/dev/" + node + "\n";
  text += base::format("E: MAJOR=%d\nE: MINOR=%d\n", kVideoMajor, number);
  // Only index 0, the capture node, is marked as capturing.
  text += base::format("E: ID_V4L_CAPABILITIES=%s\n", index == 0 ? ":capture:" : ":");
  text += attr("dev", base::format("%d:%d", kVideoMajor, number));
  text += attr("index", std::to_string(index));
  text += attr("name", name);
  // Resolved from the videoN folder: ".../1-2:1.0/video4linux/video0" gives "../../../1-2:1.0",
  // which is the interface.
  text += "L: device=../../../" + iface.substr(iface.rfind('/') + 1) + "\n\n";
  return text;
}

}  // namespace umock
