// The controller registers the library and the tool use, each named once (16-bit addresses of
// the extension-unit register access, 8-bit values). Grouped by what they serve.
#pragma once

#include <cstdint>

namespace camlib {

namespace reg {

// Identification.
inline constexpr uint16_t kChipClass = 0x20FF;   // class byte; also the chip id of the resets
inline constexpr uint16_t kFamilyMark = 0x20A4;  // 0x3E chip code 113, 0x41 chip code 115
inline constexpr uint16_t kVariantBit = 0x20A1;  // bit 7: the variant of 113 and 115
inline constexpr uint16_t kVariantSelector = 0x20A5;
inline constexpr uint16_t kProduct = 0x2051;  // product byte and product state
inline constexpr uint16_t kBoardTest1 = 0x041B;
inline constexpr uint16_t kBoardTest2 = 0x04D2;
inline constexpr uint16_t kSubClass = 0x20D0;      // 0x10: chip code 108
inline constexpr uint16_t kSiliconStage = 0x20DD;  // read once for chip code 110

// Firmware commands and states.
inline constexpr uint16_t kFirmwareCommand = 0x20D8;  // 0x5A ISP, 0xA5 soft reset, 0x78 ext. ISP
inline constexpr uint16_t kFirmwareState = 0x20D9;    // bit 7: extended mode (chip code 110)
inline constexpr uint16_t kExtendedCommand = 0x20DA;  // 0x78: extended ISP (chip code 110)
inline constexpr uint16_t kSkipReenum = 0x20DC;       // keeps the connection across a mode change
inline constexpr uint16_t kAfterModeChange = 0x041D;
inline constexpr uint16_t kModeLatch = 0x6001;  // chip code 113 variant "t" (NB mode)
inline constexpr uint16_t kLowPower = 0x2501;   // chip code 107 low-power state

// Write protection.
inline constexpr uint16_t kWriteProtectMark = 0x0700;  // "FWPO": the firmware reports the pin
inline constexpr uint16_t kHostReleaseMark = 0x0708;   // "DELL": the host releases the pin
inline constexpr uint16_t kPinEnable = 0x2041;
inline constexpr uint16_t kPinLevel = 0x2043;
inline constexpr uint16_t kPinLevels = 0x2045;  // the pins as the chip reads them

// The chip's SPI master (register path).
inline constexpr uint16_t kSpiControl = 0x2020;  // 0x80 the host owns the bus, 0x00 released
inline constexpr uint16_t kSpiBusy = 0x2021;     // non-zero while a byte is shifted
inline constexpr uint16_t kSpiOut = 0x2022;      // byte to send
inline constexpr uint16_t kSpiClockIn = 0x2023;  // read to clock in a byte
inline constexpr uint16_t kSpiIn = 0x2024;       // the byte received
inline constexpr uint16_t kSpiSelect = 0x2025;   // S selects the flash, 2 - S releases it

// The SPI command port (chip codes 110, 113, 115).
inline constexpr uint16_t kPortData = 0x2C24;
inline constexpr uint16_t kPortControl = 0x2C25;
inline constexpr uint16_t kPortCountLow = 0x2C26;
inline constexpr uint16_t kPortCountHigh = 0x2C27;
inline constexpr uint16_t kPortPollEnable = 0x2C2A;
inline constexpr uint16_t kPortPollMask = 0x2C2B;
inline constexpr uint16_t kPortPollValue = 0x2C2C;

// Download forms of the classic cores.
inline constexpr uint16_t kFlashBank = 0x2C09;     // chip code 111: the 64 KB bank; its toggle
inline constexpr uint16_t kAdjustMode = 0x2091;    // chip code 111: written before the erase
inline constexpr uint16_t kClearOnReset = 0x2C0A;  // chip code 112: cleared before the reset

// The tool's readiness checks.
inline constexpr uint16_t kPreview = 0x2509;          // bits 4 to 7 set while streaming
inline constexpr uint16_t kPreview2 = 0x250C;         // chips with a second preview register
inline constexpr uint16_t kDownloadPrepare = 0x04AA;  // written 1 before some 113 downloads

}  // namespace reg

}  // namespace camlib
