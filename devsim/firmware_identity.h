// The boot code's view of a flash: whether it holds a firmware that a chip generation boots, and
// the USB identity that firmware enumerates with.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace devsim {

struct FirmwareIdentity {
  uint16_t vid = 0;
  uint16_t pid = 0;
  uint16_t bcdDevice = 0;
  std::string manufacturer;
  std::string product;
  std::string serial;
};

// The identity of the firmware that a chip of the given chip code boots from this flash, or
// nullopt when the flash holds no valid header for that generation (the chip then stays in its
// boot ROM).
std::optional<FirmwareIdentity> bootableFirmware(int chipCode, std::span<const uint8_t> flash);

// The identity of the chip code 113 code area at flash offset `code` (the boot header's selected
// entry), or nullopt when it is not a complete 113 code.
std::optional<FirmwareIdentity> codeIdentity113(std::span<const uint8_t> flash, size_t code);

}  // namespace devsim
