// The controller generations and the identities their registers present: what each chip answers
// in its identification registers, its boot-ROM USB identity, the traits that make a generation
// behave differently in the common chip, and the personality that holds its own parts. Data only;
// the controller model reads it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "devsim/chip_personality.h"

namespace devsim {

inline constexpr uint16_t kBootRomVid = 0x2E7B;
inline constexpr uint16_t kBootRomBcd = 0x0100;

// One generation (chip code).
struct ChipGeneration {
  int code = 0;
  const char* name = "";
  uint16_t romPid = 0;  // product ID of the boot ROM (vendor kBootRomVid, bcdDevice kBootRomBcd)
  int wpPinBit = -1;    // bit of the write-protect pin in register 0x2045; -1: not host-controlled
  // The ISP command (0x20D8 = 0x5A) and the extended ISP command keep the USB connection: the
  // running firmware hands the flash to its ISP engine without leaving the bus.
  bool keepsConnectionOnIsp = false;
  // ... also when the host asks for it (0x20DC = 1), unless the chip is in its earliest stage
  // (0x20DD & 3 = 3).
  bool keepsConnectionOnRequest = false;
  bool extendedIspOn20D8 = false;  // 0x20D8 = 0x78 enters the extended ISP mode
  bool extendedIspOn20DA = false;  // 0x20DA = 0x78 enters the extended ISP mode
  bool ispOffRestarts = false;     // control 9 = 0 restarts the chip (its soft reset)
  uint8_t lowPowerState = 0;       // register 0x2501 while the firmware runs
  char wpMark = 0;                 // write-protect mark of its firmware: 'F' "FWPO", 'D' "DELL"
  // The generation's own parts (chip_NNN.h); nullptr: the common chip only.
  PersonalityMaker personality = nullptr;
};

// One identity: the register contents through which a chip is identified as (code, variant).
// Variant 0 means the identification leaves the variant unset.
struct ChipIdentity {
  int code = 0;
  char variant = 0;
  uint8_t classByte = 0;           // 0x20FF
  bool familyMarkReadable = true;  // false: reads of 0x20A4 stall (the oldest chips lack it)
  uint8_t familyMark = 0;          // 0x20A4
  uint8_t variantBits = 0;         // 0x20A1 (bit 7)
  uint8_t variantSelect = 0;       // 0x20A5
  uint8_t product = 0;             // 0x2051
  uint8_t boardTest1 = 0;          // 0x041B
  uint8_t boardTest2 = 0;          // 0x04D2
  uint8_t subClass = 0;            // 0x20D0
  bool hasChipInfo = false;        // extension-unit control 17 (4 bytes)
  std::array<uint8_t, 4> chipInfo{};
};

std::span<const ChipGeneration> chipGenerations();
std::span<const ChipIdentity> chipIdentities();

const ChipGeneration* findGeneration(int code);
// The identity for a code and variant letter; variant 0 picks the generation's first identity.
const ChipIdentity* findIdentity(int code, char variant);

}  // namespace devsim
