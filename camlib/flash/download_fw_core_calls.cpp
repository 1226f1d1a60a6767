/*
 * Passes download and reset requests from the device context to the chip code. Each call first
 * checks the handle. It then does one of three things: lets VisitSelectedCore run the operation on
 * whichever core is selected, passes the handle's ExtContext to a zcore routine, or calls the
 * context's own SoftReset or SpiPortPageProgram. Those last two also require a non-null ext before
 * anything is sent.
 */
#include "camlib/flash/download_fw_core_calls.h"

#include "camlib/flash/zcore.h"

namespace corecall {

LibStatus Download_FW(camera::kData* hand, const CoreDownloadArgs& a) {
  if (!hand) return E_POINTER;
  // The lambda is generic, so the same call reaches every core type's Download_FW. It passes
  // CoreDownloadArgs field by field, in declaration order.
  return hand->VisitSelectedCore([&a](auto& c) {
    return c.Download_FW(a.image, a.size, a.flashTypeCode, a.reserved1, a.reserved2, a.stage,
                         a.percent, a.resetAfter, a.eraseWhole, a.progress, a.options);
  });
}

LibStatus CheckWriteProtected(camera::kData* hand) {
  if (!hand) return E_POINTER;
  return hand->VisitSelectedCore([](auto& c) { return c.CheckWriteProtected(); });
}

LibStatus ResetToROMBeforeDL(camera::kData* hand) {
  if (!hand) return E_POINTER;
  return hand->VisitSelectedCore([](auto& c) { return c.ResetToROMBeforeDL(); });
}

LibStatus Reset(camera::kData* hand) {
  if (!hand || !hand->ext) return E_POINTER;
  return hand->SoftReset();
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
  return hand->SpiPortPageProgram(address, data, length);
}

}  // namespace corecall
