// Parser for the raw descriptor bytes of a USB device as the kernel shows them in sysfs
// `descriptors`: the 18-byte device descriptor followed by the whole configuration descriptor.
// It yields the device identity and, per VideoControl interface, its terminals and units. Any
// malformed input (short, zero-length, oversized or truncated descriptors) is rejected with a
// reason; no read ever leaves the given bytes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "camlib/host/guid.h"

namespace camlib {

namespace host {

struct DeviceDescriptor {
  uint16_t bcdUsb = 0;
  uint8_t deviceClass = 0;
  uint8_t deviceSubClass = 0;
  uint8_t deviceProtocol = 0;
  uint8_t maxPacketSize0 = 0;
  uint16_t vid = 0;
  uint16_t pid = 0;
  uint16_t bcdDevice = 0;
  uint8_t manufacturerIndex = 0;
  uint8_t productIndex = 0;
  uint8_t serialIndex = 0;
  uint8_t numConfigurations = 0;
  std::array<uint8_t, 18> raw{};
};

// One terminal or unit of a VideoControl interface.
struct VideoControlEntity {
  enum class Kind { InputTerminal, OutputTerminal, SelectorUnit, ProcessingUnit, ExtensionUnit,
                    EncodingUnit };
  Kind kind = Kind::InputTerminal;
  uint8_t id = 0;              // bTerminalID or bUnitID
  uint16_t terminalType = 0;   // wTerminalType of terminals
  Guid extensionCode;          // guidExtensionCode of extension units
  uint8_t numControls = 0;     // bNumControls of extension units
  // bmControls of extension units: bit k - 1 set for control selector k. Empty when the
  // descriptor ends before them.
  std::vector<uint8_t> controlBits;
};

// Whether a bmControls bitmap declares the control selector (1 to 255).
bool controlDeclared(std::span<const uint8_t> controlBits, uint8_t selector);

struct VideoControlInterface {
  uint8_t interfaceNumber = 0;
  std::vector<VideoControlEntity> entities;  // in descriptor order
};

struct Configuration {
  uint8_t configurationValue = 0;
  uint16_t totalLength = 0;
  std::vector<uint8_t> interfaceNumbers;  // every interface, once, in descriptor order
  std::vector<VideoControlInterface> videoControls;
};

struct ParsedDescriptors {
  DeviceDescriptor device;
  Configuration configuration;
};

// A parse result: the value, or the reason the bytes were rejected.
template <typename T>
struct Parsed {
  std::optional<T> value;
  std::string error;
  explicit operator bool() const { return value.has_value(); }
};

constexpr uint16_t kTerminalUsbStreaming = 0x0101;

Parsed<DeviceDescriptor> parseDeviceDescriptor(std::span<const uint8_t> bytes);
// One configuration descriptor with all that follows it (wTotalLength bytes; extra bytes after
// it are ignored).
Parsed<Configuration> parseConfiguration(std::span<const uint8_t> bytes);
// Device descriptor followed by the first configuration.
Parsed<ParsedDescriptors> parseDescriptors(std::span<const uint8_t> bytes);

}  // namespace host

}  // namespace camlib
