// The camera's controller chip as the extension unit reaches it: a 16-bit register file with the
// identification registers of its chip identity, the firmware command registers, the watchdog
// reset, the write-protect pin and marks, the ISP state, and the flash side that serves the SPI
// registers and the flash controls. What a generation has of its own is its personality
// (chip_personality.h), asked first for every control and register.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "devsim/chip_personality.h"
#include "devsim/chip_table.h"
#include "devsim/flash_side.h"
#include "devsim/secure_chip.h"
#include "devsim/store_port.h"

namespace devsim {

struct ControllerConfig {
  const ChipIdentity* identity = nullptr;
  const ChipGeneration* generation = nullptr;
  bool writeProtect = false;  // the board pulls the flash's write-protect pin low
  char wpMark = 0;            // 'F' "FWPO", 'D' "DELL", 'B' both, 0 none (while firmware runs)
  std::vector<std::pair<uint16_t, uint8_t>> registers;  // start values applied after the table's
};

class Controller {
 public:
  // `personality`: the generation's own parts (nullptr: the common chip only).
  Controller(ControllerConfig config, std::unique_ptr<FlashSide> flash,
             std::unique_ptr<ChipPersonality> personality = nullptr);

  // Power-up or reset into the given mode: registers to their start values, the flash side reset.
  void powerUp(RunMode mode);
  RunMode mode() const { return mode_; }

  // Extension-unit controls of the vendor unit.
  bool hasControl(uint8_t selector) const;
  uint16_t controlLength(uint8_t selector) const;
  int32_t getControl(uint8_t selector, std::span<uint8_t> out);
  int32_t setControl(uint8_t selector, std::span<const uint8_t> in);

  // Register access as controls 2 and 3 perform it; nullopt: the chip has no such register.
  std::optional<uint8_t> readRegister(uint16_t address);
  void writeRegister(uint16_t address, uint8_t value);

  // A command that makes the chip leave the bus (taken once).
  Restart takeRestart();

  // The parts of its generation beyond the common ones (download engine, module, read window,
  // extended mode, secure side, stores); the common chip's is empty.
  ChipPersonality& personality() { return *personality_; }
  // Time (clock microseconds) at which the armed watchdog resets the chip.
  std::optional<int64_t> watchdogDueUs() const { return watchdogDueUs_; }

  bool ispEnabled() const { return isp_; }
  FlashSide& flash() { return *flash_; }
  // The hash engine and signature control of chip code 113 (nullptr on other chips).
  SecureEngine* secure() { return personality_->secureEngine(); }
  // The OTP and EEPROM of chip code 114 (nullptr on other chips).
  StorePort* stores() { return personality_->storePort(); }
  // What the boot code reads to find a firmware: the flash, or the store chip code 114 boots.
  std::span<const uint8_t> bootContents() const;
  const ChipIdentity& identity() const { return *config_.identity; }
  const ChipGeneration& generation() const { return *config_.generation; }

  // Fault: the SPI master and the SPI command port report busy whatever they do.
  void setSpiBusy(bool busy) { spiBusy_ = busy; }

 private:
  void command20D8(uint8_t value);
  void command20DA(uint8_t value);
  void watchdogWrite(uint16_t address, uint8_t value);
  bool keepsConnection() const;
  int32_t setFlashControl(uint8_t selector, std::span<const uint8_t> in);
  bool pinLevelHigh() const;
  void drivePin();
  void setMarks();

  ControllerConfig config_;
  std::unique_ptr<FlashSide> flash_;
  std::unique_ptr<ChipPersonality> personality_;
  RegisterFile regs_{};
  RunMode mode_ = RunMode::kBootRom;
  Restart restart_ = Restart::kNone;
  std::optional<int64_t> watchdogDueUs_;
  bool watchdogWaitsForStrobe_ = false;
  bool isp_ = false;
  bool spiBusy_ = false;
  uint16_t address_ = 0;  // control 2
  std::array<uint8_t, 2> control4_{0x01, 0x00};
  std::array<uint8_t, 2> control5_{0x00, 0x00};
};

}  // namespace devsim
