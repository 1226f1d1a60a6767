// Chip code 110's extended mode. A flash whose sector 7 holds a device prefix ("CY" at 0x7000)
// runs the code of the prefix's selected slot; the firmware then reports the extended mode in
// bit 7 of 0x20D9, which the host cannot change. The ISP engine of this mode produces the
// selected slot's fields A and B (0x6C/0x7C for slot 1, 0xAC/0xBC for slot 2 of the prefix)
// from the code it receives while register 0x6000 is 1, and programs them into the prefix when
// the host writes 0 there; 0x6000 reads 1 until they are in place.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "devsim/flash_side.h"

namespace devsim {

class ExtendedMode {
 public:
  static constexpr uint16_t kRegCodeReceive = 0x6000;
  static constexpr int64_t kFieldWriteUs = 2000;

  // Whether the flash holds a device prefix.
  static bool prefixPresent(std::span<const uint8_t> flash);
  // The two fields the engine produces for the given code bytes (tests compare with them).
  static std::array<uint8_t, 32> slotFields(std::span<const uint8_t> code);

  bool ownsRegister(uint16_t address) const { return address == kRegCodeReceive; }
  uint8_t readRegister() const;
  void writeRegister(uint8_t value, FlashSide& flash);
  // A block the host wrote through the block path.
  void blockWritten(std::span<const uint8_t> data);
  void reset();

 private:
  struct Digest {
    uint64_t a = 0xCBF29CE484222325ull;
    uint64_t b = 0x84222325CBF29CE4ull;
    uint32_t count = 0;
    void add(uint8_t byte);
  };
  static std::array<uint8_t, 32> fieldsOf(const Digest& d);

  bool receiving_ = false;
  Digest digest_;
  int64_t doneAtUs_ = 0;
};

}  // namespace devsim
