// Chip code 114's store registers and the transfers of its OTP and EEPROM: the download mode
// register with its busy flag, the port select, the 16-bit addresses, the 64-byte block and the
// 1024-byte run transfers, the OTP word write, and the power-up and read set-ups that
// Download_FW_OTP, Download_FW_EEPROM and GetSubVersion share.
#pragma once

#include <cstdint>

#include "camlib/cores/otp_directory.h"
#include "camlib/common/ext_context.h"
#include "camlib/common/lib_status.h"

namespace camlib {

namespace store_registers {

inline constexpr uint16_t kPort = 0x12;      // 0x99 OTP, 0x88 EEPROM
inline constexpr uint16_t kMode = 0x13;      // download mode, bit 4 the busy flag
inline constexpr uint16_t kWordHigh = 0x14;  // OTP word address; EEPROM byte sum
inline constexpr uint16_t kWordLow = 0x15;
inline constexpr uint16_t kAddressHigh = 0x16;  // address of the block and run transfers
inline constexpr uint16_t kAddressLow = 0x17;
inline constexpr uint8_t kModeFlash = 1;
inline constexpr uint8_t kModeOtp = 2;
inline constexpr uint8_t kModeEeprom = 3;
inline constexpr uint8_t kPortOtp = 0x99;
inline constexpr uint8_t kPortEeprom = 0x88;
inline constexpr uint32_t kBlockBytes = 64;
inline constexpr uint32_t kRunBytes = 1024;
// Bound of the polls the device ends (supply ready bits, the running counters).
inline constexpr int kPollLimit = 1000;

[[nodiscard]] LibStatus SetAddress(ExtContext* ext, uint16_t address);
// SET 22 with 64 bytes at the address set before.
[[nodiscard]] LibStatus WriteBlock(ExtContext* ext, const uint8_t* data);
// 0x16:0x17 <- address, GET 22 (64 bytes).
[[nodiscard]] LibStatus ReadBlock(ExtContext* ext, uint16_t address, uint8_t* out);
// 0x16:0x17 <- address, GET 15 (1024 bytes).
[[nodiscard]] LibStatus ReadRun(ExtContext* ext, uint16_t address, uint8_t* out);
// 0x14:0x15 <- word, SET 17 with the 4 bytes.
[[nodiscard]] LibStatus WriteOtpWord(ExtContext* ext, uint16_t word, const uint8_t bytes[4]);

// Powers the OTP up (port 0x99, the macro enabled, both supplies on and ready); *kept0x2C40
// gets the value register 0x2C40 had before.
[[nodiscard]] LibStatus PowerUpOtp(ExtContext* ext, uint8_t* kept0x2C40);
// Waits for the supply bits after a burn or read and, for a read, gives 0x2C40 its value back.
[[nodiscard]] LibStatus WaitOtpSupplies(ExtContext* ext, bool bothBits);
[[nodiscard]] LibStatus PowerDownOtp(ExtContext* ext, uint8_t kept0x2C40);
[[nodiscard]] LibStatus ReadOtpDirectory(ExtContext* ext, otp_directory::Directory* dir);
// Until both running counters (0x01AF, 0x01B0) have moved between two reads.
[[nodiscard]] LibStatus WaitChipRuns(ExtContext* ext);

// The EEPROM read set-up, the 1024 bytes from address 0, and the set-up undone.
[[nodiscard]] LibStatus ReadEepromStart(ExtContext* ext, uint8_t* out);
// The same for `runs` runs of 1024 bytes from address 0 (out: runs * 1024 bytes).
[[nodiscard]] LibStatus ReadEepromRuns(ExtContext* ext, uint8_t* out, uint32_t runs);

}  // namespace store_registers

}  // namespace camlib
