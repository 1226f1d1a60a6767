// The controller's flash side as the rest of the simulated controller sees it: the extension-unit
// controls and the registers that reach the SPI flash, the write-protect pin, and the flash
// content as the chip's boot code reads it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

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

  // Fault: flips bits in a range of the flash, chosen by the seed.
  virtual void flipBits(uint32_t offset, uint32_t length, uint32_t seed) = 0;
};

struct FlashConfig {
  int chipCode = 0;   // the controller generation the flash side belongs to
  int flashType = 0;  // built-in flash type code; 0 with customJedecId for a custom part
  std::optional<std::array<uint8_t, 3>> customJedecId;
  uint32_t customSize = 0;
  std::string flashFile;              // the flash content lives in this file (empty: in memory)
  std::vector<uint8_t> initialContent;  // in-memory start content, padded with 0xFF
  uint32_t blockSize = 0;             // length of the block read/write control (0: default)
  uint8_t statusRegister = 0;  // the part's status register at power-up (block protect, SRWD)
};

// The block path's address (control 14) and sector erase (control 13), as the chip's own firmware
// uses them: 0 or a failing status; nullopt when the flash side does not tell the address.
int32_t setBlockAddress(FlashSide& flash, uint32_t address);
std::optional<uint32_t> blockAddress(FlashSide& flash);
int32_t eraseSectorAt(FlashSide& flash, uint32_t address);

// Builds the flash side of a controller over a simulated SPI NOR part. On a bad configuration
// (unknown type, unreadable file) returns nullptr and says why in *error.
std::unique_ptr<FlashSide> makeFlashSide(const FlashConfig& config, std::string* error);

}  // namespace devsim
