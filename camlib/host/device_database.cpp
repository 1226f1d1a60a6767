/*
 * Builds device-database records for the imaging class from the backend's USB and video-node
 * facts, and answers tree queries over a loaded list of USB devices. presentDevices loads a
 * UsbTree only to find each device's parent hub. It then emits one record per VideoControl
 * interface of each device whose descriptors parse, named from the product string and overridden
 * by a matching video node's name. UsbTree keeps its own copy of the devices, and the pointers it
 * returns point into that copy, so a later load can invalidate them.
 */
#include "camlib/host/device_database.h"

#include <algorithm>

#include "camlib/host/usb_descriptors.h"
#include "camlib/host/windows_facts.h"

namespace camlib {

namespace host {

LibStatus presentDevices(Backend& backend, const Guid& deviceClass,
                         std::vector<DeviceRecord>& out) {
  out.clear();
  // Any other class, including the camera class, answers success with the list cleared above.
  if (deviceClass != kImagingDeviceClass) return S_OK;
  UsbTree tree;
  LibStatus s = tree.load(backend);
  if (s != S_OK) return s;
  std::vector<UsbDeviceFacts> usb;
  s = backend.usbDevices(usb);
  if (s != S_OK) return s;
  std::vector<VideoNodeFacts> nodes;
  s = backend.videoNodes(nodes);
  if (s != S_OK) return s;

  for (const auto& dev : usb) {
    auto parsed = parseDescriptors(dev.descriptors);
    // A device whose descriptors fail to parse adds no records and no error.
    if (!parsed) continue;
    // Null for a root hub (empty parentPath) or an unknown parent; the record then keeps an empty
    // grandparent ID.
    const UsbDeviceFacts* hub = tree.find(dev.parentPath);
    for (const auto& vc : parsed.value->configuration.videoControls) {
      DeviceRecord r;
      r.instanceId = functionInstanceId(dev, vc.interfaceNumber);
      r.busAddress = busAddress(dev);
      r.location = locationText(dev);
      r.hardwareIds = functionHardwareIds(dev, vc.interfaceNumber);
      auto product = dev.strings.find(parsed.value->device.productIndex);
      if (product != dev.strings.end()) r.friendlyName = product->second;
      // Each node on this device and interface with a readable, non-empty name overwrites the
      // name, so the last such node wins.
      for (const auto& n : nodes) {
        if (n.usbPath == dev.busPath && n.interfaceNumber == vc.interfaceNumber &&
            n.nameStatus == S_OK && !n.name.empty()) {
          r.friendlyName = n.name;
        }
      }
      r.parentInstanceId = deviceInstanceId(dev);
      if (hub) r.grandparentInstanceId = deviceInstanceId(*hub);
      out.push_back(std::move(r));
    }
  }
  return S_OK;
}

LibStatus UsbTree::load(Backend& backend) { return backend.usbDevices(devices_); }

const UsbDeviceFacts* UsbTree::rootHub(int index) const {
  for (const auto& d : devices_) {
    // Bus numbers count from 1, so index 0 finds the parentless device of bus 1.
    if (d.parentPath.empty() && d.busNumber == index + 1) return &d;
  }
  return nullptr;
}

std::vector<const UsbDeviceFacts*> UsbTree::children(const UsbDeviceFacts& hub) const {
  std::vector<const UsbDeviceFacts*> out;
  for (const auto& d : devices_) {
    // The empty check keeps root hubs out of the children of a hub whose busPath is also empty;
    // stable_sort keeps scan order among equal ports.
    if (!d.parentPath.empty() && d.parentPath == hub.busPath) out.push_back(&d);
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const UsbDeviceFacts* a, const UsbDeviceFacts* b) { return a->port < b->port; });
  return out;
}

int UsbTree::portCount(const UsbDeviceFacts& hub) const {
  int count = 0;
  // Children on ports 1 and 4 give 4; a hub with no children gives 0.
  for (const auto* c : children(hub)) count = std::max<int>(count, c->port);
  return count;
}

const UsbDeviceFacts* UsbTree::find(const std::string& busPath) const {
  // An empty path never matches, so a root hub's empty parentPath yields null.
  if (busPath.empty()) return nullptr;
  for (const auto& d : devices_) {
    if (d.busPath == busPath) return &d;
  }
  return nullptr;
}

}  // namespace host

}  // namespace camlib
