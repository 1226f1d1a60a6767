// The controller generations as the library and the tool know them, one row per chip code: the
// boot-ROM identity the chip enumerates with, the write-protect pin the download releases, and
// the readiness facts of the tool. The steps a generation's update takes of its own are in
// camlib/generations/. The device simulator keeps its own table (the device side); a test
// compares the two.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace camlib {

namespace chips {

// A camera whose controller waits in its boot ROM: VID 0x2E7B, bcdDevice 0x0100 and a PID whose
// high byte is 0x0B (or the PID of its row).
inline constexpr uint16_t kBootRomVid = 0x2E7B;
inline constexpr uint16_t kBootRomBcd = 0x0100;
inline constexpr uint16_t kBootRomPidHigh = 0x0B00;

struct Chip {
  uint8_t code;
  const char* name;
  uint16_t bootRomPid;         // 0: the tool knows none (no boot-ROM search)
  uint8_t releasePinMask;      // pin released with download option 1 (0x2041, 0x2043); 0: none
  bool secondPreviewRegister;  // reg::kPreview2 also shows streaming
  bool skipsUnlock;            // the tool does not ask for a flash unlock
};

std::span<const Chip> ChipTable();
// The row of a chip code (also a firmware image's chip type), or null.
const Chip* FindChip(uint8_t code);
// The boot-ROM PID of a chip code, when the tool knows one.
std::optional<uint16_t> BootRomPid(int chipCode);
// VID 0x2E7B, PID 0x0Bxx, bcdDevice 0x0100.
constexpr bool IsBootRomIdentity(uint16_t vid, uint16_t pid, uint16_t bcd) {
  return vid == kBootRomVid && (pid & 0xFF00) == kBootRomPidHigh && bcd == kBootRomBcd;
}

}  // namespace chips

}  // namespace camlib
