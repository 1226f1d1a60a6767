// Chip identification data: the identities the settings can force, the names the library reports
// for each chip, and the flash select level that the register-level SPI access uses.
#pragma once

#include <cstdint>

namespace camlib {

// Flash select level S: register 0x2025 gets S to select the flash and 2 - S to release it.
// Process-wide, rewritten by each identification.
uint8_t GetFlashSelectLevel();
void SetFlashSelectLevel(uint8_t level);

// A chip forced by the ICT setting (values 1 to 14).
struct ForcedChip {
  int32_t ict;
  uint8_t chipCode;
  uint8_t chipVariant;
  const char* message;
};

inline constexpr ForcedChip kForcedChips[] = {
    {1, 104, 'h', "Select V310\r\n"},      {2, 105, 'i', "Select V320\r\n"},
    {3, 106, 'j', "Select V330\r\n"},      {4, 107, 'k', "Select V340\r\n"},
    {5, 109, 'm', "Select V410\r\n"},      {6, 110, 'n', "Select V420\r\n"},
    {7, 111, 'o', "Select V430\r\n"},      {8, 111, 'q', "Select V430 car\r\n"},
    {9, 112, 's', "Select V510\r\n"},      {10, 113, 't', "Select V520 NB\r\n"},
    {11, 113, 'u', "Select V520 non-NB\r\n"}, {12, 115, 'z', "Select V530\r\n"},
    {13, 115, '{', "Select V530\r\n"},     {14, 113, 'v', "Select V520 DFU\r\n"},
};

// Cameras of the chip code 113 family that are "NB" although their registers do not say so.
struct NbCamera {
  uint16_t vid;
  uint16_t pid;
  int32_t bcd;  // -1: any
};
inline constexpr NbCamera kNbCameras[] = {
    {0x0408, 0x5349, -1}, {0x04F2, 0xB6C8, -1}, {0x5423, 0x13D3, -1},
    {0x212D, 0x5986, -1}, {0x2E7B, 0x0B19, 0x0100},
};

// The "I'm ..." line of the whoareyou setting.
const char* ChipIntroduction(uint8_t chipCode, uint8_t chipVariant);

}  // namespace camlib
