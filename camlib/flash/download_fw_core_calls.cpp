#include "camlib/flash/download_fw_core_calls.h"

namespace {

MyCoreExtBaseCustom* selected(camera::kData* hand) {
  return hand ? hand->SelectCore(hand->ext) : nullptr;
}

}  // namespace

namespace corecall {

LibStatus Download_FW(camera::kData* hand, const CoreDownloadArgs&) {
  if (!selected(hand)) return E_POINTER;
  return E_NOTIMPL;
}

LibStatus CheckWriteProtected(camera::kData* hand) {
  MyCoreExtBaseCustom* c = selected(hand);
  return c ? c->CheckWriteProtected() : E_POINTER;
}

LibStatus ResetToROMBeforeDL(camera::kData* hand) {
  if (!selected(hand)) return E_POINTER;
  return E_NOTIMPL;
}

LibStatus Reset(camera::kData* hand) {
  if (!selected(hand)) return E_POINTER;
  return E_NOTIMPL;
}

LibStatus ReadRegister32(camera::kData* hand, uint32_t, uint8_t*) {
  if (!selected(hand)) return E_POINTER;
  return E_NOTIMPL;
}

LibStatus ReadFlash64(camera::kData* hand, uint32_t, uint32_t, uint8_t*) {
  if (!selected(hand)) return E_POINTER;
  return E_NOTIMPL;
}

LibStatus SpiPortPageProgram(camera::kData* hand, uint32_t, const uint8_t*, uint32_t) {
  if (!selected(hand)) return E_POINTER;
  return E_NOTIMPL;
}

}  // namespace corecall
