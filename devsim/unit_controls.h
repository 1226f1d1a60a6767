// The control numbers (selectors) of the simulated vendor extension unit, one name per number.
// Which part of the camera answers a control is the controller's dispatch (devsim/README.md); a
// number that two parts share says so here.
#pragma once

#include <cstdint>

namespace devsim::ctl {

// Served by the controller itself.
inline constexpr uint8_t kRegisterAddress =
    2;                                        // the register that kRegisterValue reaches (2 bytes)
inline constexpr uint8_t kRegisterValue = 3;  // one byte of the register file
inline constexpr uint8_t kProbeA = 4;         // two stored bytes
inline constexpr uint8_t kProbeB = 5;         // two stored bytes
// The ISP state (1 byte). On 106 and 108 the download engine follows it: 1 starts the engine.
inline constexpr uint8_t kIspState = 9;
// The chip information (4 bytes, GET). On 114 with the OTP port selected a SET writes an OTP word.
inline constexpr uint8_t kChipInfo = 17;

// Served by the flash side (block path, packets, dump, 32-bit reads).
inline constexpr uint8_t kCommandSlot = 7;
inline constexpr uint8_t kCommandOpcode = 8;
inline constexpr uint8_t kSectorErase = 13;
inline constexpr uint8_t kFlashAddress = 14;
inline constexpr uint8_t kFlashBlock = 15;  // 114: a GET reads the OTP or EEPROM when routed there
inline constexpr uint8_t kCommandAttribute = 16;
inline constexpr uint8_t kFlashPacket = 22;  // 114: OTP block or EEPROM page when routed there
inline constexpr uint8_t kFlashDump = 23;    // 108 module: reads the module's flash
inline constexpr uint8_t kRegister32Address = 26;
inline constexpr uint8_t kRegister32Value = 27;

// The download engine of 106 and 108.
inline constexpr uint8_t kEngineBlock = 10;
inline constexpr uint8_t kEngineChecksum = 11;
inline constexpr uint8_t kEngineFinish = 12;
inline constexpr uint8_t kEngineCommandBlock = 24;

// The secure chip 113: the code signature (32 bytes).
inline constexpr uint8_t kSignature = 31;

}  // namespace devsim::ctl
