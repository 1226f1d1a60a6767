// The PID a camera uses while its controller waits in the boot ROM (VID 0x2E7B, bcdDevice
// 0x0100), by the chip type of the package firmware.
#pragma once

#include <cstdint>
#include <optional>

namespace app {

inline constexpr uint16_t kBootRomVid = 0x2E7B;
inline constexpr uint16_t kBootRomBcd = 0x0100;
inline constexpr uint16_t kBootRomPidHigh = 0x0B00;

struct BootRomPid {
  int chipType;
  uint16_t pid;
};

inline constexpr BootRomPid kBootRomPids[] = {
    {100, 0x0B09}, {101, 0x0B01}, {102, 0x0C42}, {103, 0x0B09}, {104, 0x0C43},
    {105, 0x0B10}, {107, 0x0B12}, {108, 0x0B17}, {109, 0x0B17}, {110, 0x0B17},
    {111, 0x0B17}, {112, 0x0B18}, {113, 0x0B19},
};

constexpr std::optional<uint16_t> bootRomPidOf(int chipType) {
  for (const BootRomPid& row : kBootRomPids)
    if (row.chipType == chipType) return row.pid;
  return std::nullopt;
}

}  // namespace app
