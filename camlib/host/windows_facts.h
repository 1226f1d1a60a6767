// Synthesizer of the Windows-shaped facts that the camera matching rules read: device paths,
// instance IDs, hardware IDs, bus addresses, location texts and hub interface names, built from
// a device's USB facts. The instance part ("6&1a2b3c4d&0&0000") is derived from the USB bus path,
// so it is stable across runs and unique per device.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "camlib/host/backend.h"
#include "camlib/host/usb_descriptors.h"

namespace camlib {

namespace host {

// The USB identity a device shows (zeros when its descriptors cannot be read).
struct UsbIdentity {
  uint16_t vid = 0;
  uint16_t pid = 0;
  uint16_t bcd = 0;
  uint16_t bcdUsb = 0;
};
UsbIdentity usbIdentity(const UsbDeviceFacts& d);

// Stable 32-bit key of a bus path (FNV-1a).
uint32_t pathKey(std::string_view busPath);

// "USB\ROOT_HUB30\4&1A2B3C4D&0&0" for a root hub, "USB\VID_05E3&PID_0608\5&1A2B3C4D&0&3" else.
std::string deviceInstanceId(const UsbDeviceFacts& d);
// "USB\VID_046D&PID_0825&MI_00\6&1A2B3C4D&0&0000": the function of interface `iface`.
std::string functionInstanceId(const UsbDeviceFacts& d, uint8_t iface);
// "\\?\usb#vid_046d&pid_0825&mi_00#6&1a2b3c4d&0&0000#{65e8773d-...}\global" (lower case).
std::string functionDevicePath(const UsbDeviceFacts& d, uint8_t iface);
// Device path of a capture node that is not on USB.
std::string virtualDevicePath(std::string_view nodePath);
// "USB\VID_046D&PID_0825&REV_0012&MI_00", then "USB\VID_046D&PID_0825&MI_00".
std::vector<std::string> functionHardwareIds(const UsbDeviceFacts& d, uint8_t iface);
// "USB#VID_05E3&PID_0608#5&1a2b3c4d&0&3#{f18a0e88-...}": what a hub's name request answers.
std::string hubInterfaceName(const UsbDeviceFacts& hub);
// Bus address: the port number in the first byte.
uint32_t busAddress(const UsbDeviceFacts& d);
// "Port_#0003.Hub_#0001" with the port and the bus number.
std::string locationText(const UsbDeviceFacts& d);

}  // namespace host

}  // namespace camlib
