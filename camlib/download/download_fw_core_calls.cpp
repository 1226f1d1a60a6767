#include "camlib/download/download_fw_core_calls.h"

#include <span>

#include "camlib/common/debug_message.h"
#include "camlib/common/lib_guard.h"
#include "camlib/cores/spi_command_port.h"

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

LibStatus SpiPortPageProgram(camera::kData* hand, uint32_t address, const uint8_t* data,
                             uint32_t length) {
  if (!hand || !hand->ext) return E_POINTER;
  LIB_GUARD_PARAM(!data && length);
  spi_port::PageProgram(hand->ext, address, std::span<const uint8_t>(data, length));
  return S_OK;
}

}  // namespace corecall

}  // namespace camlib
