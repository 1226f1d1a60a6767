/*
 * Gives chip code 111 its banked read window. Address and block writes are only followed and
 * answered "not mine", so the flash side still serves them. Block reads are taken over: they read
 * at the bank in register 0x2C09 plus the low 16 bits of the followed address, then point the
 * flash side back at that address.
 */
#include "devsim/chip_111.h"

#include "base/bytes.h"
#include "devsim/flash_side.h"
#include "devsim/unit_controls.h"

namespace devsim {
namespace {

constexpr uint16_t kRegBank = 0x2C09;
constexpr uint32_t kWindow = 0x10000;

class FlashBank111 final : public ChipPersonality {
 public:
  explicit FlashBank111(FlashSide& flash) : flash_(flash) {}

  std::optional<int32_t> setControl(uint8_t selector, std::span<const uint8_t> in) override {
    // The flash side keeps the address; the window only follows it.
    if (selector == ctl::kFlashAddress && in.size() == 4) {
      address_ = *base::ByteView(in).le32(0);
    } else if (selector == ctl::kFlashBlock &&
               in.size() == flash_.controlLength(ctl::kFlashBlock)) {
      // Only a block of the flash side's block length moves the followed address on, and by that
      // length.
      address_ += static_cast<uint32_t>(in.size());
    }
    return std::nullopt;
  }

  std::optional<int32_t> getControl(uint8_t selector, std::span<uint8_t> out) override {
    if (selector != ctl::kFlashBlock || out.size() != flash_.controlLength(ctl::kFlashBlock)) {
      return std::nullopt;
    }
    // Example: bank 2 and address 0x12345 read at 2 * 0x10000 + 0x2345 = 0x22345.
    const uint32_t windowed = uint32_t{bank_} * kWindow + address_ % kWindow;
    // On a failed address set the read is skipped and its status returned, yet the followed
    // address still advances.
    int32_t s = setBlockAddress(flash_, windowed);
    if (s == 0) s = flash_.getControl(ctl::kFlashBlock, out);
    address_ += static_cast<uint32_t>(out.size());
    // The flash side goes on from the address the host knows.
    setBlockAddress(flash_, address_);
    return s;
  }

  std::optional<uint8_t> readRegister(uint16_t address) override {
    if (address != kRegBank) return std::nullopt;
    return bank_;
  }
  bool writeRegister(uint16_t address, uint8_t value) override {
    if (address != kRegBank) return false;
    bank_ = value;
    return true;
  }

  // Each boot clears bank and address and leaves the boot decision to the camera.
  std::optional<BootChoice> boot(Restart) override {
    bank_ = 0;
    address_ = 0;
    return std::nullopt;
  }

 private:
  FlashSide& flash_;
  uint8_t bank_ = 0;
  uint32_t address_ = 0;
};

}  // namespace

std::unique_ptr<ChipPersonality> makeChip111(const CameraConfig&, FlashSide& flash, std::string*) {
  return std::make_unique<FlashBank111>(flash);
}

}  // namespace devsim
