#include "devsim/controller.h"

#include "base/clock.h"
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
constexpr uint16_t kRegSpiMasterStatus = 0x2021;
constexpr uint16_t kRegSpiPortControl = 0x2C25;

constexpr uint8_t kCmdIsp = 0x5A;
constexpr uint8_t kCmdSoftReset = 0xA5;
constexpr uint8_t kCmdExtendedIsp = 0x78;

// Controls of the vendor unit served by the controller itself.
constexpr uint8_t kCtlAddress = 2;
constexpr uint8_t kCtlValue = 3;
constexpr uint8_t kCtlProbe4 = 4;
constexpr uint8_t kCtlProbe5 = 5;
constexpr uint8_t kCtlIsp = 9;
constexpr uint8_t kCtlChipInfo = 17;
constexpr uint8_t kCtlFlashAddress = 14;
constexpr uint8_t kCtlFlashBlock = 15;

bool isOwnControl(uint8_t s) {
  return s == kCtlAddress || s == kCtlValue || s == kCtlProbe4 || s == kCtlProbe5 || s == kCtlIsp ||
         s == kCtlChipInfo;
}

bool isReadOnly(uint16_t a) {
  return a == kRegClass || a == kRegFamilyMark || a == kRegVariantBits || a == kRegVariantSelect ||
         a == kRegProduct || a == kRegSubClass || a == kRegPinInput;
}

}  // namespace

Controller::Controller(ControllerConfig config, std::unique_ptr<FlashSide> flash,
                       std::unique_ptr<StorePort> stores)
    : config_(std::move(config)), flash_(std::move(flash)), stores_(std::move(stores)) {
  if (config_.generation && config_.generation->code == 113) secure_.emplace(config_.secure);
}

std::span<const uint8_t> Controller::bootContents() const {
  if (stores_) return stores_->bootImage(flash_->contents());
  // A chip strapped for the extended mode boots only through a device prefix.
  if (config_.extendedStrap && !ExtendedMode::prefixPresent(flash_->contents())) return {};
  return flash_->contents();
}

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
  if (mode != RunMode::kBootRom) regs_[kRegLowPower] = config_.generation->lowPowerState;
  for (const auto& [address, value] : config_.registers) regs_[address] = value;
  mode_ = mode;
  restart_ = Restart::kNone;
  watchdogDueUs_.reset();
  watchdogWaitsForStrobe_ = false;
  address_ = 0;
  // The boot ROM's ISP engine is always on; the firmware's only when the host enables it.
  isp_ = mode != RunMode::kFirmware;
  // The extended mode: the ISP engine of that mode, a firmware that runs from a slot of the
  // device prefix, or a boot ROM strapped for the extended ISP.
  const bool extendedChip = config_.generation->extendedIspOn20DA;
  if (mode == RunMode::kExtendedIsp ||
      (extendedChip && mode == RunMode::kBootRom && config_.extendedStrap)) {
    regs_[kRegExtCommand] |= 0x01;
    regs_[kRegFirmwareState] |= kStateExtended;
  }
  if (extendedChip && mode == RunMode::kFirmware && ExtendedMode::prefixPresent(flash_->contents()))
    regs_[kRegFirmwareState] |= kStateExtended;
  extended_.reset();
  if (stores_) stores_->powerUp();
  setMarks();
  if (secure_) secure_->reset();
  flash_->reset();
  drivePin();
}

void Controller::setMarks() {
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

bool Controller::pinLevelHigh() const {
  int bit = config_.generation->wpPinBit;
  if (bit >= 0) {
    uint8_t mask = static_cast<uint8_t>(1u << bit);
    if (regs_[kRegPinEnable] & mask) return (regs_[kRegPinOutput] & mask) != 0;
  }
  return !config_.writeProtect;
}

void Controller::drivePin() {
  flash_->setWriteProtectPin(!pinLevelHigh());
}

bool Controller::keepsConnection() const {
  if (config_.generation->keepsConnectionOnIsp) return true;
  // A chip that keeps its connection on request does so unless it is in its earliest stage.
  return config_.generation->code == 110 && regs_[kRegKeepConnection] == 1 &&
         (regs_[kRegConnectionStage] & 0x03) != 3;
}

Restart Controller::takeRestart() {
  Restart own = std::exchange(restart_, Restart::kNone);
  Restart other = extension_ ? extension_->takeRestart() : Restart::kNone;
  return own != Restart::kNone ? own : other;
}

bool Controller::hasControl(uint8_t selector) const {
  if (extension_ && extension_->ownsControl(selector)) return true;
  switch (selector) {
    case kCtlAddress:
    case kCtlValue:
    case kCtlProbe4:
    case kCtlProbe5:
    case kCtlIsp: return true;
    case kCtlChipInfo: return config_.identity->hasChipInfo;
    case SecureEngine::kSignatureControl: return secure_.has_value();
    default: return flash_->ownsControl(selector);
  }
}

bool Controller::storeRoutes(uint8_t selector, bool set) const {
  return stores_ && stores_->routes(selector, set);
}

uint16_t Controller::controlLength(uint8_t selector) const {
  if (extension_ && extension_->ownsControl(selector)) return extension_->controlLength(selector);
  if (storeRoutes(selector, false)) return stores_->controlLength(selector);
  switch (selector) {
    case kCtlAddress:
    case kCtlProbe4:
    case kCtlProbe5: return 2;
    case kCtlValue:
    case kCtlIsp: return 1;
    case kCtlChipInfo: return config_.identity->hasChipInfo ? 4 : 0;
    case SecureEngine::kSignatureControl: return secure_ ? SecureEngine::kSignatureLength : 0;
    default: return flash_->ownsControl(selector) ? flash_->controlLength(selector) : 0;
  }
}

int32_t Controller::getControl(uint8_t selector, std::span<uint8_t> out) {
  if (!hasControl(selector)) return kStatusUnsupported;
  if (extension_) {
    if (auto status = extension_->getControl(selector, out)) return *status;
  }
  if (storeRoutes(selector, false)) return stores_->getControl(selector, out);
  // A read returns at most the control's length; a shorter read gets the first bytes.
  auto copyOut = [&](std::span<const uint8_t> value) {
    for (size_t i = 0; i < out.size() && i < value.size(); ++i) out[i] = value[i];
    return kStatusOk;
  };
  switch (selector) {
    case kCtlAddress: {
      const uint8_t bytes[2] = {static_cast<uint8_t>(address_),
                                static_cast<uint8_t>(address_ >> 8)};
      return copyOut(bytes);
    }
    case kCtlValue: {
      std::optional<uint8_t> v = readRegister(address_);
      if (!v) return kStatusUnsupported;
      const uint8_t byte = *v;
      return copyOut(std::span<const uint8_t>(&byte, 1));
    }
    case kCtlProbe4: return copyOut(control4_);
    case kCtlProbe5: return copyOut(control5_);
    case kCtlIsp: {
      const uint8_t byte = isp_ ? 1 : 0;
      return copyOut(std::span<const uint8_t>(&byte, 1));
    }
    case kCtlChipInfo: return copyOut(config_.identity->chipInfo);
    case SecureEngine::kSignatureControl: return secure_->getSignature(out);
    default: return flash_->getControl(selector, out);
  }
}

int32_t Controller::setControl(uint8_t selector, std::span<const uint8_t> in) {
  if (!hasControl(selector)) return kStatusUnsupported;
  if (storeRoutes(selector, true)) return stores_->setControl(selector, in);
  if (extension_) {
    if (auto status = extension_->setControl(selector, in)) return *status;
  }
  if (secure_ && (selector == SecureEngine::kSignatureControl || selector == kCtlFlashBlock)) {
    return setSecureControl(selector, in);
  }
  if (!isOwnControl(selector)) {
    int32_t s = flash_->setControl(selector, in);
    if (selector == kCtlFlashBlock && s == kStatusOk) extended_.blockWritten(in);
    return s;
  }
  if (in.size() != controlLength(selector)) return kStatusBadLength;
  switch (selector) {
    case kCtlAddress: address_ = static_cast<uint16_t>(in[0] | in[1] << 8); return kStatusOk;
    case kCtlValue: writeRegister(address_, in[0]); return kStatusOk;
    case kCtlProbe4: control4_ = {in[0], in[1]}; return kStatusOk;
    case kCtlProbe5: control5_ = {in[0], in[1]}; return kStatusOk;
    case kCtlIsp:
      if (in[0] == 1) {
        isp_ = true;
      } else if (in[0] == 0 && mode_ != RunMode::kBootRom) {
        isp_ = false;
        if (config_.generation->ispOffRestarts) restart_ = Restart::kReboot;
      }
      return kStatusOk;
    default: return kStatusUnsupported;  // control 17 is read-only
  }
}

// The signature control, and block writes that the hash engine sees while a session is open.
int32_t Controller::setSecureControl(uint8_t selector, std::span<const uint8_t> in) {
  if (selector == SecureEngine::kSignatureControl) return secure_->setSignature(in);
  uint8_t at[4] = {};
  const bool located = flash_->getControl(kCtlFlashAddress, at) == kStatusOk;
  int32_t status = flash_->setControl(selector, in);
  if (status == kStatusOk && located) {
    secure_->observeBlock(static_cast<uint32_t>(at[0] | at[1] << 8 | at[2] << 16 | at[3] << 24),
                          in);
  }
  return status;
}

std::optional<uint8_t> Controller::readRegister(uint16_t address) {
  if (extension_) {
    if (auto value = extension_->readRegister(address)) return value;
  }
  if (address == kRegFamilyMark && !config_.identity->familyMarkReadable) return std::nullopt;
  if (stores_ && stores_->ownsRegister(address)) return stores_->readRegister(address);
  if (config_.generation->extendedIspOn20DA && extended_.ownsRegister(address))
    return extended_.readRegister();
  if (flash_->ownsRegister(address)) {
    uint8_t v = flash_->readRegister(address);
    if (spiBusy_ && address == kRegSpiPortControl) v |= 0x80;
    if (spiBusy_ && address == kRegSpiMasterStatus) v |= 0x01;
    return v;
  }
  if (secure_ && address == SecureEngine::kRegister) return secure_->readRegister();
  if (address == kRegPinInput) {
    int bit = config_.generation->wpPinBit;
    uint8_t v = 0xFF;
    if (bit >= 0 && !pinLevelHigh()) v = static_cast<uint8_t>(v & ~(1u << bit));
    return v;
  }
  return regs_[address];
}

void Controller::writeRegister(uint16_t address, uint8_t value) {
  if (extension_ && extension_->writeRegister(address, value)) return;
  if (flash_->ownsRegister(address)) {
    flash_->writeRegister(address, value);
    return;
  }
  if (stores_ && stores_->ownsRegister(address)) return stores_->writeRegister(address, value);
  if (config_.generation->extendedIspOn20DA && extended_.ownsRegister(address))
    return extended_.writeRegister(value, *flash_);
  if (isReadOnly(address)) return;
  if (secure_ && address == SecureEngine::kRegister) {
    secure_->writeRegister(value, *flash_);
    return;
  }
  switch (address) {
    case kRegCommand: command20D8(value); return;
    case kRegExtCommand: command20DA(value); return;
    case kRegFirmwareState:  // the mode bit is the firmware's report
      regs_[address] =
          static_cast<uint8_t>((value & ~kStateExtended) | (regs_[address] & kStateExtended));
      return;
    case kRegPinEnable:
    case kRegPinOutput:
      regs_[address] = value;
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
    case kCmdSoftReset: restart_ = Restart::kReboot; return;
    case kCmdIsp:
      if (mode_ == RunMode::kBootRom) return;  // the boot ROM is in ISP mode already
      if (keepsConnection()) {
        mode_ = RunMode::kIsp;
        isp_ = true;
      } else {
        restart_ = Restart::kIntoRom;
      }
      return;
    case kCmdExtendedIsp:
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
    regs_[kRegExtCommand] = value;
    return;
  }
  if (value != kCmdExtendedIsp || mode_ == RunMode::kBootRom) return;
  if (keepsConnection()) {
    mode_ = RunMode::kExtendedIsp;
    isp_ = true;
    regs_[kRegExtCommand] |= 0x01;
    regs_[kRegFirmwareState] |= 0x80;
  } else {
    restart_ = Restart::kIntoExtendedIsp;
  }
}

void Controller::watchdogWrite(uint16_t address, uint8_t value) {
  const uint8_t before = regs_[address];
  regs_[address] = value;
  const int64_t countUs = regs_[kRegWatchdogCount0] | regs_[kRegWatchdogCount0 + 1] << 8 |
                          regs_[kRegWatchdogCount0 + 2] << 16;
  const bool resets = (regs_[kRegWatchdogMode] & 0x02) != 0;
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
