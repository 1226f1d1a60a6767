/*
 * Gives Core_063 its flash-type query, write-protect check, boot-ROM entry and reset, mostly by
 * handing `*this` or `ext` to shared core_ops helpers. ResetToROMBeforeDL and SoftReset return
 * E_POINTER without a context. ResetToROMBeforeDL sets the ISP state byte, waits 200 ms, erases
 * sector 0 and then resets, returning only the reset's status.
 */
#include "camlib/cores/core_063.h"

#include "base/clock.h"
#include "camlib/common/debug_message.h"
#include "camlib/cores/core_register_ops.h"
#include "camlib/flash/flash_access.h"

namespace camlib {

namespace {
constexpr uint32_t kRomEntryIspWaitMs = 200;
}

LibStatus Core_063::Get_FlashType(uint8_t* flashTypeCode) {
  return core_ops::GetFlashTypeOp(*this, "Core_063::Get_FlashType",
                                  core_ops::FlashIdSource::CommandSlotsCleanOnly, flashTypeCode);
}

// No context check: without a context the register reads fail and the answer is 0.
LibStatus Core_063::CheckWriteProtected() {
  LIB_LOG_IN("Core_063::CheckWriteProtected");
  return core_ops::CheckWriteProtectPin(*this, core_ops::kPinBit2);
}

LibStatus Core_063::ResetToROMBeforeDL() {
  LIB_LOG_IN("Core_063::ResetToROMBeforeDL");
  if (!core_ops::HasContext(ext)) return E_POINTER;
  (void)flash_xu::setByte(ext, flash_xu::kIspState, 1);
  base::clock().sleepMs(kRomEntryIspWaitMs);
  (void)EraseSector(0);
  return SoftReset();
}

LibStatus Core_063::SoftReset() {
  LIB_LOG_IN("Core_063::SoftReset");
  if (!core_ops::HasContext(ext)) return E_POINTER;
  return core_ops::WriteRegisters(ext, core_ops::kWatchdogReset);
}

}  // namespace camlib
