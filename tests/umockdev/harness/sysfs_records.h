// The testbed's records of USB devices, interfaces and video nodes, in umockdev's record format
// (umockdev_testbed_add_from_string) and laid out as the kernel lays them out in sysfs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace umock {

inline constexpr int kVideoMajor = 81;

// A USB device's facts (hubs included).
struct UsbRecord {
  std::string name;  // kernel name: "usb1", "1-2", "1-2.3"
  int bus = 1;
  int devnum = 1;
  std::vector<uint8_t> descriptors;  // device descriptor + configuration
  std::string manufacturer, product, serial;
};

struct InterfaceFacts {
  uint8_t number = 0, cls = 0, subclass = 0, protocol = 0, endpoints = 0;
};

// The interfaces of the first configuration (alternate setting 0).
std::vector<InterfaceFacts> interfacesOf(const std::vector<uint8_t>& descriptors);

// Device and configuration descriptors of a plain USB 2 hub.
std::vector<uint8_t> hubDescriptors(uint16_t vid, uint16_t pid);

// "0000:00:14.0" for bus 1: the PCI name of the bus's host controller.
std::string controllerName(int bus);
// "/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2.3" for "1-2.3".
std::string usbDevicePath(const std::string& name, int bus);

std::string usbDeviceRecord(const UsbRecord& r, bool hub);
std::string interfaceRecord(const std::string& path, const std::vector<uint8_t>& descriptors,
                            const InterfaceFacts& i);
// Node `number` with its `index` on its interface; `path` ends in "/video4linux/videoN".
std::string videoNodeRecord(const std::string& path, int number, int index,
                            const std::string& name);

}  // namespace umock
