#include "camlib/cores/core_039.h"

#include "camlib/cores/core_register_ops.h"

// The download through the chip's download engine is not built yet.
LibStatus Core_039::Download_FW(const DownloadRequest&) {
  return core_ops::NotImplementedOp("Core_039::Download_FW");
}

LibStatus Core_039::Get_FlashType(uint8_t* flashTypeCode) {
  return core_ops::GetFlashTypeOp(*this, "Core_039::Get_FlashType",
                                  core_ops::FlashIdSource::CommandSlots, flashTypeCode);
}

LibStatus Core_039::GetSubVersion(uint8_t* out) {
  return core_ops::GetSubVersionOp(*this, "Core_039::GetSubVersion", out);
}
