#include "camlib/cores/core_057.h"

#include "camlib/cores/common_download.h"
#include "camlib/cores/core_register_ops.h"

LibStatus Core_057::Download_FW(uint8_t* image, uint32_t imageSize, uint8_t flashTypeCode, int32_t,
                                int32_t, uint8_t* stage, uint8_t* percent, int32_t resetAfter,
                                int32_t eraseWhole, ProgressCallback progress,
                                const DownloadOptions* options) {
  return RunCommonDownload(
      *this, kDownload057,
      {image, imageSize, flashTypeCode, stage, percent, resetAfter, eraseWhole, progress, options});
}

LibStatus Core_057::GetSubVersion(uint8_t* out) {
  return core_ops::GetSubVersionOp(*this, "Core_057::GetSubVersion", out);
}

LibStatus Core_057::Get_FlashType(uint8_t* flashTypeCode) {
  return core_ops::GetFlashTypeOp(*this, "Core_057::Get_FlashType",
                                  core_ops::FlashIdSource::CommandSlots, flashTypeCode);
}

LibStatus Core_057::ResetToROMBeforeDL() {
  return core_ops::NotImplementedOp("Core_057::ResetToROMBeforeDL");
}
