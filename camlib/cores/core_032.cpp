#include "camlib/cores/core_032.h"

#include "base/clock.h"
#include "camlib/common/debug_message.h"
#include "camlib/cores/common_download.h"
#include "camlib/cores/core_register_ops.h"
#include "camlib/flash/zcore.h"

namespace camlib {

namespace {
constexpr uint32_t kEraseStartWaitMs = 200;
constexpr uint32_t kEraseSectorWaitMs = 50;
}  // namespace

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
  if (!core_ops::HasContext(ext)) return E_POINTER;
  return zcore::SpiWriteStatus(ext, 0, core_ops::StatusWriteMode(flashTypeCode));
}

LibStatus Core_032::SectorEraseRange(uint32_t first, uint32_t count, ProgressCallback progress) {
  LIB_LOG_IN("Core_032::SectorEraseRange");
  if (!core_ops::HasContext(ext)) return E_POINTER;
  base::clock().sleepMs(kEraseStartWaitMs);
  LibStatus s = InvalidateBootHeader();
  if (s != S_OK) return s;
  const uint32_t divisor = count / 5 + 1;
  uint32_t calls = 5;
  int k = 1;
  for (uint32_t i = count; i > first; --i, ++k) {
    const uint32_t sector = i - 1;
    LIB_LOG(kLogInf, "Erasing:%d/%d\n", k, static_cast<int>(count));
    s = EraseSector(sector);
    if (progress) progress(static_cast<int32_t>(calls / divisor));
    ++calls;
    if (s != S_OK) return s;
    base::clock().sleepMs(kEraseSectorWaitMs);
  }
  return S_OK;
}

}  // namespace camlib
