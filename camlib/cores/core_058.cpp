/*
 * Core_058 sends its download, sub-version and flash-ID reads to shared helpers, using the
 * kDownload058 form and the command slots. Its own code is the write-protect check on pin bit 2
 * and the boot-ROM entry. That entry sets the ISP state byte, waits, erases sector 0 and then
 * resets the chip.
 */
#include "camlib/cores/core_058.h"

#include "base/clock.h"
#include "camlib/common/debug_message.h"
#include "camlib/cores/common_download.h"
#include "camlib/cores/core_register_ops.h"
#include "camlib/flash/flash_access.h"
#include "camlib/flash/zcore.h"

namespace camlib {

namespace {
constexpr uint32_t kRomEntryIspWaitMs = 200;
}

LibStatus Core_058::Download_FW(const DownloadRequest& request) {
  return RunCommonDownload(*this, kDownload058, request);
}

LibStatus Core_058::GetSubVersion(uint8_t* out) {
  return core_ops::GetSubVersionOp(*this, "Core_058::GetSubVersion", out);
}

LibStatus Core_058::Get_FlashType(uint8_t* flashTypeCode) {
  return core_ops::GetFlashTypeOp(*this, "Core_058::Get_FlashType",
                                  core_ops::FlashIdSource::CommandSlots, flashTypeCode);
}

// No context check: without a context the register reads fail and the answer is 0.
LibStatus Core_058::CheckWriteProtected() {
  LIB_LOG_IN("Core_058::CheckWriteProtected");
  return core_ops::CheckWriteProtectPin(*this, core_ops::kPinBit2);
}

LibStatus Core_058::ResetToROMBeforeDL() {
  LIB_LOG_IN("Core_058::ResetToROMBeforeDL");
  if (!core_ops::HasContext(ext)) return E_POINTER;
  (void)flash_xu::setByte(ext, flash_xu::kIspState, 1);
  // The 200 ms wait follows the ISP-state write. The results of that write and of the sector 0
  // erase are dropped, so only the chip reset's status reaches the caller.
  base::clock().sleepMs(kRomEntryIspWaitMs);
  (void)EraseSector(0);
  return zcore::ResetChip(ext);
}

}  // namespace camlib
