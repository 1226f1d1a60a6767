#include "devsim/chip_110.h"

#include "devsim/camera.h"
#include "devsim/extended_mode.h"

namespace devsim {
namespace {

constexpr uint16_t kRegFirmwareState = 0x20D9;  // bit 7: extended mode
constexpr uint8_t kStateExtended = 0x80;
constexpr uint16_t kRegExtCommand = 0x20DA;  // bit 0: extended ISP running
constexpr uint8_t kExtendedIspRunning = 0x01;

class Chip110 final : public ChipPersonality {
 public:
  Chip110(bool strap, FlashSide& flash) : strap_(strap), flash_(flash) {}

  void blockWritten(std::optional<uint32_t>, std::span<const uint8_t> data) override {
    extended_.blockWritten(data);
  }

  std::optional<uint8_t> readRegister(uint16_t address) override {
    if (!extended_.ownsRegister(address)) return std::nullopt;
    return extended_.readRegister();
  }
  bool writeRegister(uint16_t address, uint8_t value) override {
    if (!extended_.ownsRegister(address)) return false;
    extended_.writeRegister(value, flash_);
    return true;
  }

  // A chip strapped for the extended mode boots only through a device prefix.
  std::span<const uint8_t> bootContents(std::span<const uint8_t> flash) const override {
    if (strap_ && !ExtendedMode::prefixPresent(flash)) return {};
    return flash;
  }

  // The extended mode is on in its ISP engine, in a boot ROM strapped for it, and in a firmware
  // that runs from a slot of the device prefix.
  void powerUp(RunMode mode, RegisterFile& registers) override {
    if (mode == RunMode::kExtendedIsp || (mode == RunMode::kBootRom && strap_)) {
      registers[kRegExtCommand] |= kExtendedIspRunning;
      registers[kRegFirmwareState] |= kStateExtended;
    }
    if (mode == RunMode::kFirmware && ExtendedMode::prefixPresent(flash_.contents())) {
      registers[kRegFirmwareState] |= kStateExtended;
    }
    extended_.reset();
  }

 private:
  bool strap_;
  FlashSide& flash_;
  ExtendedMode extended_;
};

}  // namespace

std::unique_ptr<ChipPersonality> makeChip110(const CameraConfig& config, FlashSide& flash,
                                             std::string*) {
  return std::make_unique<Chip110>(config.extendedStrap, flash);
}

}  // namespace devsim
