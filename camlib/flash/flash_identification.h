// Flash identification: from the triple an ID-read instruction returns to a flash type code,
// from a code to the part's size, name and command table.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "camlib/common/lib_status.h"
#include "camlib/flash/flash_extension.h"
#include "camlib/flash/flash_tables.h"

namespace camlib {

// What a core object remembers about its flash: the last identification triple looked up and
// the list of decrypted extension files. A core may be linked to a companion core, whose copy
// is kept in step.
struct FlashIdentity {
  std::array<uint8_t, 3> id{};  // all zero until a lookup stores one
  ExtensionList extensionList;
  FlashIdentity* companion = nullptr;
};

inline constexpr uint8_t kInstructionJedecId = 0x9F;
inline constexpr uint8_t kInstructionManufDeviceId = 0x90;
inline constexpr uint8_t kInstructionDeviceId = 0xAB;

inline constexpr size_t kFlashNameSize = 30;

// 1 for the codes 0 to 83; otherwise logs "CHKInputFlashType error." at [DBG] and returns 0.
int CHKInputFlashType(uint32_t flashTypeCode);

// The flash type code of a triple read with the instruction (0x9F, 0x90 or 0xAB), 0 when no
// table entry and no extension file knows it; the placeholder triple always gives 83. Stores the
// triple in *identity (and its companion) and fills the extension list when it is needed and
// still empty.
uint8_t Get_FlashType_By_ID(FlashIdentity* identity, const uint8_t id[3], uint8_t instruction);

// Reads the flash identification from the device (the core's ReadSF_ID).
using ReadFlashIdFn = std::function<LibStatus(uint8_t id[3])>;

// The base ReadSF_ID: writes the placeholder triple and answers E_NOTIMPL.
LibStatus ReadSF_IDBase(uint8_t id[3]);

// Size in bytes and, when name is given, the part name (cut to nameSize bytes with its NUL) of
// a flash type code. Extension parts (codes 0 and 83) are looked up with the remembered triple;
// before any triple was remembered the answer is readId's status.
LibStatus GetFlashSizeAndName(FlashIdentity* identity, uint8_t flashTypeCode, uint32_t* size,
                              char* name, size_t nameSize = kFlashNameSize,
                              const ReadFlashIdFn& readId = ReadSF_IDBase);

// The process-wide default command table (codes 0 to 67, 83 and above); extension parts rewrite
// it for the rest of the process.
flash_tables::FlashCommandTable DefaultFlashCommandTable();
void ResetDefaultFlashCommandTable();

// The command table to load into the device for a flash type code. For code 83 the extension
// files are explored with the remembered triple (list, or the identity's own list filled when
// empty); a file found with real IDs rewrites the default table. Answers 0 with *table set, or
// 87 when the file found still carries the placeholder identification.
LibStatus PrepareFlashCommandTable(FlashIdentity* identity, uint8_t flashTypeCode,
                                   const ExtensionList* list,
                                   flash_tables::FlashCommandTable* table);

// Writes the chip-specific flash type byte of a code into a firmware image before download.
// Returns 1.
int SetImageFlashType(uint8_t* image, size_t imageSize, uint8_t chipCode, uint8_t flashTypeCode);

}  // namespace camlib
