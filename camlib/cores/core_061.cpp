/*
 * Core_061 overrides only three methods: the common download with the kDownload061 form, and the
 * shared sub-version and command-slot flash-ID reads.
 */
#include "camlib/cores/core_061.h"

#include "camlib/cores/common_download.h"
#include "camlib/cores/core_register_ops.h"

namespace camlib {

LibStatus Core_061::Download_FW(const DownloadRequest& request) {
  return RunCommonDownload(*this, kDownload061, request);
}

LibStatus Core_061::Get_FlashType(uint8_t* flashTypeCode) {
  return core_ops::GetFlashTypeOp(*this, "Core_061::Get_FlashType",
                                  core_ops::FlashIdSource::CommandSlots, flashTypeCode);
}

LibStatus Core_061::GetSubVersion(uint8_t* out) {
  return core_ops::GetSubVersionOp(*this, "Core_061::GetSubVersion", out);
}

}  // namespace camlib
