#include "camlib/download/download_fw_core_calls.h"

#include <span>

#include "camlib/common/debug_message.h"
#include "camlib/cores/spi_command_port.h"
#include "camlib/flash/zcore.h"

namespace camlib {

namespace corecall {
namespace {

MyCoreExtBase* selected(camera::kData* hand) {
  return hand ? hand->SelectedCore() : nullptr;
}

}  // namespace

LibStatus Download_FW(camera::kData* hand, const DownloadRequest& request) {
  MyCoreExtBase* c = selected(hand);
  return c ? c->Download_FW(request) : E_POINTER;
}

LibStatus CheckWriteProtected(camera::kData* hand) {
  MyCoreExtBase* c = selected(hand);
  return c ? c->CheckWriteProtected() : E_POINTER;
}

LibStatus ResetToROMBeforeDL(camera::kData* hand) {
  MyCoreExtBase* c = selected(hand);
  return c ? c->ResetToROMBeforeDL() : E_POINTER;
}

LibStatus Reset(camera::kData* hand) {
  MyCoreExtBase* c = selected(hand);
  return c ? c->SoftReset() : E_POINTER;
}

LibStatus SetIspState(camera::kData* hand, uint8_t value) {
  if (!hand || !hand->ext) return E_POINTER;
  return hand->ext->XuSet(9, 1, &value);
}

LibStatus DownloadMCM(camera::kData* hand, const ModuleDownloadRequest& request) {
  MyCoreExtBase* c = selected(hand);
  return c ? c->DownloadMCM(request) : E_POINTER;
}

LibStatus BasicUploadMCM(camera::kData* hand, uint8_t* buffer, size_t bufferSize, uint32_t start,
                         uint32_t end) {
  MyCoreExtBase* c = selected(hand);
  return c ? c->BasicUploadMCM(buffer, bufferSize, 0, start, end, nullptr) : E_POINTER;
}

LibStatus BasicDownloadXU(camera::kData* hand, const uint8_t* image, uint32_t imageLength,
                          uint8_t flashTypeCode, uint32_t start, uint32_t end) {
  MyCoreExtBase* c = selected(hand);
  return c ? c->BasicDownloadXU(image, imageLength, flashTypeCode, start, end, nullptr, nullptr,
                                nullptr)
           : E_POINTER;
}

LibStatus ReadRegister32(camera::kData* hand, uint32_t address, uint8_t out[4]) {
  if (!hand) return E_POINTER;
  return zcore::ReadRegister32(hand->ext, address, out);
}

LibStatus ReadFlash64(camera::kData* hand, uint32_t address, uint32_t count, uint8_t* out) {
  if (!hand) return E_POINTER;
  return zcore::ReadFlash64(hand->ext, address, count, out);
}

LibStatus SpiPortPageProgram(camera::kData* hand, uint32_t address, const uint8_t* data,
                             uint32_t length) {
  if (!hand || !hand->ext) return E_POINTER;
  if (!data && length) {
    LIB_LOG(kLogErr, "Parameter is NULL\r\n");
    return E_INVALIDARG;
  }
  spi_port::PageProgram(hand->ext, address, std::span<const uint8_t>(data, length));
  return S_OK;
}

}  // namespace corecall

}  // namespace camlib
