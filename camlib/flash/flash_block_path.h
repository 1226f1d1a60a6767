// The block path's single operations and the command-set load: address, erase, block transfers
// through controls 13, 14, 15, and the slots, opcodes and attribute of controls 7, 8, 16.
#pragma once

#include <cstdint>

#include "camlib/common/ext_context.h"
#include "camlib/common/lib_status.h"
#include "camlib/flash/flash_identification.h"
#include "camlib/flash/flash_tables.h"

namespace camlib {

// SET 14 address, GET 15 with length bytes into out.
LibStatus ReadFlashBlock(ExtContext* ext, uint32_t address, uint32_t length, uint8_t* out);
// SET 14 address, SET 15 with length bytes of data.
LibStatus WriteFlashBlock(ExtContext* ext, uint32_t address, uint32_t length, const uint8_t* data);
// SET 13 with sectorIndex * 4096. No wait and no status poll follow.
LibStatus EraseSector(ExtContext* ext, uint32_t sectorIndex);

// Loads a command table into the device: slots 1 to 12 (controls 7 and 8, the first failure
// ends it), the attribute byte (control 16, its status not examined), then the length query of
// control 15, whose status is the answer.
LibStatus LoadFlashCommandTable(ExtContext* ext, const flash_tables::FlashCommandTable& table);

// The command table of a flash type code, without the extension lookup, loaded into the device.
LibStatus SetFlashCommand(ExtContext* ext, uint8_t flashTypeCode);

// The command set of a code (code 83: the extension part found with the remembered
// identification) loaded into the device. 87 when the extension file found carries no real
// identification; the device is then left alone.
LibStatus UpdateFlashCommand(ExtContext* ext, FlashIdentity* identity, uint8_t flashTypeCode,
                             const ExtensionList* list);

}  // namespace camlib
