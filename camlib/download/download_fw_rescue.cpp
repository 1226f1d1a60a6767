// The rescue of a download that failed on flash type 41: the chip is brought into its boot ROM
// where needed, the flash's status registers are reset through the SPI command port, and the
// core download runs once more.
#include "base/clock.h"
#include "camlib/chips/registers.h"
#include "camlib/download/download_fw_run.h"

namespace camlib {

namespace {

constexpr uint8_t kCmdEnterIsp = 0x5A;
constexpr uint8_t kCmdEnterExtendedIsp = 0x78;
constexpr uint32_t kModeChangeSettleMs = 200;

// The SPI command port.
constexpr uint8_t kPortClear = 0x10;
constexpr uint8_t kPortStart = 0x01;
constexpr uint32_t kPortCommandMs = 100;

constexpr const char* kRule = "**=============================\r\n";

bool isRom110(const DeviceOSInfo& f) {
  return f.vid == chips::kBootRomVid && f.pid == chips::FindChip(110)->bootRomPid;
}

}  // namespace

StepResult DownloadRun::rescue(LibStatus coreStatus) {
  LIB_LOG(kLogDbg, "Perform rescue flow.\r\n");
  LibStatus s = S_OK;
  if (args_.resetAfter) {
    s = reopen(startFacts_, kRetryReopenTries, kRetryReopenPauseMs);
    if (s != S_OK) {
      LIB_LOG(kLogErr, " !!! Rescue FAIL, Device lost !!! \r\n");
      return StepResult::end(s);
    }
  }
  DeviceOSInfo facts;
  s = cam_.Get_information_OS(&facts, nullptr);
  if (s != S_OK) return StepResult::end(s);

  const uint8_t chip = chipCode();
  if (chip == 113) {
    s = writeRegister(reg::kModeLatch, 1);
    if (s == S_OK) s = writeRegister(reg::kFirmwareCommand, kCmdEnterIsp);
    if (s != S_OK) return StepResult::end(s);
    base::clock().sleepMs(kModeChangeSettleMs);
    s = reopen(startFacts_, kRetryReopenTries, kRetryReopenPauseMs);
    if (s == S_OK) s = writeRegister(reg::kPinEnable, 1);
    if (s == S_OK) s = writeRegister(reg::kPinLevel, 1);
    if (s != S_OK) return StepResult::end(s);
  } else if (chip == 110 && !isRom110(facts)) {
    StepResult r = rescueModeChanges110(coreStatus);
    if (r.done) return r;
  }
  s = resetStatusRegisterThroughPort();
  return s == S_OK ? StepResult::next() : StepResult::end(s);
}

// Up to three mode changes until the chip code 110 camera shows its boot ROM identity; then its
// write-protect pin is released.
StepResult DownloadRun::rescueModeChanges110(LibStatus coreStatus) {
  struct ModeChange {
    uint16_t reg;
    uint8_t value;
  };
  static constexpr ModeChange kChanges[] = {{reg::kFirmwareCommand, kCmdEnterIsp},
                                            {reg::kExtendedCommand, kCmdEnterExtendedIsp},
                                            {reg::kFirmwareCommand, kCmdEnterIsp}};
  for (const ModeChange& m : kChanges) {
    LibStatus s = writeRegister(m.reg, m.value);
    if (s != S_OK) return StepResult::end(s);
    base::clock().sleepMs(kModeChangeSettleMs);
    s = reopen(startFacts_, kRetryReopenTries, kRetryReopenPauseMs);
    if (s != S_OK) return StepResult::end(s);
    DeviceOSInfo facts;
    s = cam_.Get_information_OS(&facts, nullptr);
    if (s != S_OK) return StepResult::end(s);
    if (isRom110(facts)) {
      s = writeRegister(reg::kPinEnable, 8);
      if (s == S_OK) s = writeRegister(reg::kPinLevel, 8);
      return s == S_OK ? StepResult::next() : StepResult::end(s);
    }
  }
  LIB_LOG(kLogErr, " !!! Rescue FAIL, operation fail !!! \r\n");
  // The download itself failed: its status stays the answer.
  return StepResult::end(coreStatus);
}

// One command through the SPI command port, receiving `receive` bytes. A failing register
// access is kept in *failure (the first one) and ends the sequence.
void DownloadRun::sendPortCommand(std::initializer_list<uint8_t> bytes, uint8_t receive,
                                  LibStatus* failure) {
  if (*failure != S_OK) return;
  LibStatus s = writeRegister(reg::kPortPollEnable, 0);
  if (s == S_OK) s = writeRegister(reg::kPortControl, kPortClear);
  for (uint8_t b : bytes) {
    if (s == S_OK) s = writeRegister(reg::kPortData, b);
  }
  if (s == S_OK) s = writeRegister(reg::kPortCountLow, receive);
  if (s == S_OK) s = writeRegister(reg::kPortControl, kPortStart);
  if (s != S_OK) {
    *failure = s;
    return;
  }
  base::clock().sleepMs(kPortCommandMs);
}

void DownloadRun::logPortStatus(const char* title, uint8_t opcode, const char* valueLine,
                                LibStatus* failure) {
  if (*failure != S_OK) return;
  LIB_LOG(kLogDbg, "%s", title);
  sendPortCommand({opcode}, 1, failure);
  if (*failure != S_OK) return;
  uint8_t value = 0;
  LibStatus s = readRegister(reg::kPortData, &value);
  if (s != S_OK) {
    *failure = s;
    return;
  }
  LIB_LOG(kLogDbg, valueLine, value);
  base::clock().sleepMs(kPortCommandMs);
}

LibStatus DownloadRun::resetStatusRegisterThroughPort() {
  static const char* const kValueCrLf = "\t===> Get XBYTE[0x2C24] = 0x%X \r\n";
  static const char* const kValueLf = "\t===> Get XBYTE[0x2C24] = 0x%X \n";
  LibStatus failure = S_OK;
  LIB_LOG(kLogDbg, "%s", kRule);
  logPortStatus("**Checking Status Register.\r\n", 0x05, kValueCrLf, &failure);
  logPortStatus("**Checking Status Register 2.\r\n", 0x35, kValueLf, &failure);
  if (failure != S_OK) return failure;
  LIB_LOG(kLogDbg, "%s", kRule);

  // Software reset, the part's unprotect sequence, both status registers cleared, software reset.
  struct PortCommand {
    const char* line;
    uint8_t opcode;
    bool withZero;  // one data byte 0x00 follows, then a further wait
  };
  static constexpr PortCommand kCommands[] = {
      {"** 66.\r\n", 0x66, false},  {"** 3C.\r\n", 0x3C, false},  {"** C3.\r\n", 0xC3, false},
      {"** 06.\r\n", 0x06, false},  {"** 0100.\r\n", 0x01, true}, {"** 06.\r\n", 0x06, false},
      {"** 3100.\r\n", 0x31, true}, {"** 66\r\n", 0x66, false},   {"** 99\r\n", 0x99, false},
  };
  for (const PortCommand& c : kCommands) {
    LIB_LOG(kLogDbg, "%s", c.line);
    if (c.withZero) {
      sendPortCommand({c.opcode, 0x00}, 0, &failure);
    } else {
      sendPortCommand({c.opcode}, 0, &failure);
    }
    if (failure != S_OK) return failure;
    if (c.withZero) base::clock().sleepMs(kPortCommandMs);
  }

  LIB_LOG(kLogDbg, "%s", kRule);
  logPortStatus("**Checking Status Register.\r\n", 0x05, kValueCrLf, &failure);
  logPortStatus("**Checking Status Register 2.\r\n", 0x35, kValueCrLf, &failure);
  if (failure != S_OK) return failure;
  LIB_LOG(kLogDbg, "%s", kRule);
  base::clock().sleepMs(kPortCommandMs);
  return S_OK;
}

}  // namespace camlib
