// The device-installation database in the shape the camera matching rules read: per present
// device of a setup class, its instance ID, bus address, location text, hardware IDs, friendly
// name and parents; and the USB tree (host controllers, hubs, ports) for the search of a device
// on a hub port. Built from the seam's facts with the synthesizer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "camlib/host/backend.h"
#include "camlib/host/guid.h"

namespace camlib {

namespace host {

struct DeviceRecord {
  std::string instanceId;
  uint32_t busAddress = 0;
  std::string location;
  std::vector<std::string> hardwareIds;
  std::string friendlyName;
  std::string parentInstanceId;
  std::string grandparentInstanceId;
};

// Present devices of a class. The USB video functions (one per VideoControl interface) form the
// Imaging devices class; the Camera class holds nothing on this platform. An unknown class gives
// an empty list.
LibStatus presentDevices(Backend& backend, const Guid& deviceClass,
                         std::vector<DeviceRecord>& out);

// The USB tree as host controllers, hubs and ports.
class UsbTree {
 public:
  LibStatus load(Backend& backend);
  // The root hub of controller `index` (0-based; bus number index + 1), or null.
  const UsbDeviceFacts* rootHub(int index) const;
  // The devices on the ports of a hub, ordered by port.
  std::vector<const UsbDeviceFacts*> children(const UsbDeviceFacts& hub) const;
  // Number of ports of a hub: the highest port in use.
  int portCount(const UsbDeviceFacts& hub) const;
  const UsbDeviceFacts* find(const std::string& busPath) const;

 private:
  std::vector<UsbDeviceFacts> devices_;
};

}  // namespace host

}  // namespace camlib
