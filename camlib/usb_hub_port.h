// Search of the USB tree for the camera on a given hub port: host controllers 0 to 9, their root
// hubs and external hubs, recursively. A device counts when it sits on the port (behind the hub
// whose id is given, for external hubs), its configuration carries the vendor extension unit
// and its VID/PID match (0/0 matches any).
#pragma once

#include <cstdint>
#include <span>

#include "camlib/common/lib_status.h"

namespace camlib {

// Result record of the search.
struct UsbPortInfo {
  uint16_t vid = 0;
  uint16_t pid = 0;
  uint16_t bcd = 0;
  char manufacturer[65] = {};
  char product[65] = {};
  char serial[65] = {};
  uint8_t deviceDescriptor[18] = {};
};

// 0 when the walk succeeded (found or not), 1 when a required output is missing, else the
// platform's status. `product` and `serial` may be null; strings are copied up to 32 characters
// (the buffers must hold 33). `deviceDescriptor` receives up to 18 bytes; `hubIdOut` (256 bytes)
// the lower-cased hub id.
LibStatus FindDeviceOnHubPort(int port, uint16_t vid, uint16_t pid, const char* hubId,
                              uint16_t* vidOut, uint16_t* pidOut, uint16_t* bcdOut,
                              char* manufacturer, char* product, char* serial,
                              uint8_t* deviceDescriptor, char* hubIdOut, int32_t* portOut);

// Whether a configuration descriptor (with everything that follows it) carries an extension
// unit with either vendor GUID.
bool ConfigurationCarriesUnit(std::span<const uint8_t> configuration);

}  // namespace camlib
