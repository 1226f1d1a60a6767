/*
 * Builds a throwaway sysfs-like tree in a fresh temporary folder that the destructor deletes. Each
 * USB device folder is nested under one PCI controller folder by deviceDir, which walks parentName
 * up to the root hub. addDevice writes the raw descriptors and derives the id and class attributes
 * from their bytes. Video nodes sit under their interface folders. All bus and class entries are
 * relative symbolic links, so the tree resolves wherever the temporary folder lies.
 */
#include "tests/linux/sysfs_fixture.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "base/strings.h"
#include "camlib/host/linux/sysfs_usb.h"

using namespace camlib;

namespace fixture {
namespace fs = std::filesystem;
namespace {

// Both buses' root hubs sit under this one controller folder.
const char* kControllerDir = "devices/pci0000:00/0000:00:14.0";

// A relative link resolves from its own folder. For example, target "devices/…/usb1/1-2" with link
// "bus/usb/devices/1-2" gives "../../../devices/…/usb1/1-2".
std::string relativeTo(const std::string& target, const std::string& linkRelative) {
  return fs::path(target).lexically_relative(fs::path(linkRelative).parent_path()).string();
}

}  // namespace

SysfsTree::SysfsTree() {
  std::string pattern = (fs::temp_directory_path() / "tarnwick-sysfs-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place in the string's buffer, which root_ then copies.
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  root_ = pattern;
  // Both listing folders exist even before any device is added.
  fs::create_directories(root_ + "/bus/usb/devices");
  fs::create_directories(root_ + "/class/video4linux");
}

SysfsTree::~SysfsTree() {
  std::error_code ec;
  // The error_code overload keeps the destructor from throwing.
  fs::remove_all(root_, ec);
}

void SysfsTree::writeFile(const std::string& relative, const std::string& content) {
  fs::path p = fs::path(root_) / relative;
  fs::create_directories(p.parent_path());
  // Binary mode writes descriptor bytes unchanged.
  std::ofstream(p, std::ios::binary) << content;
}

void SysfsTree::link(const std::string& target, const std::string& linkRelative) {
  fs::path p = fs::path(root_) / linkRelative;
  fs::create_directories(p.parent_path());
  fs::create_directory_symlink(relativeTo(target, linkRelative), p);
}

// For example, "1-1.2" → "1-1" → "usb1" gives kControllerDir/usb1/1-1/1-1.2. Names that are not
// USB devices throw.
std::string SysfsTree::deviceDir(const std::string& name) const {
  auto pos = host::parseUsbDeviceName(name);
  if (!pos) throw std::invalid_argument("not a USB device name: " + name);
  if (pos->isRoot()) return std::string(kControllerDir) + "/" + name;
  return deviceDir(pos->parentName()) + "/" + name;
}

void SysfsTree::addDevice(const std::string& name, const std::vector<uint8_t>& descriptors,
                          const Strings& strings) {
  std::string dir = deviceDir(name);
  auto pos = host::parseUsbDeviceName(name);
  fs::create_directories(fs::path(root_) / dir);
  writeFile(dir + "/descriptors", std::string(descriptors.begin(), descriptors.end()));
  writeFile(dir + "/busnum", std::to_string(pos->bus) + "\n");
  if (descriptors.size() >= 18) {
    // The descriptor is little-endian: idVendor sits at offset 8, idProduct at 10 and bcdDevice at
    // 12. Bytes 0x6D 0x04 become "046d", in lower-case hex as sysfs writes them.
    auto le16 = [&](size_t o) { return descriptors[o] | descriptors[o + 1] << 8; };
    writeFile(dir + "/idVendor", base::format("%04x\n", le16(8)));
    writeFile(dir + "/idProduct", base::format("%04x\n", le16(10)));
    writeFile(dir + "/bcdDevice", base::format("%04x\n", le16(12)));
    writeFile(dir + "/bDeviceClass", base::format("%02x\n", descriptors[4]));
  }
  // An empty string writes no file, so it reads as an absent attribute.
  if (!strings.manufacturer.empty()) writeFile(dir + "/manufacturer", strings.manufacturer + "\n");
  if (!strings.product.empty()) writeFile(dir + "/product", strings.product + "\n");
  if (!strings.serial.empty()) writeFile(dir + "/serial", strings.serial + "\n");
  link(dir, "bus/usb/devices/" + name);
}

void SysfsTree::addRootHub(int bus) {
  addDevice("usb" + std::to_string(bus), hubDescriptors(0x1D6B, 0x0002, 0x0200),
            {"Linux xHCI Host Controller", "xHCI Host Controller", "0000:00:14.0"});
}

void SysfsTree::addHub(const std::string& name) {
  addDevice(name, hubDescriptors(0x05E3, 0x0608, 0x0200), {"", "USB2.0 Hub", ""});
}

void SysfsTree::addVideoNode(int number, const std::string& usbName, int iface, int index,
                             const std::string& name) {
  // The interface folder is "<device>:1.<iface>" (configuration 1). Class 0e with subclass 01 is
  // USB video control.
  std::string ifName = base::format("%s:1.%d", usbName.c_str(), iface);
  std::string ifDir = deviceDir(usbName) + "/" + ifName;
  writeFile(ifDir + "/bInterfaceNumber", base::format("%02x\n", iface));
  writeFile(ifDir + "/bInterfaceClass", "0e\n");
  writeFile(ifDir + "/bInterfaceSubClass", "01\n");
  std::string node = base::format("video%d", number);
  std::string nodeDir = ifDir + "/video4linux/" + node;
  if (index >= 0) writeFile(nodeDir + "/index", std::to_string(index) + "\n");
  if (!name.empty()) writeFile(nodeDir + "/name", name + "\n");
  // Major 81 is the video4linux character-device major, and the minor equals the node number.
  writeFile(nodeDir + "/dev", base::format("81:%d\n", number));
  link(ifDir, nodeDir + "/device");
  link(nodeDir, "class/video4linux/" + node);
}

void SysfsTree::addPlatformVideoNode(int number, const std::string& deviceName,
                                     const std::string& name) {
  // The platform node gets no interface attributes and no dev file.
  std::string devDir = "devices/platform/" + deviceName;
  std::string node = base::format("video%d", number);
  std::string nodeDir = devDir + "/video4linux/" + node;
  writeFile(nodeDir + "/index", "0\n");
  writeFile(nodeDir + "/name", name + "\n");
  link(devDir, nodeDir + "/device");
  link(nodeDir, "class/video4linux/" + node);
}

void SysfsTree::addBrokenVideoNode(int number) {
  std::string nodeDir = base::format("devices/virtual/video4linux/video%d", number);
  writeFile(nodeDir + "/index", "0\n");
  // "devices/gone" is never created, so the link dangles.
  link("devices/gone", nodeDir + "/device");
  link(nodeDir, base::format("class/video4linux/video%d", number));
}

void SysfsTree::removeVideoNode(int number) {
  // Only the class entry goes; the node's folder under its device stays.
  fs::remove(fs::path(root_) / base::format("class/video4linux/video%d", number));
}

std::vector<uint8_t> SysfsTree::capture(const std::string& file) {
  std::ifstream f(std::string(TARNWICK_TEST_DATA) + "/usb-descriptors/" + file + ".descriptors",
                  std::ios::binary);
  // A missing capture file reads as an empty vector.
  return {std::istreambuf_iterator<char>(f), {}};
}

// The result is 18 + 9 + 9 + 7 = 43 bytes: device class 9 with bcdDevice 0x0615, a configuration
// whose total length is 25, one hub interface, and interrupt IN endpoint 0x81. The serial index is
// 0.
std::vector<uint8_t> SysfsTree::hubDescriptors(uint16_t vid, uint16_t pid, uint16_t bcdUsb) {
  auto lo = [](uint16_t v) { return static_cast<uint8_t>(v); };
  auto hi = [](uint16_t v) { return static_cast<uint8_t>(v >> 8); };
  return {
      18,      1,       lo(bcdUsb), hi(bcdUsb), 9, 0, 1, 64,   lo(vid), hi(vid),
      lo(pid), hi(pid), 0x15,       0x06,       1, 2, 0, 1,  // device: manufacturer 1, product 2
      9,       2,       25,         0,          1, 1, 0, 0xE0, 0,  // configuration
      9,       4,       0,          0,          1, 9, 0, 0,    0,  // hub interface
      7,       5,       0x81,       3,          4, 0, 12};         // status endpoint
}

}  // namespace fixture
