/*
 * Routes chip code 114's transfer controls to an OTP or EEPROM store instead of the flash. make
 * checks the config and builds both backing storages, each file-mapped or in memory; the
 * constructor then applies the configured faults and powers up. Register accesses are tried
 * against the two counters first, then the OTP and EEPROM stores' own registers, then regs_.
 * Register 0x12, read on every call, decides whether getControl and setControl reach the OTP or
 * the EEPROM. bootImage chooses the firmware source from the strap alone.
 */
#include "devsim/store_port.h"

#include "devsim/unit_controls.h"
#include "devsim/uvc.h"

namespace devsim {
namespace {

// regs_ is indexed by address minus kRegPort, so these six registers must stay consecutive from
// 0x12.
constexpr uint16_t kRegPort = 0x12;
constexpr uint16_t kRegMode = 0x13;
constexpr uint16_t kRegWordHigh = 0x14;  // OTP word address; EEPROM sum
constexpr uint16_t kRegWordLow = 0x15;
constexpr uint16_t kRegAddressHigh = 0x16;
constexpr uint16_t kRegAddressLow = 0x17;
constexpr uint16_t kRegCounterAf = 0x01AF;
constexpr uint16_t kRegCounterB0 = 0x01B0;
constexpr uint8_t kPortOtp = 0x99;
constexpr uint8_t kPortEeprom = 0x88;
constexpr uint8_t kBusyFlag = 0x10;

// The lengths of the three routed controls; a transfer of any other length answers
// kStatusBadLength.
constexpr uint16_t kRunBytes = 1024;
constexpr uint16_t kPacketBytes = 64;
constexpr uint16_t kWordBytes = 4;

// An empty file name means an in-memory store filled from content; a failure reason is prefixed
// with what, as in "EEPROM: <why>".
std::unique_ptr<FlashStorage> storage(const std::string& file, uint32_t size,
                                      const std::vector<uint8_t>& content, const char* what,
                                      std::string* error) {
  std::string why;
  auto s = file.empty() ? makeMemoryFlash(size, content, &why) : mapFlashFile(file, size, &why);
  if (!s && error) *error = std::string(what) + ": " + why;
  return s;
}

}  // namespace

std::unique_ptr<StorePort> StorePort::make(const StoreConfig& config, std::string* error) {
  // A file-backed store is mapped without content, so a config that gives both is refused.
  if (!config.otpFile.empty() && !config.otpContent.empty()) {
    if (error) *error = "both an OTP file and OTP content were given";
    return nullptr;
  }
  if (!config.eepromFile.empty() && !config.eepromContent.empty()) {
    if (error) *error = "both an EEPROM file and EEPROM content were given";
    return nullptr;
  }
  // Checked here as well because a StoreConfig need not come from the bench keys.
  if (config.eepromSize == 0 || config.eepromSize % eeprom::kPageBytes != 0 ||
      config.eepromSize > 0x100000) {
    if (error) *error = "the EEPROM size is a multiple of 64 bytes up to 1 MiB";
    return nullptr;
  }
  // On failure storage() has already filled *error.
  auto otp = storage(config.otpFile, otp::kBytes, config.otpContent, "OTP", error);
  if (!otp) return nullptr;
  auto eep = storage(config.eepromFile, config.eepromSize, config.eepromContent, "EEPROM", error);
  if (!eep) return nullptr;
  return std::unique_ptr<StorePort>(new StorePort(config, std::move(otp), std::move(eep)));
}

StorePort::StorePort(StoreConfig config, std::unique_ptr<FlashStorage> otp,
                     std::unique_ptr<FlashStorage> eeprom)
    : config_(std::move(config)),
      otp_(std::move(otp)),
      eeprom_(std::move(eeprom), config_.eepromPresent, config_.eepromSpeed) {
  // Faults are applied once, here; powerUp does not apply them again.
  if (config_.otpWeakWords)
    otp_.setWeakWords(config_.otpWeakWords->first, config_.otpWeakWords->second);
  eeprom_.setBusyPages(config_.eepromBusyPages);
  powerUp();
}

void StorePort::powerUp() {
  for (uint8_t& r : regs_) r = 0;
  // The mode register starts at the strap value, while port 0x12 starts at 0, which port() treats
  // as the flash.
  regs_[kRegMode - kRegPort] = static_cast<uint8_t>(config_.store);
  eepromAddress_ = 0;
  otp_.powerUp();
  eeprom_.powerUp();
}

bool StorePort::ownsRegister(uint16_t a) const {
  return (a >= kRegPort && a <= kRegAddressLow) || a == kRegCounterAf || a == kRegCounterB0 ||
         OtpStore::ownsRegister(a) || EepromStore::ownsRegister(a);
}

uint8_t StorePort::readRegister(uint16_t a) {
  // Each read advances a counter, 0x01AF by 1 and 0x01B0 by 3, wrapping at 256; writes to either
  // are dropped.
  if (a == kRegCounterAf) return ++counterAf_;
  if (a == kRegCounterB0) return counterB0_ += 3;
  if (OtpStore::ownsRegister(a)) return otp_.readRegister(a);
  if (EepromStore::ownsRegister(a)) return eeprom_.readRegister(a);
  uint8_t v = regs_[a - kRegPort];
  // The stuck flag is ORed in only when read, so the stored byte keeps whatever the host wrote.
  if (a == kRegMode && config_.busyFlagStuck) v |= kBusyFlag;
  return v;
}

void StorePort::writeRegister(uint16_t a, uint8_t value) {
  if (a == kRegCounterAf || a == kRegCounterB0) return;
  if (OtpStore::ownsRegister(a)) return otp_.writeRegister(a, value);
  if (EepromStore::ownsRegister(a)) return eeprom_.writeRegister(a, value);
  regs_[a - kRegPort] = value;
  // The address follows each half as it is written; after 0x16=0x01 and then 0x17=0x40 it is
  // 0x0140.
  if (a == kRegAddressHigh || a == kRegAddressLow) eepromAddress_ = pair(kRegAddressHigh);
}

uint16_t StorePort::pair(uint16_t high) const {
  return static_cast<uint16_t>(regs_[high - kRegPort] << 8 | regs_[high + 1 - kRegPort]);
}

StorePort::Port StorePort::port() const {
  // Any value other than 0x99 or 0x88 leaves the controls on the flash.
  switch (regs_[0]) {
    case kPortOtp: return Port::kOtp;
    case kPortEeprom: return Port::kEeprom;
    default: return Port::kFlash;
  }
}

// Packets are routed both ways, the 1024-byte block only as a GET, and chip info only as a SET on
// the OTP port; everything else stays with the flash side.
bool StorePort::routes(uint8_t selector, bool set) const {
  if (port() == Port::kFlash) return false;
  switch (selector) {
    case ctl::kFlashPacket: return true;
    case ctl::kFlashBlock: return !set;
    case ctl::kChipInfo: return set && port() == Port::kOtp;
    default: return false;
  }
}

uint16_t StorePort::controlLength(uint8_t selector) const {
  switch (selector) {
    case ctl::kFlashPacket: return kPacketBytes;
    case ctl::kFlashBlock: return kRunBytes;
    case ctl::kChipInfo: return kWordBytes;
    default: return 0;
  }
}

int32_t StorePort::getControl(uint8_t selector, std::span<uint8_t> out) {
  if (out.size() != controlLength(selector)) return kStatusBadLength;
  // Both stores read at 0x16:0x17; for the EEPROM this is the register pair, not the running
  // address that setControl advances.
  const uint16_t address = pair(kRegAddressHigh);
  if (port() == Port::kOtp) {
    otp_.read(address, out);
  } else {
    eeprom_.read(address, out);
  }
  return kStatusOk;
}

int32_t StorePort::setControl(uint8_t selector, std::span<const uint8_t> in) {
  if (in.size() != controlLength(selector)) return kStatusBadLength;
  if (port() == Port::kOtp) {
    // A chip-info SET programs the OTP word at 0x14:0x15; a packet programs the block at word
    // 0x16:0x17.
    otp_.program(selector == ctl::kChipInfo ? pair(kRegWordHigh) : pair(kRegAddressHigh), in);
    return kStatusOk;
  }
  // The EEPROM takes only 64-byte packet writes.
  if (selector != ctl::kFlashPacket) return kStatusUnsupported;
  // Only a page writePage acknowledged adds to the 16-bit sum, which wraps; 64 bytes of 0x01 add
  // 0x40.
  if (eeprom_.writePage(eepromAddress_, in)) {
    uint16_t sum = pair(kRegWordHigh);
    for (uint8_t b : in) sum = static_cast<uint16_t>(sum + b);
    regs_[kRegWordHigh - kRegPort] = static_cast<uint8_t>(sum >> 8);
    regs_[kRegWordLow - kRegPort] = static_cast<uint8_t>(sum);
  }
  // The address moves on by 64 even for a refused page, so that page is skipped rather than
  // retried.
  eepromAddress_ += kPacketBytes;
  return kStatusOk;
}

std::span<const uint8_t> StorePort::bootImage(std::span<const uint8_t> flash) const {
  switch (config_.store) {
    case FirmwareStore::kFlash: return flash;
    case FirmwareStore::kOtp: {
      // The reported extent is in words and is turned into bytes; with no extent the image is
      // empty.
      auto extent = otp_.bootImage();
      if (!extent) return {};
      return otp_.cells().subspan(extent->startWord * otp::kWordBytes,
                                  (extent->endWord - extent->startWord) * otp::kWordBytes);
    }
    case FirmwareStore::kEeprom: return eeprom_.cells();
  }
  // Reached only for a store value outside the enum.
  return flash;
}

}  // namespace devsim
