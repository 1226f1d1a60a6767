// What every flash transfer shares: the extension-unit controls of the flash, the sector size,
// the progress callback (camlib/common/host_callback.h), the bound of the register-path polls, and
// the small steps (address and block-size transfers) the block path is made of.
#pragma once

#include <cstdint>

#include "camlib/common/ext_context.h"
#include "camlib/common/host_callback.h"
#include "camlib/common/lib_status.h"

namespace camlib {

namespace flash_xu {

inline constexpr uint32_t kSectorSize = 0x1000;
inline constexpr uint32_t kPacketSize = 64;  // control 22

// Extension-unit controls of the flash.
inline constexpr uint32_t kCommandSlot = 7;         // SET 1: slot 1..12
inline constexpr uint32_t kCommandOpcode = 8;       // SET 1: opcode of the selected slot
inline constexpr uint32_t kIspState = 9;            // GET/SET 1
inline constexpr uint32_t kEraseSector = 13;        // SET 4: erase the 4 KB sector at the address
inline constexpr uint32_t kAddress = 14;            // SET 4: address of the next 15 or 22 transfer
inline constexpr uint32_t kBlock = 15;              // GET/SET block size
inline constexpr uint32_t kAttribute = 16;          // SET 1: attribute byte of the command table
inline constexpr uint32_t kPacket = 22;             // GET/SET 64; a 4-byte SET is the dump address
inline constexpr uint32_t kDump = 23;               // GET its length
inline constexpr uint32_t kRegister32Address = 26;  // SET 4
inline constexpr uint32_t kRegister32Value = 27;    // GET 4

// Waits.
inline constexpr uint32_t kIspEnableSleepMs = 200;
inline constexpr uint32_t kIspEnable112SleepMs = 300;
inline constexpr uint32_t kEraseSleepMs = 50;
inline constexpr uint32_t kRetrySleepMs = 10;

// Bounds of the register-path polls. The transfer status (0x2021) clears within microseconds
// of a byte; the flash status busy bit within a program or status write (milliseconds). A poll
// that still reads "busy" after this many successful reads gives up with kStatusSpiTimeout.
inline constexpr int kSpiIdlePollLimit = 1000;
inline constexpr int kSpiIdleFailureLimit = 10;  // failed reads of 0x2021 before giving up
inline constexpr int kSpiStatusPollLimit = 5000;
inline constexpr LibStatus kStatusSpiTimeout = kStatusWaitTimeout;

// Copies length bytes of an image of imageLength bytes from offset into dst; bytes beyond the
// image read as 0xFF (erased flash).
void copyPadded(const uint8_t* image, uint64_t imageLength, uint64_t offset, uint8_t* dst,
                uint32_t length);

// Logs the failed transfer and passes its status on.
[[nodiscard]] LibStatus logged(LibStatus status);

// SET of a 4-byte address (least significant byte first) to a control.
[[nodiscard]] LibStatus setAddress(ExtContext* ext, uint32_t control, uint32_t address);
// SET of one byte to a control.
[[nodiscard]] LibStatus setByte(ExtContext* ext, uint32_t control, uint8_t value);
// The length query of a control.
[[nodiscard]] LibStatus queryLength(ExtContext* ext, uint32_t control, uint32_t* length);
// The length query issued twice; either failure is the answer, the second length counts.
[[nodiscard]] LibStatus queryLengthTwice(ExtContext* ext, uint32_t control, uint32_t* length);

}  // namespace flash_xu

}  // namespace camlib
