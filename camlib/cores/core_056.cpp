#include "camlib/cores/core_056.h"

#include "camlib/chips/registers.h"
#include "camlib/common/debug_message.h"
#include "camlib/cores/core_register_ops.h"
#include "camlib/host/backend.h"

namespace camlib {

namespace {

constexpr uint8_t kStateExtended = 0x80;

// The generations identified as 0x0E or 0x0F reset through the strobed watchdog sequence.
bool strobedResetChip(uint8_t id) {
  return id == 0x0E || id == 0x0F;
}

}  // namespace

LibStatus Core_056::CheckWriteProtected() {
  return core_ops::CheckWriteProtectedOp(*this, "Core_056::CheckWriteProtected",
                                         core_ops::kPinBit3);
}

// A firmware in extended mode is left through its extended command register, unless the
// operator holds Shift and Ctrl to force the plain ISP command.
LibStatus Core_056::ResetToROMBeforeDL() {
  LIB_LOG_IN("Core_056::ResetToROMBeforeDL");
  if (!core_ops::HasContext(ext)) return E_POINTER;
  uint8_t state = 0;
  LibStatus s = ReadAsicRegister(ext, reg::kFirmwareState, &state);
  if (s != S_OK) return s;
  const host::KeyState keys = host::backend().keyState();
  if ((state & kStateExtended) && !(keys.shift && keys.ctrl))
    return WriteAsicRegister(ext, reg::kExtendedCommand, core_ops::kCommandEnterExtendedIsp);
  return WriteAsicRegister(ext, reg::kFirmwareCommand, core_ops::kCommandEnterIsp);
}

LibStatus Core_056::SoftReset() {
  LIB_LOG_IN("Core_056::SoftReset");
  if (!core_ops::HasContext(ext)) return E_POINTER;
  uint8_t id = 0;
  LibStatus s = ReadAsicRegister(ext, reg::kChipClass, &id);
  if (s != S_OK) return s;
  if (strobedResetChip(id)) return core_ops::WriteRegisters(ext, core_ops::kStrobedReset);
  if (id & 0x01) return S_OK;
  return WriteAsicRegister(ext, reg::kFirmwareCommand, core_ops::kCommandSoftReset);
}

}  // namespace camlib
