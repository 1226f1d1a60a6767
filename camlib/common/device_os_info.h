// A camera's place on the USB tree, from the device-installation database: its identity and the
// hub port it is re-opened at after it left the bus.
#pragma once

#include <cstdint>

namespace camlib {

struct DeviceOSInfo {
  uint16_t vid = 0;
  uint16_t pid = 0;
  uint16_t bcd = 0;
  uint8_t port = 0;
  uint8_t interface = 0;
  char location[260] = {};
  char hubId[260] = {};
  char instanceId[260] = {};
  char friendlyName[260] = {};
  char devicePath[260] = {};
};

}  // namespace camlib
