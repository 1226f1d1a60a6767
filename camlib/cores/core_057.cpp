#include "camlib/cores/core_057.h"

#include "camlib/cores/common_download.h"
#include "camlib/cores/core_register_ops.h"

LibStatus Core_057::Download_FW(const DownloadRequest& request) {
  return RunCommonDownload(*this, kDownload057, request);
}

LibStatus Core_057::Get_FlashType(uint8_t* flashTypeCode) {
  return core_ops::GetFlashTypeOp(*this, "Core_057::Get_FlashType",
                                  core_ops::FlashIdSource::CommandSlots, flashTypeCode);
}

LibStatus Core_057::GetSubVersion(uint8_t* out) {
  return core_ops::GetSubVersionOp(*this, "Core_057::GetSubVersion", out);
}
