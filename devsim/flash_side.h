// The controller's flash side as the rest of the simulated controller sees it: the extension-unit
// controls and the registers that reach the SPI flash, the write-protect pin, and the flash
// content as the chip's boot code reads it.
#pragma once

#include <cstdint>
#include <span>

namespace devsim {

class FlashSide {
 public:
  virtual ~FlashSide() = default;

  // Extension-unit controls served by the flash side (block path, packets, dump, 32-bit reads).
  virtual bool ownsControl(uint8_t selector) const = 0;
  virtual uint16_t controlLength(uint8_t selector) const = 0;
  // Both return 0 on success or a failing status in the HRESULT convention.
  virtual int32_t getControl(uint8_t selector, std::span<uint8_t> out) = 0;
  virtual int32_t setControl(uint8_t selector, std::span<const uint8_t> in) = 0;

  // Registers served by the flash side (SPI master, SPI command port).
  virtual bool ownsRegister(uint16_t address) const = 0;
  virtual uint8_t readRegister(uint16_t address) = 0;
  virtual void writeRegister(uint16_t address, uint8_t value) = 0;

  // The write-protect pin of the flash part, driven by the controller's pin registers.
  virtual void setWriteProtectPin(bool asserted) = 0;

  // The flash content (what the boot code reads at power-up and reset).
  virtual std::span<const uint8_t> contents() const = 0;
  // Power-up or chip reset: a half-done SPI transaction is dropped, transfer state cleared.
  virtual void reset() = 0;
};

}  // namespace devsim
