/*
 * Adds a bank register to chip code 111's block reads. The host's reads of control 15 land in a 64
 * KiB window chosen by the bank, while the flash side keeps its own unwindowed address. The
 * extension shadows that address from address and block writes. On each block read it points the
 * flash at the windowed address, reads, then points it back at the shadowed address advanced by
 * the block.
 */
#include "devsim/flash_bank.h"

#include <vector>

#include "devsim/controller.h"

namespace devsim {
namespace {

constexpr uint16_t kRegBank = 0x2C09;
constexpr uint8_t kCtlAddress = 14;
constexpr uint8_t kCtlBlock = 15;
constexpr uint32_t kWindow = 0x10000;

std::vector<uint8_t> le32(uint32_t v) {
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 24)};
}

class FlashBank111 final : public ChipExtension {
 public:
  explicit FlashBank111(FlashSide& flash) : flash_(flash) {}

  std::optional<int32_t> setControl(uint8_t selector, std::span<const uint8_t> in) override {
    // The flash side keeps the address; the window only follows it.
    if (selector == kCtlAddress && in.size() == 4) {
      address_ = static_cast<uint32_t>(in[0] | in[1] << 8 | in[2] << 16 | in[3] << 24);
    } else if (selector == kCtlBlock && in.size() == flash_.controlLength(kCtlBlock)) {
      address_ += static_cast<uint32_t>(in.size());
    }
    return std::nullopt;
  }

  std::optional<int32_t> getControl(uint8_t selector, std::span<uint8_t> out) override {
    if (selector != kCtlBlock || out.size() != flash_.controlLength(kCtlBlock)) {
      return std::nullopt;
    }
    // Example: bank 2 and address 0x12345 read from 0x20000 + 0x2345 = 0x22345, so the bank
    // replaces the address's bits above 16.
    const uint32_t windowed = uint32_t{bank_} * kWindow + address_ % kWindow;
    int32_t s = flash_.setControl(kCtlAddress, le32(windowed));
    if (s == 0) s = flash_.getControl(kCtlBlock, out);
    address_ += static_cast<uint32_t>(out.size());
    // The flash side goes on from the address the host knows.
    flash_.setControl(kCtlAddress, le32(address_));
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

  // A restart clears both the bank and the shadowed address and makes no boot choice.
  std::optional<BootChoice> boot(Restart) override {
    bank_ = 0;
    address_ = 0;
    return std::nullopt;
  }
  Restart takeRestart() override { return Restart::kNone; }

 private:
  FlashSide& flash_;
  uint8_t bank_ = 0;
  uint32_t address_ = 0;
};

}  // namespace

std::unique_ptr<ChipExtension> makeFlashBank111(FlashSide& flash) {
  return std::make_unique<FlashBank111>(flash);
}

}  // namespace devsim
