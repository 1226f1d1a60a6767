// The opened camera's record: what discovery learns about the device and what every core reads.
// The device context owns it; the core that serves the camera reads it by reference.
#pragma once

#include <cstdint>
#include <memory>

#include "camlib/common/ext_context.h"
#include "camlib/flash/flash_identification.h"

namespace camlib {

namespace host {
class VideoFilter;
}

struct DeviceRecord {
  static constexpr uint16_t kNoDevice = 0xFEFE;

  // The extension-unit context (owned by the device context; null before a camera is opened).
  ExtContext* ext = nullptr;
  uint16_t vid = kNoDevice;
  uint16_t pid = kNoDevice;
  uint16_t bcd = kNoDevice;
  char devicePath[260] = {};
  char friendlyName[260] = {};
  std::shared_ptr<host::VideoFilter> filter;
  // USB descriptor area: the device descriptor (18 bytes used), the lower-case hub id, the port.
  uint8_t usbDeviceDescriptor[24] = {};
  char usbHubId[256] = {};
  int32_t usbPort = 0;
  // What flash identification remembers for this device: the last ID triple and the decrypted
  // extension list. It outlives the core objects, which are made again when the chip changes.
  FlashIdentity flashIdentity;
};

}  // namespace camlib
