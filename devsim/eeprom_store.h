// Chip code 114's serial EEPROM (a 24-series part at bus address 0xA0) behind the chip's EEPROM
// interface registers. The interface writes 64-byte pages and reads 1024-byte runs; every page
// write takes the part's write cycle, every read the time of its bytes on the bus. The clock
// setting (0x260C) decides whether a slow part reads back correctly.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "devsim/flash_storage.h"

namespace devsim {

namespace eeprom {
inline constexpr uint32_t kDefaultSize = 0x10000;  // 64 KiB
inline constexpr uint8_t kBusAddress = 0xA0;
inline constexpr uint32_t kPageBytes = 64;
inline constexpr int64_t kWriteCycleUs = 5000;  // one page
inline constexpr int64_t kByteUs = 25;          // one byte on the bus at 400 kHz
}  // namespace eeprom

// Which clock settings of 0x260C a part follows: a slow part misreads at the fast setting 0x0C,
// a very slow one already at 0x0F.
enum class EepromSpeed { kVerySlow, kSlow, kFast };

class EepromStore {
 public:
  EepromStore(std::unique_ptr<FlashStorage> cells, bool present, EepromSpeed speed);

  // The interface registers: bus address (0x2600), mode (0x2601: 0x04 write, 0x06 read),
  // 0x2603, 0x2604, 0x2608, 0x2609, clock (0x260C), 0x2651, 0x2652, 0x2660 and the interface
  // reset 0x03BC. Values are kept as written.
  static bool ownsRegister(uint16_t address);
  uint8_t readRegister(uint16_t address) const;
  void writeRegister(uint16_t address, uint8_t value);
  void powerUp();

  // A page write at `address`: true when the part acknowledged (and took) the data.
  bool writePage(uint32_t address, std::span<const uint8_t> data);
  // A read run at `address`; false when nothing answered (the bytes then read 0xFF).
  bool read(uint32_t address, std::span<uint8_t> out) const;

  std::span<const uint8_t> cells() const { return cells_->bytes(); }

  // Fault: the part stays in its write cycle and leaves the next `pages` page writes
  // unacknowledged (UINT32_MAX: always).
  void setBusyPages(uint32_t pages) { busyPages_ = pages; }

 private:
  bool addressed() const;

  std::unique_ptr<FlashStorage> cells_;
  bool present_;
  EepromSpeed speed_;
  uint8_t regs_[0x70] = {};  // 0x2600 to 0x266F
  uint32_t busyPages_ = 0;
};

}  // namespace devsim
