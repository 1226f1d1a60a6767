#include "camlib/flash/download_fw_core_calls.h"

#include "camlib/flash/zcore.h"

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
  switch (::SelectCore(hand->ext->chipCode, hand->ext->chipVariant)) {
    case CoreId::Core_058:
    case CoreId::Core_057:
    case CoreId::Core_061:
    case CoreId::Core_032:
    case CoreId::Core_039: return zcore::ResetChip(hand->ext);
    default: return E_NOTIMPL;
  }
}

LibStatus ReadRegister32(camera::kData* hand, uint32_t address, uint8_t out[4]) {
  if (!hand) return E_POINTER;
  return zcore::ReadRegister32(hand->ext, address, out);
}

LibStatus ReadFlash64(camera::kData* hand, uint32_t address, uint32_t count, uint8_t* out) {
  if (!hand) return E_POINTER;
  return zcore::ReadFlash64(hand->ext, address, count, out);
}

LibStatus SpiPortPageProgram(camera::kData* hand, uint32_t, const uint8_t*, uint32_t) {
  if (!selected(hand)) return E_POINTER;
  return E_NOTIMPL;
}

}  // namespace corecall
