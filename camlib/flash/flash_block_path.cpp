/*
 * Drives the block path of the flash extension unit. Each single operation first sets an address
 * control (14 for block transfers, 13 for erase) and then moves data through control 15.
 * SetFlashCommand and UpdateFlashCommand only choose a command table, a fixed or default one or
 * one prepared from the identification, and hand it to LoadFlashCommandTable, which writes it slot
 * by slot.
 */
#include "camlib/flash/flash_block_path.h"

#include "camlib/common/debug_message.h"
#include "camlib/flash/flash_access.h"

namespace camlib {

using namespace flash_xu;

LibStatus ReadFlashBlock(ExtContext* ext, uint32_t address, uint32_t length, uint8_t* out) {
  if (!haveContext(ext)) return E_POINTER;
  if (!out) {
    LIB_LOG(kLogErr, "Parameter is NULL\r\n");
    return E_INVALIDARG;
  }
  // The GET of control 15 reads from the address last set on control 14, so the address goes
  // first; its failure returns before any block moves.
  LibStatus s = setAddress(ext, kAddress, address);
  if (s != S_OK) return s;
  return logged(ext->XuGet(kBlock, length, out));
}

LibStatus WriteFlashBlock(ExtContext* ext, uint32_t address, uint32_t length, const uint8_t* data) {
  if (!haveContext(ext)) return E_POINTER;
  if (!data) {
    LIB_LOG(kLogErr, "Parameter is NULL\r\n");
    return E_INVALIDARG;
  }
  LibStatus s = setAddress(ext, kAddress, address);
  if (s != S_OK) return s;
  // The transport takes a mutable buffer; a SET only reads it.
  return logged(ext->XuSet(kBlock, length, const_cast<uint8_t*>(data)));
}

LibStatus EraseSector(ExtContext* ext, uint32_t sectorIndex) {
  if (!haveContext(ext)) return E_POINTER;
  // Example: sector 3 gives the address 3 * 0x1000 = 0x3000.
  return setAddress(ext, kEraseSector, sectorIndex * kSectorSize);
}

LibStatus LoadFlashCommandTable(ExtContext* ext, const flash_tables::FlashCommandTable& table) {
  if (!haveContext(ext)) return E_POINTER;
  LIB_LOG(kLogTrace, "Update flash command\r\n");
  for (uint8_t slot = 1; slot <= flash_tables::kCommandSlots; ++slot) {
    // Each slot number is selected before its opcode is written; slot n takes table[n - 1], so
    // slot 1 gets entry 0.
    LibStatus s = setByte(ext, kCommandSlot, slot);
    if (s != S_OK) return s;
    s = setByte(ext, kCommandOpcode, table[slot - 1]);
    if (s != S_OK) return s;
  }
  LIB_LOG(kLogTrace, "Update special command for SST\r\n");
  setByte(ext, kAttribute, table[flash_tables::kAttributeIndex]);
  LIB_LOG(kLogTrace, "Get XU 0x%02X length\r\n", kBlock);
  uint32_t length = 0;
  // The length itself is discarded; only the query's status is returned.
  return queryLength(ext, kBlock, &length);
}

LibStatus SetFlashCommand(ExtContext* ext, uint8_t flashTypeCode) {
  if (!haveContext(ext)) return E_POINTER;
  // A number of 0 means the code has no fixed table, so the default table is loaded instead.
  int number = flash_tables::commandTableNumber(flashTypeCode);
  flash_tables::FlashCommandTable table =
      number != 0 ? flash_tables::fixedCommandTable(number) : DefaultFlashCommandTable();
  return LoadFlashCommandTable(ext, table);
}

LibStatus UpdateFlashCommand(ExtContext* ext, FlashIdentity* identity, uint8_t flashTypeCode,
                             const ExtensionList* list) {
  LIB_LOG_IN("MyCoreExtBase::UpdateFlashCommand");
  if (!haveContext(ext)) return E_POINTER;
  flash_tables::FlashCommandTable table{};
  LibStatus s = PrepareFlashCommandTable(identity, flashTypeCode, list, &table);
  // A table that fails to prepare is never loaded, so the device keeps its previous command set.
  if (s == S_OK) s = LoadFlashCommandTable(ext, table);
  LIB_LOG_OUT("MyCoreExtBase::UpdateFlashCommand");
  return s;
}

}  // namespace camlib
