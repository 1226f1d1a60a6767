// The rescue of a download that failed on flash type 41: the chip's generation brings it where
// the SPI command port answers, the flash's status registers are reset through the port, and the
// core download runs once more.
#include "base/clock.h"
#include "camlib/chips/registers.h"
#include "camlib/download/download_fw_run.h"

namespace camlib {

namespace {

// The SPI command port.
constexpr uint8_t kPortClear = 0x10;
constexpr uint8_t kPortStart = 0x01;
constexpr uint32_t kPortCommandMs = 100;

constexpr const char* kRule = "**=============================\r\n";

}  // namespace

StepResult DownloadRun::rescue(LibStatus coreStatus) {
  LIB_LOG(kLogDbg, "Perform rescue flow.\r\n");
  LibStatus s = S_OK;
  if (job_.request.resetAfter) {
    s = link_.reopen(job_.startFacts, kRetryReopenTries, kRetryReopenPauseMs);
    if (s != S_OK) {
      LIB_LOG(kLogErr, " !!! Rescue FAIL, Device lost !!! \r\n");
      return StepResult::end(s);
    }
  }
  DeviceOSInfo facts;
  s = link_.readFacts(&facts);
  if (s != S_OK) return StepResult::end(s);

  // The chip as it answers now chooses the steps that bring it where the port answers.
  StepResult r = GenerationFor(chipCode()).PrepareRescue(link_, job_, facts, coreStatus);
  if (r.done) return r;
  s = resetStatusRegisterThroughPort();
  return s == S_OK ? StepResult::next() : StepResult::end(s);
}

// One command through the SPI command port, receiving `receive` bytes. A failing register
// access is kept in *failure (the first one) and ends the sequence.
void DownloadRun::sendPortCommand(std::initializer_list<uint8_t> bytes, uint8_t receive,
                                  LibStatus* failure) {
  if (*failure != S_OK) return;
  LibStatus s = link_.writeRegister(reg::kPortPollEnable, 0);
  if (s == S_OK) s = link_.writeRegister(reg::kPortControl, kPortClear);
  for (uint8_t b : bytes) {
    if (s == S_OK) s = link_.writeRegister(reg::kPortData, b);
  }
  if (s == S_OK) s = link_.writeRegister(reg::kPortCountLow, receive);
  if (s == S_OK) s = link_.writeRegister(reg::kPortControl, kPortStart);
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
  LibStatus s = link_.readRegister(reg::kPortData, &value);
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
