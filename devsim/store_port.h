// Chip code 114's firmware stores and the port that reaches them. The chip keeps its firmware in
// the SPI flash, in its OTP or in a serial EEPROM; its download mode register (0x13) reports the
// store it was strapped for, with a busy flag (bit 4) that hosts set while they work. Register
// 0x12 switches the transfer controls from the flash to the OTP (0x99) or the EEPROM (0x88):
//
//   SET/GET 22 (64 bytes)  OTP block at word 0x16:0x17, or EEPROM page at the running address
//   GET 15 (1024 bytes)    OTP run at word 0x16:0x17, or EEPROM run at byte 0x16:0x17
//   SET 17 (4 bytes)       OTP word at 0x14:0x15
//
// In EEPROM mode 0x14:0x15 hold the 16-bit sum of every byte the EEPROM acknowledged. 0x01AF and
// 0x01B0 are the CPU's running counters.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "devsim/eeprom_store.h"
#include "devsim/otp_store.h"

namespace devsim {

enum class FirmwareStore : uint8_t { kFlash = 1, kOtp = 2, kEeprom = 3 };

struct StoreConfig {
  FirmwareStore store = FirmwareStore::kFlash;  // the strap: download mode at power-up
  std::string otpFile;                          // the OTP cells live in this file (else memory)
  std::vector<uint8_t> otpContent;              // in-memory start content (0xFF beyond)
  std::string eepromFile;
  std::vector<uint8_t> eepromContent;
  uint32_t eepromSize = eeprom::kDefaultSize;
  bool eepromPresent = true;
  EepromSpeed eepromSpeed = EepromSpeed::kFast;
  // Faults.
  bool busyFlagStuck = false;  // another host holds the busy flag: bit 4 of 0x13 reads 1
  std::optional<std::pair<uint32_t, uint32_t>> otpWeakWords;  // first word, count
  uint32_t eepromBusyPages = 0;
};

class StorePort {
 public:
  // nullptr with the reason in *error when a store file cannot be used.
  static std::unique_ptr<StorePort> make(const StoreConfig& config, std::string* error);

  void powerUp();

  bool ownsRegister(uint16_t address) const;
  uint8_t readRegister(uint16_t address);
  void writeRegister(uint16_t address, uint8_t value);

  // Whether a transfer on the control goes to the OTP or EEPROM now.
  bool routes(uint8_t selector, bool set) const;
  uint16_t controlLength(uint8_t selector) const;
  int32_t getControl(uint8_t selector, std::span<uint8_t> out);
  int32_t setControl(uint8_t selector, std::span<const uint8_t> in);

  // What the boot code reads for a firmware: the flash, the latest OTP image or the EEPROM.
  std::span<const uint8_t> bootImage(std::span<const uint8_t> flash) const;

  OtpStore& otp() { return otp_; }
  EepromStore& eeprom() { return eeprom_; }
  const StoreConfig& config() const { return config_; }

 private:
  StorePort(StoreConfig config, std::unique_ptr<FlashStorage> otp,
            std::unique_ptr<FlashStorage> eeprom);
  enum class Port { kFlash, kOtp, kEeprom };
  Port port() const;
  uint16_t pair(uint16_t high) const;

  StoreConfig config_;
  OtpStore otp_;
  EepromStore eeprom_;
  uint8_t regs_[6] = {};  // 0x12 to 0x17
  uint32_t eepromAddress_ = 0;
  uint8_t counterAf_ = 0;
  uint8_t counterB0_ = 0;
};

}  // namespace devsim
