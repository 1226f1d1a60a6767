// What the UVC driver does with a UVCIOC_CTRL_QUERY before and after the camera sees it, for the
// testbed's ioctl handlers: the extension units and controls it knows from the descriptors, the
// control sizes it learns with GET_LEN on first use, its refusals, and the errno it makes of the
// camera's answer.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <utility>
#include <vector>

namespace umock {

struct ExtensionUnit {
  uint8_t id = 0;
  std::vector<uint8_t> bmControls;
  bool hasControl(uint8_t selector) const;
};

// The extension units of VideoControl interface `interfaceNumber` in a device's descriptors
// (device descriptor + configuration, as sysfs `descriptors` holds them).
std::vector<ExtensionUnit> extensionUnits(std::span<const uint8_t> descriptors,
                                          uint8_t interfaceNumber);

// The errno the driver returns for the camera's answer: the statuses of the simulated devices
// (HRESULT style) as the USB core and the driver report them. `inFlight` marks a device that
// left the bus during this very transfer (the bus reports a protocol error, later calls ENODEV).
int errnoForDeviceStatus(int32_t status, bool inFlight);

// One camera behind one opened node. `device` carries a request to the camera and answers its
// status; the driver state (learnt control sizes) lives as long as the camera's enumeration.
class UvcDriverModel {
 public:
  using DeviceRequest =
      std::function<int32_t(uint8_t unit, uint8_t selector, uint8_t query, std::span<uint8_t>)>;

  UvcDriverModel(std::vector<ExtensionUnit> units, DeviceRequest device)
      : units_(std::move(units)), device_(std::move(device)) {}

  // The driver's answer (0 or an errno) to one query; `data` is the caller's buffer of `size`.
  // `deviceErrno` maps a device status to an errno (errnoForDeviceStatus unless a test wants
  // otherwise).
  int query(uint8_t unit, uint8_t selector, uint8_t query, std::span<uint8_t> data,
            const std::function<int(int32_t)>& deviceErrno);

 private:
  std::vector<ExtensionUnit> units_;
  DeviceRequest device_;
  std::map<std::pair<uint8_t, uint8_t>, uint16_t> sizes_;  // (unit, selector) → length
};

}  // namespace umock
