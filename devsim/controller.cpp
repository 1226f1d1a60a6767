/*
 * Models the controller chip behind the vendor extension unit as a flat register array plus a few
 * state fields, and serves controls and register accesses. Every access asks the personality
 * first, then the flash side for the SPI registers and flash controls it owns, and only then the
 * common register file. Control 2 latches an address and control 3 reads or writes the register at
 * it, so register traffic goes through readRegister/writeRegister. Writes to the command registers
 * change the run mode or leave a pending Restart, which the owner collects with takeRestart.
 * powerUp must run before use because it loads the identity registers, and config identity,
 * generation and the flash side must be non-null because they are dereferenced without checks.
 */
#include "devsim/controller.h"

#include "base/bytes.h"
#include "base/clock.h"
#include "devsim/flash_port.h"
#include "devsim/unit_controls.h"
#include "devsim/uvc.h"

namespace devsim {
namespace {

// Register map of the controller (16-bit addresses, 8-bit values).
constexpr uint16_t kRegSystem = 0x2000;          // bit 5: CPU run strobe
constexpr uint16_t kRegWatchdogCount0 = 0x2030;  // 0x2030..0x2032: count in microseconds, LSB first
constexpr uint16_t kRegWatchdogMode = 0x2033;  // bit 1: reset the chip; bit 2: wait for the strobe
constexpr uint16_t kRegWatchdogEnable = 0x2034;  // bit 0: armed
constexpr uint16_t kRegPinEnable = 0x2041;
constexpr uint16_t kRegPinOutput = 0x2043;
constexpr uint16_t kRegPinInput = 0x2045;
constexpr uint16_t kRegProduct = 0x2051;
constexpr uint16_t kRegVariantBits = 0x20A1;
constexpr uint16_t kRegFamilyMark = 0x20A4;
constexpr uint16_t kRegVariantSelect = 0x20A5;
constexpr uint16_t kRegSubClass = 0x20D0;
constexpr uint16_t kRegCommand = 0x20D8;
constexpr uint16_t kRegFirmwareState = 0x20D9;  // bit 7: extended mode (read-only)
constexpr uint8_t kStateExtended = 0x80;
constexpr uint16_t kRegExtCommand = 0x20DA;  // write 0x78; bit 0: extended ISP running
constexpr uint16_t kRegKeepConnection = 0x20DC;
constexpr uint16_t kRegConnectionStage = 0x20DD;  // bits 0-1
constexpr uint16_t kRegClass = 0x20FF;
constexpr uint16_t kRegBoardTest1 = 0x041B;
constexpr uint16_t kRegBoardTest2 = 0x04D2;
constexpr uint16_t kRegLowPower = 0x2501;
constexpr uint16_t kRegMarkFwpo = 0x0700;  // "FWPO"
constexpr uint16_t kRegMarkDell = 0x0708;  // "DELL"

constexpr uint8_t kCmdIsp = 0x5A;
constexpr uint8_t kCmdSoftReset = 0xA5;
constexpr uint8_t kCmdExtendedIsp = 0x78;

// The selectors handled by the switch in setControl. Every other selector that exists goes to the
// flash side without the length check.
bool isOwnControl(uint8_t s) {
  return s == ctl::kRegisterAddress || s == ctl::kRegisterValue || s == ctl::kProbeA ||
         s == ctl::kProbeB || s == ctl::kIspState || s == ctl::kChipInfo;
}

// Writes to these addresses are dropped without error. The pin input is computed on read, so a
// stored value there would never be seen anyway.
bool isReadOnly(uint16_t a) {
  return a == kRegClass || a == kRegFamilyMark || a == kRegVariantBits || a == kRegVariantSelect ||
         a == kRegProduct || a == kRegSubClass || a == kRegPinInput;
}

}  // namespace

Controller::Controller(ControllerConfig config, std::unique_ptr<FlashSide> flash,
                       std::unique_ptr<ChipPersonality> personality)
    : config_(std::move(config)), flash_(std::move(flash)), personality_(std::move(personality)) {
  // Substituting an empty personality keeps personality_ non-null, and every delegating call below
  // relies on that.
  if (!personality_) personality_ = std::make_unique<ChipPersonality>();
}

std::span<const uint8_t> Controller::bootContents() const {
  return personality_->bootContents(flash_->contents());
}

// The order matters. Identity registers are loaded first, then config_.registers overrides them
// (including read-only ones, since regs_ is written directly), then the personality adjusts the
// result. After that the marks overwrite 0x0700 and 0x0708, and the pin is driven last because it
// depends on 0x2041 and 0x2043 as now set.
void Controller::powerUp(RunMode mode) {
  const ChipIdentity& id = *config_.identity;
  regs_.fill(0);
  regs_[kRegClass] = id.classByte;
  regs_[kRegFamilyMark] = id.familyMark;
  regs_[kRegVariantBits] = id.variantBits;
  regs_[kRegVariantSelect] = id.variantSelect;
  regs_[kRegProduct] = id.product;
  regs_[kRegBoardTest1] = id.boardTest1;
  regs_[kRegBoardTest2] = id.boardTest2;
  regs_[kRegSubClass] = id.subClass;
  // The boot ROM leaves 0x2501 at zero; firmware-run modes start with the generation's value.
  if (mode != RunMode::kBootRom) regs_[kRegLowPower] = config_.generation->lowPowerState;
  for (const auto& [address, value] : config_.registers) regs_[address] = value;
  mode_ = mode;
  restart_ = Restart::kNone;
  watchdogDueUs_.reset();
  watchdogWaitsForStrobe_ = false;
  address_ = 0;
  // The boot ROM's ISP engine is always on; the firmware's only when the host enables it.
  isp_ = mode != RunMode::kFirmware;
  personality_->powerUp(mode, regs_);
  setMarks();
  flash_->reset();
  drivePin();
}

void Controller::setMarks() {
  // The boot ROM shows no marks. The mark comes from the config rather than the generation table,
  // and 'B' writes both four-byte texts without a terminator.
  if (mode_ == RunMode::kBootRom) return;
  char mark = config_.wpMark;
  if (mark == 'F' || mark == 'B') {
    const char text[] = "FWPO";
    for (int i = 0; i < 4; ++i) regs_[kRegMarkFwpo + i] = static_cast<uint8_t>(text[i]);
  }
  if (mark == 'D' || mark == 'B') {
    const char text[] = "DELL";
    for (int i = 0; i < 4; ++i) regs_[kRegMarkDell + i] = static_cast<uint8_t>(text[i]);
  }
}

// The level follows the host only when the generation has a pin bit and that bit is enabled in
// 0x2041. Otherwise the board strap decides, so writeProtect true reads as low. For example, with
// wpPinBit 3 (mask 0x08), 0x2041 = 0x08 and 0x2043 = 0x00, the pin is low.
bool Controller::pinLevelHigh() const {
  int bit = config_.generation->wpPinBit;
  if (bit >= 0) {
    uint8_t mask = static_cast<uint8_t>(1u << bit);
    if (regs_[kRegPinEnable] & mask) return (regs_[kRegPinOutput] & mask) != 0;
  }
  return !config_.writeProtect;
}

void Controller::drivePin() {
  // The write-protect input is active low, so it is asserted when the level is low.
  flash_->setWriteProtectPin(!pinLevelHigh());
}

// For example, with 0x20DC = 1 and 0x20DD = 0x07, the stage bits are 3 and the connection is not
// kept. With 0x20DD = 0x02 it is kept.
bool Controller::keepsConnection() const {
  if (config_.generation->keepsConnectionOnIsp) return true;
  // A chip that keeps its connection on request does so unless it is in its earliest stage.
  return config_.generation->keepsConnectionOnRequest && regs_[kRegKeepConnection] == 1 &&
         (regs_[kRegConnectionStage] & 0x03) != 3;
}

Restart Controller::takeRestart() {
  // Both pending restarts are cleared by each call. When both are set, the controller's own is
  // returned.
  Restart own = std::exchange(restart_, Restart::kNone);
  Restart other = personality_->takeRestart();
  return own != Restart::kNone ? own : other;
}

// Every request goes to the personality first; the common chip serves what it leaves.

bool Controller::hasControl(uint8_t selector) const {
  // Personality controls take precedence, so a personality can add selectors the common chip
  // lacks.
  if (personality_->addsControl(selector)) return true;
  switch (selector) {
    case ctl::kRegisterAddress:
    case ctl::kRegisterValue:
    case ctl::kProbeA:
    case ctl::kProbeB:
    case ctl::kIspState: return true;
    // Control 17 exists only for identities with hasChipInfo (code 114 in the table). Elsewhere
    // its length query finds no control.
    case ctl::kChipInfo: return config_.identity->hasChipInfo;
    default: return flash_->ownsControl(selector);
  }
}

uint16_t Controller::controlLength(uint8_t selector) const {
  // A length from the personality wins even for selectors the common chip also serves. A return of
  // 0 means no such control.
  if (auto length = personality_->controlLength(selector)) return *length;
  switch (selector) {
    case ctl::kRegisterAddress:
    case ctl::kProbeA:
    case ctl::kProbeB: return 2;
    case ctl::kRegisterValue:
    case ctl::kIspState: return 1;
    case ctl::kChipInfo: return config_.identity->hasChipInfo ? 4 : 0;
    default: return flash_->ownsControl(selector) ? flash_->controlLength(selector) : 0;
  }
}

int32_t Controller::getControl(uint8_t selector, std::span<uint8_t> out) {
  // Checking existence first means the personality's getControl only sees selectors that exist.
  if (!hasControl(selector)) return kStatusUnsupported;
  // An empty optional means the personality did not handle the request, and the common chip
  // continues.
  if (auto status = personality_->getControl(selector, out)) return *status;
  // A read returns at most the control's length; a shorter read gets the first bytes.
  auto copyOut = [&](std::span<const uint8_t> value) {
    // A read with a one-byte buffer of control 2 holding 0x2051 returns only 0x51, because the
    // address is stored low byte first.
    for (size_t i = 0; i < out.size() && i < value.size(); ++i) out[i] = value[i];
    return kStatusOk;
  };
  switch (selector) {
    case ctl::kRegisterAddress: {
      uint8_t bytes[2];
      base::putLe16(bytes, address_);
      return copyOut(bytes);
    }
    case ctl::kRegisterValue: {
      std::optional<uint8_t> v = readRegister(address_);
      // For example, the family-mark read on an identity without that register has no value and
      // reports unsupported.
      if (!v) return kStatusUnsupported;
      const uint8_t byte = *v;
      return copyOut(std::span<const uint8_t>(&byte, 1));
    }
    case ctl::kProbeA: return copyOut(control4_);
    case ctl::kProbeB: return copyOut(control5_);
    case ctl::kIspState: {
      const uint8_t byte = isp_ ? 1 : 0;
      return copyOut(std::span<const uint8_t>(&byte, 1));
    }
    case ctl::kChipInfo: return copyOut(config_.identity->chipInfo);
    default: return flash_->getControl(selector, out);
  }
}

int32_t Controller::setControl(uint8_t selector, std::span<const uint8_t> in) {
  if (!hasControl(selector)) return kStatusUnsupported;
  // Flash controls skip the exact-length check below and are left to the flash side.
  if (auto status = personality_->setControl(selector, in)) return *status;
  if (!isOwnControl(selector)) return setFlashControl(selector, in);
  if (in.size() != controlLength(selector)) return kStatusBadLength;
  switch (selector) {
    // The length check above guarantees the two bytes le16 reads. The address is stored
    // little-endian.
    case ctl::kRegisterAddress: address_ = *base::ByteView(in).le16(0); return kStatusOk;
    case ctl::kRegisterValue: writeRegister(address_, in[0]); return kStatusOk;
    case ctl::kProbeA: control4_ = {in[0], in[1]}; return kStatusOk;
    case ctl::kProbeB: control5_ = {in[0], in[1]}; return kStatusOk;
    case ctl::kIspState:
      // Writing 1 enables ISP in any mode. Writing 0 is ignored in the boot ROM, whose engine
      // cannot be turned off. Any other value changes nothing but still reports success.
      if (in[0] == 1) {
        isp_ = true;
      } else if (in[0] == 0 && mode_ != RunMode::kBootRom) {
        isp_ = false;
        // Generation 108 sets this trait, so turning ISP off there requests a reboot.
        if (config_.generation->ispOffRestarts) restart_ = Restart::kReboot;
      }
      return kStatusOk;
    default: return kStatusUnsupported;  // control 17 is read-only
  }
}

// A flash control; a block the flash side took is shown to the personality with where it went.
int32_t Controller::setFlashControl(uint8_t selector, std::span<const uint8_t> in) {
  // Only the block control is intercepted; all other flash controls pass straight through.
  if (selector != ctl::kFlashBlock) return flash_->setControl(selector, in);
  // The address is taken before the write, so the personality sees where the block began.
  const std::optional<uint32_t> at = blockAddress(*flash_);
  const int32_t status = flash_->setControl(selector, in);
  // Rejected blocks are not reported, so the personality only sees data the flash side accepted.
  if (status == kStatusOk) personality_->blockWritten(at, in);
  return status;
}

std::optional<uint8_t> Controller::readRegister(uint16_t address) {
  // An unreadable family mark yields no value, which getControl reports as unsupported.
  if (auto value = personality_->readRegister(address)) return value;
  if (address == kRegFamilyMark && !config_.identity->familyMarkReadable) return std::nullopt;
  if (flash_->ownsRegister(address)) {
    uint8_t v = flash_->readRegister(address);
    // The busy fault forces bit 7 of the port control register and bit 0 of the shift status on
    // top of the flash side's value.
    if (spiBusy_ && address == reg::kPortControl) v |= 0x80;
    if (spiBusy_ && address == reg::kSpiShiftStatus) v |= 0x01;
    return v;
  }
  if (address == kRegPinInput) {
    int bit = config_.generation->wpPinBit;
    uint8_t v = 0xFF;
    // For example, with wpPinBit 2 and the level low, the result is 0xFF & ~0x04 = 0xFB. Without a
    // pin bit the read is always 0xFF.
    if (bit >= 0 && !pinLevelHigh()) v = static_cast<uint8_t>(v & ~(1u << bit));
    return v;
  }
  return regs_[address];
}

void Controller::writeRegister(uint16_t address, uint8_t value) {
  // A true return means the personality consumed the write.
  if (personality_->writeRegister(address, value)) return;
  if (flash_->ownsRegister(address)) {
    flash_->writeRegister(address, value);
    return;
  }
  // Flash registers are checked before this, so the read-only list does not cover them.
  if (isReadOnly(address)) return;
  switch (address) {
    case kRegCommand: command20D8(value); return;
    case kRegExtCommand: command20DA(value); return;
    case kRegFirmwareState:  // the mode bit is the firmware's report
      // Bit 7 keeps its stored value while the rest takes the write: stored 0x80 with 0x05 written
      // gives 0x85, and stored 0x00 with 0x85 written gives 0x05.
      regs_[address] =
          static_cast<uint8_t>((value & ~kStateExtended) | (regs_[address] & kStateExtended));
      return;
    case kRegPinEnable:
    case kRegPinOutput:
      regs_[address] = value;
      // The pin is re-driven at once, so the flash side sees the new write-protect level before
      // the next access.
      drivePin();
      return;
    case kRegSystem:
    case kRegWatchdogMode:
    case kRegWatchdogEnable: watchdogWrite(address, value); return;
    default: regs_[address] = value; return;
  }
}

void Controller::command20D8(uint8_t value) {
  const ChipGeneration& gen = *config_.generation;
  switch (value) {
    // The soft reset is honoured in every mode, including the boot ROM.
    case kCmdSoftReset: restart_ = Restart::kReboot; return;
    case kCmdIsp:
      if (mode_ == RunMode::kBootRom) return;  // the boot ROM is in ISP mode already
      // Generations that keep the connection switch to ISP in place. The others leave the bus and
      // come back in the boot ROM.
      if (keepsConnection()) {
        mode_ = RunMode::kIsp;
        isp_ = true;
      } else {
        restart_ = Restart::kIntoRom;
      }
      return;
    case kCmdExtendedIsp:
      // This path never restarts the chip and, unlike the 0x20DA path, sets neither 0x20DA bit 0
      // nor 0x20D9 bit 7.
      if (gen.extendedIspOn20D8 && mode_ != RunMode::kBootRom) {
        mode_ = RunMode::kExtendedIsp;
        isp_ = true;
      }
      return;
    default: return;  // unknown commands are ignored
  }
}

void Controller::command20DA(uint8_t value) {
  if (!config_.generation->extendedIspOn20DA) {
    // On generations without the 0x20DA command the register is plain storage.
    regs_[kRegExtCommand] = value;
    return;
  }
  if (value != kCmdExtendedIsp || mode_ == RunMode::kBootRom) return;
  if (keepsConnection()) {
    mode_ = RunMode::kExtendedIsp;
    isp_ = true;
    // These two bits are how the host sees that the extended ISP is running.
    regs_[kRegExtCommand] |= 0x01;
    regs_[kRegFirmwareState] |= kStateExtended;
  } else {
    restart_ = Restart::kIntoExtendedIsp;
  }
}

// The value is stored first, so the count and mode read below include this very write. Count
// registers go through the default branch, so changing the count after arming does not move the
// due time.
void Controller::watchdogWrite(uint16_t address, uint8_t value) {
  const uint8_t before = regs_[address];
  regs_[address] = value;
  // The count is 24 bits, low byte first. For example, 0x40, 0x42, 0x0F give 0x0F4240 = 1,000,000
  // µs.
  const int64_t countUs = regs_[kRegWatchdogCount0] | regs_[kRegWatchdogCount0 + 1] << 8 |
                          regs_[kRegWatchdogCount0 + 2] << 16;
  const bool resets = (regs_[kRegWatchdogMode] & 0x02) != 0;
  // Every write to the enable register disarms first. The watchdog re-arms only if bit 0 is
  // written and mode bit 1 (reset) is set, and mode bit 2 then defers the start to the strobe.
  if (address == kRegWatchdogEnable) {
    watchdogDueUs_.reset();
    watchdogWaitsForStrobe_ = false;
    if ((value & 0x01) && resets) {
      if (regs_[kRegWatchdogMode] & 0x04) {
        watchdogWaitsForStrobe_ = true;
      } else {
        watchdogDueUs_ = base::clock().nowUs() + countUs;
      }
    }
  } else if (address == kRegSystem) {
    // The falling edge of the run strobe starts a watchdog that waits for it.
    if (watchdogWaitsForStrobe_ && (before & 0x20) && !(value & 0x20)) {
      watchdogWaitsForStrobe_ = false;
      watchdogDueUs_ = base::clock().nowUs() + countUs;
    }
  }
}

}  // namespace devsim
