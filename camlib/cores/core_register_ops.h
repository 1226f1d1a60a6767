// The register-level requests the cores share: flash ID readers and the flash type probe, the
// sub-version from the firmware header, the write-protect pin check, the reset sequences and the
// flash unlock through the SPI command port.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "camlib/chips/registers.h"
#include "camlib/common/ext_context.h"
#include "camlib/common/lib_status.h"
#include "camlib/cores/core_base.h"

namespace camlib {

namespace core_ops {

// Logs "pExt is NULL\r\n" and answers false when the core has no context.
bool HasContext(const ExtContext* ext);

// Flash ID through the command slots: slot 13 selected (sent twice), the opcode, then the three
// ID bytes from control 23. E_FAIL when any byte is 0x00 or 0xFF.
LibStatus ReadFlashIdXU(ExtContext* ext, uint8_t out[3], uint8_t opcode);
// Flash ID through the SPI master registers with the flash select level. No check of the bytes.
LibStatus ReadFlashIdLegacy(ExtContext* ext, uint8_t out[3], uint8_t opcode);

using FlashIdReader = std::function<LibStatus(uint8_t id[3], uint8_t opcode)>;

// The flash type probe: opcodes 0x9F, 0x90, 0xAB in turn until one gives a known type. A read
// that answers neither 0 nor `tolerated` stops the probe. 1 when no type was found (output 0),
// else the status of the read that found it.
LibStatus ProbeFlashType(MyCoreExtBase& core, const FlashIdReader& read, LibStatus tolerated,
                         uint8_t* flashTypeCode);

// The sub-version stored below the descriptor area the firmware header points at; 1 when flash
// offset 0 holds no known header.
LibStatus SubVersionFromHeader(ExtContext* ext, uint8_t* out);

// How a core reads the write-protect pin.
struct WriteProtectRule {
  uint8_t pinMask;    // the pin's bit in register 0x2045
  bool hostReleased;  // "DELL" at 0x0708: the host releases the pin itself
};
inline constexpr WriteProtectRule kPinBit2 = {0x04, false};
inline constexpr WriteProtectRule kPinBit3 = {0x08, false};
inline constexpr WriteProtectRule kPinBit0HostReleased = {0x01, true};

// 1 when the running firmware reports the pin ("FWPO" at 0x0700) and the pin holds the flash.
LibStatus CheckWriteProtectPin(MyCoreExtBase& core, const WriteProtectRule& rule);

struct RegisterWrite {
  uint16_t address;
  uint8_t value;
};
// Writes in order; the first failure is the answer.
LibStatus WriteRegisters(ExtContext* ext, std::span<const RegisterWrite> writes);

// The watchdog reset of chip codes 109 and 114.
inline constexpr RegisterWrite kWatchdogReset[] = {
    {0x2034, 0x00}, {0x2030, 0xFF}, {0x2031, 0x00}, {0x2032, 0x00}, {0x2033, 0x02}, {0x2034, 0x01},
};
// The strobed reset of the chip code 110 generations that identify as 0x0E or 0x0F.
inline constexpr RegisterWrite kStrobedReset[] = {
    {0x2030, 0xE8}, {0x2031, 0x03}, {0x2032, 0x00}, {0x2033, 0x06},
    {0x2034, 0x01}, {0x2000, 0x20}, {0x2000, 0x00},
};

inline constexpr uint8_t kCommandEnterIsp = 0x5A;
inline constexpr uint8_t kCommandSoftReset = 0xA5;
inline constexpr uint8_t kCommandEnterExtendedIsp = 0x78;

// How a status register write is enabled on the SPI master path: EWSR for the parts that take it
// (their quirk in the flash table), else WREN.
inline constexpr uint8_t kStatusWriteWren = 0;
inline constexpr uint8_t kStatusWriteEwsr = 1;
uint8_t StatusWriteMode(uint8_t flashTypeCode);

// Status bytes of a flash type's status register write: 2 for the parts with a second status
// byte (their quirk in the flash table), else 1.
int StatusByteCount(uint8_t flashTypeCode);
// Clears the flash's block protection through the SPI command port: write enable, then a status
// write of zeros.
LibStatus SpiPortFlashUnlock(MyCoreExtBase& core, uint8_t flashTypeCode);

// Where a core reads the flash ID from, and which suspicious-ID answer its probe tolerates.
enum class FlashIdSource {
  CommandSlots,           // ReadFlashIdXU, E_FAIL tolerated
  CommandSlotsCleanOnly,  // ReadFlashIdXU, only 1 tolerated (so a suspicious ID ends the probe)
  SpiPort,                // ReadSF_Method, 1 tolerated
  SpiMaster,              // ReadFlashIdLegacy, E_FAIL tolerated
};

// The core operations with their frame line (`name`) and argument checks.
LibStatus GetFlashTypeOp(MyCoreExtBase& core, const char* name, FlashIdSource source,
                         uint8_t* flashTypeCode);
LibStatus GetSubVersionOp(MyCoreExtBase& core, const char* name, uint8_t* out);
// The sub-version of a boot-header chip (113, 115): 4 bytes at (device code offset | 0x92).
LibStatus SubVersionAtCode(ExtContext* ext, uint32_t codeOffset, uint8_t out[4]);
LibStatus NotImplementedOp(const char* name);
LibStatus CheckWriteProtectedOp(MyCoreExtBase& core, const char* name,
                                const WriteProtectRule& rule);
LibStatus SpiPortFlashUnlockOp(MyCoreExtBase& core, const char* name, uint8_t flashTypeCode);
LibStatus SpiPortBusyWaitOp(MyCoreExtBase& core, const char* name);
LibStatus ReadSFMethodOp(MyCoreExtBase& core, const char* name, uint8_t out[3], uint8_t opcode);
// 0x20D8 <- 0xA5.
LibStatus FirmwareSoftResetOp(MyCoreExtBase& core, const char* name);

// "Error: No implement" four times, E_NOTIMPL: the download of a core that has none.
LibStatus NoDownload();

}  // namespace core_ops

}  // namespace camlib
