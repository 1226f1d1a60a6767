// zcore: the stateless flash routines of the library. They act on a device's extension-unit
// context only (which carries the chip code and variant), so they are free functions taking it
// first; the core classes, the download code and the facade call them with the context they
// hold.
//
// Two paths lead to the flash: the block path (the camera's firmware or boot ROM drives the SPI
// flash; the host sends addresses, erase requests and data through controls 13, 14, 15, 22, 23)
// and the register path (the host drives the chip's SPI master byte by byte through registers
// 0x2020 to 0x2025, with the flash select level of chip identification).
#pragma once

#include <cstddef>
#include <cstdint>

#include "camlib/chips/registers.h"
#include "camlib/common/ext_context.h"
#include "camlib/common/lib_status.h"
#include "camlib/flash/flash_access.h"

namespace camlib {

namespace zcore {

// SPI master registers.

// Register-path page: three address bytes (high, middle, low), up to 32 data bytes.
struct PageRecord {
  uint8_t address[3] = {};
  uint8_t data[32] = {};
  uint16_t count = 0;
};

// Block path, single transfers.
// SET 14 address, GET 22, copy the first count (at most 64) bytes to out.
LibStatus ReadFlash64(ExtContext* ext, uint32_t address, uint32_t count, uint8_t* out);
// A 0xFF-filled 64-byte packet with the data (chip code 106: count byte first, then at most 63
// data bytes); SET 14 address, SET 22 packet.
LibStatus WriteFlash64(ExtContext* ext, uint32_t address, uint32_t count, const uint8_t* data);
// SET 26 with the register address (third byte ORed with 0x80), GET 27 into out (4 bytes).
LibStatus ReadRegister32(ExtContext* ext, uint32_t address, uint8_t out[4]);

// Register path.
LibStatus SpiWaitIdle(ExtContext* ext);
LibStatus SpiWriteEnable(ExtContext* ext);
LibStatus SpiWriteDisable(ExtContext* ext);
LibStatus SpiEnableWriteStatus(ExtContext* ext);
// Polls the flash status until the write-in-progress bit clears; *out holds the last status.
LibStatus SpiReadStatus(ExtContext* ext, uint8_t* out);
// Writes the status register unless it already holds value (mode 1: EWSR first, else WREN).
// Answers 0 when nothing was sent, else the status read after the write (or a failure).
LibStatus SpiWriteStatus(ExtContext* ext, uint8_t value, uint8_t mode);
LibStatus SpiPageProgram(ExtContext* ext, const PageRecord& record);
// Small write: control 22 packets on chip codes 106, 107, 109 to 113; a register-path page
// program (first 64 KB only, at most 32 bytes) on the others.
LibStatus WriteFlashBytes(ExtContext* ext, uint32_t address, uint32_t count, const uint8_t* data);

// Arms the watchdog so that the chip resets itself (0x2034, 0x2030 to 0x2033, 0x2034).
LibStatus ResetChip(ExtContext* ext);

// The interleaved 32-byte write of one sector (4096 bytes of sectorData) at address.
LibStatus WriteMX32Sector(ExtContext* ext, const uint8_t* sectorData, uint32_t address);

// The flash address of the device's shading table (table entry index); 1 on chip code 108
// (none), E_NOTIMPL when the flash holds no known firmware header.
LibStatus GetShadingTableAddress(ExtContext* ext, uint32_t* out, uint32_t index);

// Writes the chip-specific flash type byte of a code into a firmware image before download.
// Returns 1.
int SetImageFlashType(const ExtContext* ext, uint8_t* image, size_t imageSize,
                      uint8_t flashTypeCode);

}  // namespace zcore

}  // namespace camlib
