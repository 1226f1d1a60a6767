/*
 * Puts chip code 113's secure engine behind the personality interface. The signature control and
 * the engine's register go straight to the SecureEngine, and blocks the flash side took reach it
 * when their address is known. With a device mode configured, the boot follows secureBoot113 over
 * the flash contents. Every power-up resets the engine, whatever mode the chip came up in.
 */
#include "devsim/chip_113.h"

#include "devsim/camera.h"
#include "devsim/secure_chip.h"
#include "devsim/unit_controls.h"

namespace devsim {
namespace {

class Chip113 final : public ChipPersonality {
 public:
  Chip113(const std::optional<SecureConfig>& mode, FlashSide& flash)
      : bootsByMode_(mode.has_value()), secure_(mode.value_or(SecureConfig{})), flash_(flash) {}

  bool addsControl(uint8_t selector) const override { return selector == ctl::kSignature; }
  std::optional<uint16_t> controlLength(uint8_t selector) const override {
    if (selector != ctl::kSignature) return std::nullopt;
    return SecureEngine::kSignatureLength;
  }
  std::optional<int32_t> getControl(uint8_t selector, std::span<uint8_t> out) override {
    if (selector != ctl::kSignature) return std::nullopt;
    return secure_.getSignature(out);
  }
  std::optional<int32_t> setControl(uint8_t selector, std::span<const uint8_t> in) override {
    if (selector != ctl::kSignature) return std::nullopt;
    return secure_.setSignature(in);
  }
  void blockWritten(std::optional<uint32_t> address, std::span<const uint8_t> data) override {
    // A block whose address the flash side could not say is not shown to the engine.
    if (address) secure_.observeBlock(*address, data);
  }

  std::optional<uint8_t> readRegister(uint16_t address) override {
    if (address != SecureEngine::kRegister) return std::nullopt;
    return secure_.readRegister();
  }
  bool writeRegister(uint16_t address, uint8_t value) override {
    if (address != SecureEngine::kRegister) return false;
    secure_.writeRegister(value, flash_);
    return true;
  }

  std::optional<BootChoice> boot(Restart how) override {
    if (!bootsByMode_) return std::nullopt;
    BootChoice choice;
    // After kIntoRom the firmware stays nullopt and romPid unset, so the boot ROM comes up with
    // the camera's PID.
    if (how != Restart::kIntoRom)
      choice.firmware = secureBoot113(secure_.config(), flash_.contents());
    return choice;
  }
  void powerUp(RunMode, RegisterFile&) override { secure_.reset(); }

  SecureEngine* secureEngine() override { return &secure_; }

 private:
  bool bootsByMode_;
  SecureEngine secure_;
  FlashSide& flash_;
};

}  // namespace

std::unique_ptr<ChipPersonality> makeChip113(const CameraConfig& config, FlashSide& flash,
                                             std::string*) {
  return std::make_unique<Chip113>(config.secure, flash);
}

}  // namespace devsim
