/*
 * Forwards each download and reset operation to the core that the device context has selected, and
 * Reset calls that core's SoftReset. A null context, or a context with no selected core, gives
 * E_POINTER and does not touch the device.
 */
#include "camlib/download/download_fw_core_calls.h"

#include "camlib/common/debug_message.h"

namespace camlib {

namespace corecall {
namespace {

// Both a null context and a context without a selected core give null here.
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

}  // namespace corecall

}  // namespace camlib
