// A small stand-in for the controller's flash side: a flat flash of 64 KB behind controls 13, 14,
// 15 and 22, the SPI registers as plain storage, and a record of the pin, resets and bit flips.
// Its boot check accepts a flash that starts with "FW" and reads the identity that follows.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "devsim/firmware_identity.h"
#include "devsim/flash_side.h"

namespace devsim::testing {

// The test keeps this state while the bench owns the FakeFlash, so content, pin, resets and flips
// stay readable after the bench has taken the side. The content starts as 64 KB of erased 0xFF.
struct FakeFlashState {
  std::vector<uint8_t> content = std::vector<uint8_t>(0x10000, 0xFF);
  bool pinAsserted = false;
  int resets = 0;
  // Each flipBits call appends three values in this order.
  std::vector<uint32_t> flips;  // offset, length, seed of each flipBits
  // Covers the whole 16-bit address space, so every register index fits.
  uint8_t regs[0x10000] = {};
};

class FakeFlash final : public FlashSide {
 public:
  // Only borrows the state, which must outlive this object.
  explicit FakeFlash(FakeFlashState* state) : s_(state) {}

  bool ownsControl(uint8_t sel) const override {
    return sel == 13 || sel == 14 || sel == 15 || sel == 22;
  }
  // Controls 15 and 22 have lengths 4096 and 64; every other control reports 4.
  uint16_t controlLength(uint8_t sel) const override {
    return sel == 15 ? 4096 : sel == 22 ? 64 : 4;
  }
  // Reads from the current address and stops at the end of content, leaving later output bytes
  // untouched. Only control 15 advances the address, so reads through 13, 14 or 22 return the same
  // place again.
  int32_t getControl(uint8_t sel, std::span<uint8_t> out) override {
    for (size_t i = 0; i < out.size() && address_ + i < s_->content.size(); ++i) {
      out[i] = s_->content[address_ + i];
    }
    if (sel == 15) address_ += static_cast<uint32_t>(out.size());
    return 0;
  }
  int32_t setControl(uint8_t sel, std::span<const uint8_t> in) override {
    // The value is the first four bytes, little-endian. Shorter input gives 0, so an erase then
    // starts at offset 0.
    uint32_t v = in.size() >= 4 ? uint32_t(in[0] | in[1] << 8 | in[2] << 16 | in[3] << 24) : 0;
    if (sel == 14) address_ = v;
    if (sel == 13) {
      // The erase covers 4096 bytes from v without aligning v to a sector.
      for (uint32_t i = 0; i < 4096 && v + i < s_->content.size(); ++i) s_->content[v + i] = 0xFF;
    }
    if (sel == 15 || sel == 22) {
      for (size_t i = 0; i < in.size() && address_ + i < s_->content.size(); ++i) {
        // AND only clears bits, as programming flash does. For example, 0xF0 written over 0x3C
        // leaves 0x30, and restoring 1s needs an erase. Control 22 programs at the address without
        // advancing it.
        s_->content[address_ + i] &= in[i];
      }
      if (sel == 15) address_ += static_cast<uint32_t>(in.size());
    }
    return 0;
  }
  bool ownsRegister(uint16_t a) const override {
    return (a >= 0x2020 && a <= 0x2025) || (a >= 0x2C24 && a <= 0x2C2C);
  }
  uint8_t readRegister(uint16_t a) override { return s_->regs[a]; }
  void writeRegister(uint16_t a, uint8_t v) override { s_->regs[a] = v; }
  void setWriteProtectPin(bool asserted) override { s_->pinAsserted = asserted; }
  std::span<const uint8_t> contents() const override { return s_->content; }
  // Reset clears the address but keeps the content.
  void reset() override {
    ++s_->resets;
    address_ = 0;
  }
  void flipBits(uint32_t offset, uint32_t length, uint32_t seed) override {
    s_->flips.insert(s_->flips.end(), {offset, length, seed});
    // Only the low bit of the first byte changes, whatever the length and seed are.
    if (length > 0 && offset < s_->content.size()) s_->content[offset] ^= 0x01;
  }

 private:
  FakeFlashState* s_;
  uint32_t address_ = 0;
};

// "FW", then VID, PID and bcdDevice (least significant byte first).
inline std::optional<FirmwareIdentity> fakeBootCheck(int, std::span<const uint8_t> flash) {
  // The chip code is ignored. Flash shorter than 8 bytes, or without 'F','W' at its start, fails
  // the check. For example, 'F','W',0x34,0x12,... gives vid 0x1234.
  if (flash.size() < 8 || flash[0] != 'F' || flash[1] != 'W') return std::nullopt;
  FirmwareIdentity id;
  id.vid = static_cast<uint16_t>(flash[2] | flash[3] << 8);
  id.pid = static_cast<uint16_t>(flash[4] | flash[5] << 8);
  id.bcdDevice = static_cast<uint16_t>(flash[6] | flash[7] << 8);
  id.manufacturer = "Maker";
  id.product = "Camera";
  id.serial = "SN0001";
  return id;
}

// Writes only the 8-byte header and leaves the rest of the flash as it was. The vector must hold
// at least 8 bytes.
inline void writeFakeFirmware(std::vector<uint8_t>& flash, uint16_t vid, uint16_t pid,
                              uint16_t bcd) {
  const uint8_t header[8] = {'F',
                             'W',
                             static_cast<uint8_t>(vid),
                             static_cast<uint8_t>(vid >> 8),
                             static_cast<uint8_t>(pid),
                             static_cast<uint8_t>(pid >> 8),
                             static_cast<uint8_t>(bcd),
                             static_cast<uint8_t>(bcd >> 8)};
  for (int i = 0; i < 8; ++i) flash[i] = header[i];
}

}  // namespace devsim::testing
