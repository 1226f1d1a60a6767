// A sysfs-shaped tree in a temporary folder, laid out as the kernel shows USB devices and V4L2
// nodes: devices under devices/pci…/usbN/…, with bus/usb/devices/<name> and
// class/video4linux/videoN as relative symbolic links, and each node's `device` link pointing
// at its USB interface folder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fixture {

struct Strings {
  std::string manufacturer;
  std::string product;
  std::string serial;
};

class SysfsTree {
 public:
  SysfsTree();
  ~SysfsTree();
  SysfsTree(const SysfsTree&) = delete;
  SysfsTree& operator=(const SysfsTree&) = delete;

  const std::string& root() const { return root_; }

  // A root hub "usbN" (a USB 2 hub).
  void addRootHub(int bus);
  // An external hub or a device at kernel name `name` ("1-2", "1-2.3"); its parent must exist.
  void addHub(const std::string& name);
  void addDevice(const std::string& name, const std::vector<uint8_t>& descriptors,
                 const Strings& strings = {});
  // A V4L2 node on interface `iface` of USB device `usbName`, with the given `index` attribute
  // (-1: none) and `name` attribute (empty: none).
  void addVideoNode(int number, const std::string& usbName, int iface, int index,
                    const std::string& name);
  // A node of a device that is not on USB (a platform or virtual device).
  void addPlatformVideoNode(int number, const std::string& deviceName, const std::string& name);
  // A node whose `device` link leads nowhere.
  void addBrokenVideoNode(int number);
  // The camera leaves: its node's class entry disappears.
  void removeVideoNode(int number);
  // Writes any file below the root.
  void writeFile(const std::string& relative, const std::string& content);

  std::string deviceDir(const std::string& name) const;  // relative to the root

  static std::vector<uint8_t> capture(const std::string& file);
  static std::vector<uint8_t> hubDescriptors(uint16_t vid, uint16_t pid, uint16_t bcdUsb);

 private:
  void link(const std::string& target, const std::string& linkRelative);
  std::string root_;
};

}  // namespace fixture
