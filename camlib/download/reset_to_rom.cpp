// camera::Reset and camera::ResetToROMBeforeDL: the chip's core restarts it, and the camera is
// found again at its hub port when it comes back.
#include "camlib/download/reset_to_rom.h"

#include <initializer_list>

#include "base/clock.h"
#include "camlib/camera_data.h"
#include "camlib/chips/registers.h"
#include "camlib/common/lib_guard.h"
#include "camlib/common/module_settings.h"
#include "camlib/download/download_fw_core_calls.h"
#include "camlib/patch_table.h"

namespace camlib {

namespace {

// A core reset that reports the device gone still counts as success, because the caller goes on to
// find the camera again or returns that status.
bool isResetSuccess(LibStatus s) {
  return s == S_OK || s == kStatusDeviceGone;
}

// The silicon stage line of a chip code 110 reset (bits 0 and 1 of register 0x20DD).
const char* stageLine(uint8_t stageRegister) {
  // Only bits 0 and 1 choose the line. For example, a register value of 0x06 has low bits 2 and
  // logs "C3.".
  switch (stageRegister & 3) {
    case 3: return "<=C2\r\n";
    case 2: return "C3.\r\n";
    case 1: return "C4.\r\n";
    default: return "C5.\r\n";
  }
}

}  // namespace

LibStatus ReopenCamera(camera& cam, const DeviceOSInfo& place, int tries, uint32_t pauseMs,
                       ReopenClose close) {
  // With any other ReopenClose value the camera is not closed first, but the settle pause still
  // happens.
  if (close == ReopenClose::kClose) cam.VeltrixCam_UnInit();
  base::clock().sleepMs(kReopenSettleMs);
  LibStatus s = ERROR_FUNCTION_FAILED;
  // If tries is 0 or negative, no open is attempted and ERROR_FUNCTION_FAILED is returned.
  for (int i = 0; i < tries; ++i) {
    s = cam.VeltrixCam_Init_Hub_Port(place.hubId, place.port);
    if (s == S_OK) return S_OK;
    base::clock().sleepMs(pauseMs);
  }
  return s;
}

LibStatus camera::Reset() {
  static const char* const kName = "camera::Reset";
  LibStatus r = ConsultPatch(kName);
  if (r != kNoPatch) return r;
  LIB_LOG_IN(kName);
  LIB_GUARD_HAND(hand);
  LibStatus s = corecall::Reset(hand);
  LIB_LOG_OUT(kName);
  return s;
}

LibStatus camera::ResetToROMBeforeDL() {
  static const char* const kName = "camera::ResetToROMBeforeDL";
  LibStatus r = ConsultPatch(kName);
  if (r != kNoPatch) return r;
  LIB_LOG_IN(kName);
  LIB_GUARD_HAND(hand);
  auto out = [&](LibStatus s) {
    LIB_LOG_OUT(kName);
    return s;
  };
  if (!hand->SelectedCore()) return out(E_POINTER);
  const uint8_t chipCode = hand->ext->chipCode;
  const uint8_t variant = hand->ext->chipVariant;
  // This chip's download brings it into the ROM itself.
  if (chipCode == 109) return S_OK;

  DeviceOSInfo place;
  // For chip 107 with a product register of 2 or more, the core reset is skipped and the camera is
  // only re-opened at its current hub port.
  if (chipCode == 107) {
    uint8_t state = 0;
    if (GetASICRegister(reg::kProduct, &state) == S_OK && state >= 2) {
      LibStatus s = Get_information_OS(&place, nullptr);
      if (s != S_OK) return out(s);
      return out(ReopenCamera(*this, place, kResetReopenTries, kResetReopenPauseMs));
    }
  }

  // The hub and port are read now, while the camera is still open, because the re-open after the
  // reset needs them.
  LibStatus s = Get_information_OS(&place, nullptr);
  if (s != S_OK) {
    LIB_LOG_HRESULT(s);
    return out(s);
  }
  // The latch is a hint to the chip's ROM; a write that fails is logged by the transport.
  if (variant == 't' || variant == 'z') (void)SetASICRegister(reg::kModeLatch, 1);
  uint8_t skip = 0;
  uint8_t stage = 0;
  // Both registers are read before the core reset. A failed read counts as 0, and a stage of 0
  // logs "C5." and is not 3.
  if (GetASICRegister(reg::kSkipReenum, &skip) != S_OK) skip = 0;
  if (GetASICRegister(reg::kSiliconStage, &stage) != S_OK) stage = 0;

  LibStatus coreStatus = corecall::ResetToROMBeforeDL(hand);
  if (!isResetSuccess(coreStatus)) {
    LIB_LOG_HRESULT(coreStatus);
    return out(coreStatus);
  }

  if (chipCode == 110) {
    if (NoReEnumSetting()) {
      LIB_LOG(kLogDbg, "NO RE-ENUM.\r\n");
      base::clock().sleepMs(kNoReopenPauseMs);
      return out(coreStatus);
    }
    LIB_LOG(kLogDbg, "%s", stageLine(stage));
    // Stage 3 always re-opens. Any other stage with skip 1 just pauses 1000 ms. Example: stage 1
    // with skip 1 skips the re-open.
    if ((stage & 3) != 3 && skip == 1) {
      LIB_LOG(kLogDbg, "SKIP RE-ENUM.\r\n");
      base::clock().sleepMs(kNoReopenPauseMs);
      // At this point coreStatus is S_OK or device-gone. A device-gone status is logged and then
      // returned as it is.
      if (coreStatus == S_OK) return out(S_OK);
      LIB_LOG_HRESULT(coreStatus);
      return out(coreStatus);
    }
    LIB_LOG(kLogDbg, "RE-ENUM.\r\n");
    LibStatus o = ReopenCamera(*this, place, kResetReopenTries, kResetReopenPauseMs);
    if (o != S_OK) LIB_LOG_HRESULT(o);
    return out(o);
  }
  // For chips 113 and 115 the core status, including device-gone, is returned with no re-open.
  if (chipCode == 113 || chipCode == 115) return out(coreStatus);
  return out(ReopenCamera(*this, place, kResetReopenTries, kResetReopenPauseMs));
}

}  // namespace camlib
