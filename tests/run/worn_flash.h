// A flash side whose cells no longer keep what the block path writes: every written block lands
// with one bit flipped, so that each download fails its read-back check while everything else
// (identification, status, reads) works.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "devsim/flash_side.h"

namespace testutil {

// Selector whose writes get one bit flipped; writes to any other selector reach the wrapped side
// unchanged.
inline constexpr uint8_t kBlockWriteControl = 15;

// Owns the wrapped flash side and forwards each call to it, changing only non-empty writes to
// kBlockWriteControl.
class WornFlash final : public devsim::FlashSide {
 public:
  explicit WornFlash(std::unique_ptr<devsim::FlashSide> inner) : inner_(std::move(inner)) {}

  bool ownsControl(uint8_t selector) const override { return inner_->ownsControl(selector); }
  uint16_t controlLength(uint8_t selector) const override {
    return inner_->controlLength(selector);
  }
  int32_t getControl(uint8_t selector, std::span<uint8_t> out) override {
    return inner_->getControl(selector, out);
  }
  int32_t setControl(uint8_t selector, std::span<const uint8_t> in) override {
    // The empty check keeps worn[worn.size() / 2] from indexing element 0 of an empty vector.
    if (selector != kBlockWriteControl || in.empty()) return inner_->setControl(selector, in);
    // The input span is read-only, so the bytes are copied before one is changed.
    std::vector<uint8_t> worn(in.begin(), in.end());
    // Flips the lowest bit of the middle byte: an 8-byte write changes byte 4, and a 1-byte write
    // changes byte 0.
    worn[worn.size() / 2] ^= 0x01;
    return inner_->setControl(selector, worn);
  }
  bool ownsRegister(uint16_t address) const override { return inner_->ownsRegister(address); }
  uint8_t readRegister(uint16_t address) override { return inner_->readRegister(address); }
  void writeRegister(uint16_t address, uint8_t value) override {
    inner_->writeRegister(address, value);
  }
  void setWriteProtectPin(bool asserted) override { inner_->setWriteProtectPin(asserted); }
  std::span<const uint8_t> contents() const override { return inner_->contents(); }
  void reset() override { inner_->reset(); }
  void flipBits(uint32_t offset, uint32_t length, uint32_t seed) override {
    inner_->flipBits(offset, length, seed);
  }

 private:
  std::unique_ptr<devsim::FlashSide> inner_;
};

// Returns nullptr when the wrapped side cannot be made, leaving `error` as makeFlashSide set it.
inline std::unique_ptr<devsim::FlashSide> makeWornFlash(const devsim::FlashConfig& config,
                                                        std::string* error) {
  auto inner = devsim::makeFlashSide(config, error);
  if (!inner) return nullptr;
  return std::make_unique<WornFlash>(std::move(inner));
}

}  // namespace testutil
