#include "camlib/cores/core_061.h"

#include "camlib/cores/common_download.h"
#include "camlib/cores/core_register_ops.h"

LibStatus Core_061::Download_FW(uint8_t* image, uint32_t imageSize, uint8_t flashTypeCode, int32_t,
                                int32_t, uint8_t* stage, uint8_t* percent, int32_t resetAfter,
                                int32_t eraseWhole, ProgressCallback progress,
                                const DownloadOptions* options) {
  return RunCommonDownload(
      *this, kDownload061,
      {image, imageSize, flashTypeCode, stage, percent, resetAfter, eraseWhole, progress, options});
}

LibStatus Core_061::GetSubVersion(uint8_t* out) {
  return core_ops::GetSubVersionOp(*this, "Core_061::GetSubVersion", out);
}

LibStatus Core_061::Get_FlashType(uint8_t* flashTypeCode) {
  return core_ops::GetFlashTypeOp(*this, "Core_061::Get_FlashType",
                                  core_ops::FlashIdSource::CommandSlots, flashTypeCode);
}

LibStatus Core_061::ResetToROMBeforeDL() {
  return core_ops::NotImplementedOp("Core_061::ResetToROMBeforeDL");
}
