/*
 * Gives Core_033 its own settings for the common download, and shared flash-type (from the command
 * slots) and sub-version reads. Boot-ROM entry erases sector 0, then runs this core's soft reset,
 * which writes the watchdog reset sequence.
 */
#include "camlib/cores/core_033.h"

#include "camlib/chips/registers.h"
#include "camlib/common/debug_message.h"
#include "camlib/cores/common_download.h"
#include "camlib/cores/core_register_ops.h"

namespace camlib {

namespace {}

LibStatus Core_033::Download_FW(const DownloadRequest& request) {
  return RunCommonDownload(*this, kDownload033, request);
}

LibStatus Core_033::GetSubVersion(uint8_t* out) {
  return core_ops::GetSubVersionOp(*this, "Core_033::GetSubVersion", out);
}

LibStatus Core_033::Get_FlashType(uint8_t* flashTypeCode) {
  return core_ops::GetFlashTypeOp(*this, "Core_033::Get_FlashType",
                                  core_ops::FlashIdSource::CommandSlots, flashTypeCode);
}

LibStatus Core_033::ResetToROMBeforeDL() {
  LIB_LOG_IN("Core_033::ResetToROMBeforeDL");
  if (!core_ops::HasContext(ext)) return E_POINTER;
  (void)EraseSector(0);
  return SoftReset();
}

LibStatus Core_033::SoftReset() {
  LIB_LOG_IN("Core_033::SoftReset");
  if (!core_ops::HasContext(ext)) return E_POINTER;
  uint8_t id = 0;
  // A failed read ends the reset with that status before the watchdog sequence is written.
  LibStatus s = ReadAsicRegister(ext, reg::kChipClass, &id);
  if (s != S_OK) return s;
  return core_ops::WriteRegisters(ext, core_ops::kWatchdogReset);
}

}  // namespace camlib
