/*
 * Simulates the serial EEPROM behind the interface register window 0x2600–0x266F plus the reset
 * register 0x03BC. Register writes are only stored. writePage and read then check the stored bus
 * address, mode and clock values to decide whether the part answers and how it reads, so the host
 * has to set those registers before each transfer, and powerUp clears them all. Both transfers
 * advance the shared base clock by the bus time of their bytes, and a page write that is taken
 * also by the part's write cycle.
 */
#include "devsim/eeprom_store.h"

#include <algorithm>
#include <cstdint>

#include "base/clock.h"

namespace devsim {
namespace {

constexpr uint16_t kRegFirst = 0x2600;
constexpr uint16_t kRegLast = 0x266F;
constexpr uint16_t kRegBusAddress = 0x2600;
constexpr uint16_t kRegMode = 0x2601;
constexpr uint16_t kRegClock = 0x260C;
constexpr uint16_t kRegInterfaceReset = 0x03BC;
constexpr uint8_t kModeWrite = 0x04;
constexpr uint8_t kModeRead = 0x06;
constexpr uint8_t kClockFast = 0x0C;
constexpr uint8_t kClockNormal = 0x0F;

}  // namespace

EepromStore::EepromStore(std::unique_ptr<FlashStorage> cells, bool present, EepromSpeed speed)
    : cells_(std::move(cells)), present_(present), speed_(speed) {}

bool EepromStore::ownsRegister(uint16_t address) {
  return (address >= kRegFirst && address <= kRegLast) || address == kRegInterfaceReset;
}

uint8_t EepromStore::readRegister(uint16_t address) const {
  if (address == kRegInterfaceReset) return 0;
  // Callers pass only addresses accepted by ownsRegister; the offset from 0x2600 indexes regs_
  // directly.
  return regs_[address - kRegFirst];
}

void EepromStore::writeRegister(uint16_t address, uint8_t value) {
  if (address == kRegInterfaceReset) return;  // restarts the bus engine: nothing is pending here
  regs_[address - kRegFirst] = value;
}

void EepromStore::powerUp() {
  std::fill(std::begin(regs_), std::end(regs_), 0);
}

bool EepromStore::addressed() const {
  return present_ && regs_[kRegBusAddress - kRegFirst] == eeprom::kBusAddress;
}

bool EepromStore::writePage(uint32_t address, std::span<const uint8_t> data) {
  if (!addressed() || regs_[kRegMode - kRegFirst] != kModeWrite) return false;
  // Three bytes are charged on top of the data, so a 64-byte page costs 67 × 25 = 1675 µs, and
  // this time passes even when a busy part then leaves the page unacknowledged.
  base::clock().passUs(eeprom::kByteUs * static_cast<int64_t>(data.size() + 3));
  if (busyPages_ > 0) {
    // UINT32_MAX never counts down, so the part stays busy for good; any other count refuses that
    // many writes, after which writes are taken again.
    if (busyPages_ != UINT32_MAX) --busyPages_;
    return false;
  }
  std::span<uint8_t> cells = cells_->bytes();
  // Addresses wrap modulo the cell count, so a write past the end continues at cell 0.
  for (size_t i = 0; i < data.size(); ++i) cells[(address + i) % cells.size()] = data[i];
  base::clock().passUs(eeprom::kWriteCycleUs);
  return true;
}

bool EepromStore::read(uint32_t address, std::span<uint8_t> out) const {
  // Filling first means a read that nobody answers returns all 0xFF.
  std::fill(out.begin(), out.end(), 0xFF);
  if (!addressed() || regs_[kRegMode - kRegFirst] != kModeRead) return false;
  base::clock().passUs(eeprom::kByteUs * static_cast<int64_t>(out.size() + 3));
  std::span<const uint8_t> cells = cells_->bytes();
  const uint8_t clock = regs_[kRegClock - kRegFirst];
  // The fast setting 0x0C misreads on kSlow and kVerySlow parts, 0x0F only on kVerySlow; any other
  // clock value reads correctly.
  const bool misread = (clock == kClockFast && speed_ != EepromSpeed::kFast) ||
                       (clock == kClockNormal && speed_ == EepromSpeed::kVerySlow);
  for (size_t i = 0; i < out.size(); ++i) {
    out[i] = cells[(address + i) % cells.size()];
    if (misread) out[i] ^= 0x10;  // too fast for the part: a bit is sampled early
  }
  return true;
}

}  // namespace devsim
