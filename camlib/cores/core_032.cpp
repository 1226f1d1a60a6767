/*
 * Core_032 works by delegation: its download runs the common procedure with kDownload032, flash
 * type and sub-version go through the shared core_ops helpers, and the unlock writes the SPI
 * status register.
 */
#include "camlib/cores/core_032.h"

#include "base/clock.h"
#include "camlib/common/debug_message.h"
#include "camlib/common/lib_guard.h"
#include "camlib/cores/common_download.h"
#include "camlib/cores/core_register_ops.h"
#include "camlib/flash/zcore.h"

namespace camlib {

namespace {}  // namespace

LibStatus Core_032::Download_FW(const DownloadRequest& request) {
  return RunCommonDownload(*this, kDownload032, request);
}

LibStatus Core_032::Get_FlashType(uint8_t* flashTypeCode) {
  return core_ops::GetFlashTypeOp(*this, "Core_032::Get_FlashType",
                                  core_ops::FlashIdSource::SpiMaster, flashTypeCode);
}

LibStatus Core_032::GetSubVersion(uint8_t* out) {
  return core_ops::GetSubVersionOp(*this, "Core_032::GetSubVersion", out);
}

LibStatus Core_032::Flash_Unlock(uint8_t flashTypeCode) {
  LIB_LOG_IN("Core_032::Flash_Unlock");
  LIB_GUARD_EXT(ext);
  // Unlike the common download's call, which discards it, this status reaches the caller.
  return zcore::SpiWriteStatus(ext, 0, core_ops::StatusWriteMode(flashTypeCode));
}

}  // namespace camlib
