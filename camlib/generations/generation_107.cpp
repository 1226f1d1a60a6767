// Chip code 107: the update enters the boot ROM (or finds the chip there already) and clears the
// chip's low-power state before the core download.
#include "base/clock.h"
#include "camlib/chips/chip_table.h"
#include "camlib/chips/registers.h"
#include "camlib/common/debug_message.h"
#include "camlib/generations/generation_list.h"

namespace camlib {

namespace {

constexpr uint32_t kLowPowerClearMs = 10;

bool isRom107(const DeviceOSInfo& f) {
  return f.vid == chips::kBootRomVid && (f.pid & 0xFF00) == chips::kBootRomPidHigh;
}

class BootRomEntry final : public Generation {
 public:
  StepResult Prepare(CameraLink& camera, UpdateJob& job) const override;
};

StepResult BootRomEntry::Prepare(CameraLink& camera, UpdateJob&) const {
  uint8_t state = 0;
  LibStatus s = camera.readRegister(reg::kProduct, &state);
  if (s != S_OK) return StepResult::end(s);
  DeviceOSInfo facts;
  s = camera.readFacts(&facts);
  if (s != S_OK) return StepResult::end(s);

  if (!isRom107(facts)) {
    if (state < 2) {
      MyCoreExtBase* core = camera.core();
      LibStatus reset = core ? core->ResetToROMBeforeDL() : E_POINTER;
      camera.close();
      // A chip that dropped off the bus while told to restart has restarted.
      if (reset != S_OK && reset != kStatusDeviceGone) return StepResult::end(reset);
      s = camera.reopen(facts, kRetryReopenTries, kDownloadReopenPauseMs,
                        ReopenClose::kAlreadyClosed);
      if (s != S_OK) return StepResult::end(s);
      s = camera.readFacts(&facts);
      if (s != S_OK) return StepResult::end(s);
    } else {
      s = camera.resetToRom();
      if (s != S_OK) return StepResult::end(s);
    }
    if (!isRom107(facts)) return StepResult::next();
  }

  LIB_LOG(kLogDbg, "Disable LPML1\r\n");
  uint8_t lowPower = 0;
  s = camera.readRegister(reg::kLowPower, &lowPower);
  if (s != S_OK) return StepResult::end(s);
  if (lowPower != 0) {
    s = camera.writeRegister(reg::kLowPower, 0);
    if (s != S_OK) return StepResult::end(s);
    base::clock().sleepMs(kLowPowerClearMs);
  }
  return StepResult::next();
}

}  // namespace

const Generation& Generation107() {
  static const BootRomEntry kPhases;
  return kPhases;
}

}  // namespace camlib
