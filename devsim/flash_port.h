// The controller's two register-level ways to the SPI flash:
// - the SPI master (registers 0x2020 to 0x2025): the host takes the bus, drives chip select and
//   shifts one byte per register access;
// - the SPI command port of the newer chips (registers 0x2C24 to 0x2C2C): the host queues a
//   whole command, starts it, and optionally lets the port poll the flash status until the
//   part is ready; the port reports busy in bit 7 of its control register meanwhile.
#pragma once

#include <cstdint>
#include <vector>

#include "devsim/spi_nor.h"

namespace devsim {

namespace reg {
constexpr uint16_t kSpiAccess = 0x2020;
constexpr uint16_t kSpiShiftStatus = 0x2021;
constexpr uint16_t kSpiSend = 0x2022;
constexpr uint16_t kSpiClockIn = 0x2023;
constexpr uint16_t kSpiReceived = 0x2024;
constexpr uint16_t kSpiChipSelect = 0x2025;

constexpr uint16_t kPortData = 0x2C24;
constexpr uint16_t kPortControl = 0x2C25;
constexpr uint16_t kPortCountLow = 0x2C26;
constexpr uint16_t kPortCountHigh = 0x2C27;
constexpr uint16_t kPortPoll = 0x2C2A;
constexpr uint16_t kPortPollMask = 0x2C2B;
constexpr uint16_t kPortPollValue = 0x2C2C;
}  // namespace reg

// Device time one byte takes through the SPI master: the register access that moves it.
constexpr int64_t kSpiMasterByteUs = 10;

class SpiMaster {
 public:
  // `selectLevel` is the chip-select value that selects the flash; any other value releases it.
  SpiMaster(SpiNor& flash, uint8_t selectLevel)
      : flash_(flash),
        selectLevel_(selectLevel),
        chipSelect_(static_cast<uint8_t>(2 - selectLevel)) {}

  static bool owns(uint16_t address) {
    return address >= reg::kSpiAccess && address <= reg::kSpiChipSelect;
  }
  uint8_t read(uint16_t address);
  void write(uint16_t address, uint8_t value);
  void reset();

 private:
  void shift(uint8_t out);

  SpiNor& flash_;
  uint8_t selectLevel_;
  uint8_t access_ = 0;
  uint8_t chipSelect_;
  uint8_t received_ = 0xFF;
  bool shifting_ = false;
  bool selected_ = false;
};

class SpiCommandPort {
 public:
  explicit SpiCommandPort(SpiNor& flash) : flash_(flash) {}

  static bool owns(uint16_t address) {
    return address >= reg::kPortData && address <= reg::kPortPollValue;
  }
  uint8_t read(uint16_t address);
  void write(uint16_t address, uint8_t value);
  void reset();
  bool busy();

 private:
  void start();
  bool pollDone();

  static constexpr size_t kQueueLimit = 4096 + 16;
  SpiNor& flash_;
  std::vector<uint8_t> queue_;
  std::vector<uint8_t> received_;
  size_t readIndex_ = 0;
  uint8_t countLow_ = 0;
  uint8_t countHigh_ = 0;
  uint8_t poll_ = 0;
  uint8_t pollMask_ = 0;
  uint8_t pollValue_ = 0;
  uint8_t pollOpcode_ = 0;
  bool polling_ = false;
  int64_t busyUntilUs_ = 0;
};

}  // namespace devsim
