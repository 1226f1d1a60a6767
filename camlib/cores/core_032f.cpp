#include "camlib/cores/core_032f.h"

#include "camlib/cores/common_download.h"
#include "camlib/cores/core_register_ops.h"
#include "camlib/debug_message.h"
#include "camlib/flash/flash_access.h"
#include "camlib/flash/zcore.h"

LibStatus Core_032F::Download_FW(const DownloadRequest& request) {
  return RunCommonDownload(*this, kDownload032F, request);
}

// The module download through the download engine is not built yet.
LibStatus Core_032F::DownloadMCM(const ModuleDownloadRequest&) {
  return E_NOTIMPL;
}

LibStatus Core_032F::Get_FlashType(uint8_t* flashTypeCode) {
  return core_ops::GetFlashTypeOp(*this, "Core_032F::Get_FlashType",
                                  core_ops::FlashIdSource::SpiMaster, flashTypeCode);
}

LibStatus Core_032F::GetSubVersion(uint8_t*) {
  return core_ops::NotImplementedOp("Core_032F::GetSubVersion");
}

LibStatus Core_032F::SoftReset() {
  LIB_LOG_IN("Core_032F::SoftReset");
  if (!core_ops::HasContext(ext)) return E_POINTER;
  return flash_xu::setByte(ext, flash_xu::kIspState, 0);
}

// The unlock is attempted; its outcome does not hold the caller up.
LibStatus Core_032F::Flash_Unlock(uint8_t flashTypeCode) {
  LIB_LOG_IN("Core_032F::Flash_Unlock");
  if (!core_ops::HasContext(ext)) return E_POINTER;
  (void)zcore::SpiWriteStatus(ext, 0, core_ops::StatusWriteMode(flashTypeCode));
  return S_OK;
}
