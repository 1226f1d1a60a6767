// The USB descriptors of a simulated camera: the 18-byte device descriptor and the whole
// configuration descriptor of a UVC function (interface association, VideoControl interface with
// its terminals and units, interrupt endpoint, VideoStreaming interface with one format).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace devsim {

// The two GUIDs of the vendor unit that carries the controller's controls, in descriptor byte
// order (first three fields least significant byte first).
using UnitGuid = std::array<uint8_t, 16>;
extern const UnitGuid kVendorUnitGuid1;  // {63610682-5070-49AB-B8CC-B3855E8D221D}
extern const UnitGuid kVendorUnitGuid2;  // {7D5A1D99-5B32-428B-8CAD-671B8A65F37A}
extern const UnitGuid kOtherUnitGuid;    // an unrelated extension unit of the same camera

// Unit ids of the VideoControl topology, in descriptor order.
struct UnitIds {
  uint8_t inputTerminal = 1;
  uint8_t processingUnit = 2;
  uint8_t otherUnit = 3;
  uint8_t vendorUnit = 4;
  uint8_t outputTerminal = 5;
};
// Ids for the given vendor unit id: the others take the lowest free ids, in topology order.
UnitIds assignUnitIds(uint8_t vendorUnitId);

struct DeviceDescriptorFields {
  uint16_t vid = 0;
  uint16_t pid = 0;
  uint16_t bcdDevice = 0;
  uint8_t manufacturerIndex = 0;
  uint8_t productIndex = 0;
  uint8_t serialIndex = 0;
};
std::array<uint8_t, 18> buildDeviceDescriptor(const DeviceDescriptorFields& fields);

struct ConfigurationLayout {
  uint8_t videoControlInterface = 0;  // interfaces before it are vendor-specific placeholders
  UnitIds units;
  UnitGuid vendorGuid = {};
  uint32_t vendorControls = 0;  // bit n-1 set: the vendor unit has control n
  uint32_t otherControls = 0;
};
std::vector<uint8_t> buildConfigurationDescriptor(const ConfigurationLayout& layout);

}  // namespace devsim
