// zcore routines of the register path: the host drives the chip's SPI master one byte at a
// time. Register 0x2025 gets the flash select level S to select the flash and 2 - S to release
// it; S comes from chip identification.
#include <algorithm>
#include <cstring>

#include "camlib/chip_identify.h"
#include "camlib/chips/registers.h"
#include "camlib/common/debug_message.h"
#include "camlib/flash/zcore.h"

namespace camlib {

using namespace flash_xu;

namespace zcore {

namespace {

constexpr uint8_t kOpWriteStatus = 0x01;
constexpr uint8_t kOpPageProgram = 0x02;
constexpr uint8_t kOpWriteDisable = 0x04;
constexpr uint8_t kOpReadStatus = 0x05;
constexpr uint8_t kOpWriteEnable = 0x06;
constexpr uint8_t kOpEnableWriteStatus = 0x50;
constexpr uint8_t kStatusBusy = 0x01;
constexpr uint8_t kHostOwnsBus = 0x80;

uint8_t selectLevel() {
  return GetFlashSelectLevel();
}
uint8_t releaseLevel() {
  return static_cast<uint8_t>(2 - GetFlashSelectLevel());
}

LibStatus put(ExtContext* ext, uint16_t reg, uint8_t value) {
  return WriteAsicRegister(ext, reg, value);
}

// Bus to the host, select, one opcode, wait idle, release. The idle wait counts only when
// checkIdle is set.
LibStatus singleByteCommand(ExtContext* ext, uint8_t opcode, bool checkIdle) {
  LibStatus s = put(ext, reg::kSpiControl, kHostOwnsBus);
  if (s == S_OK) s = put(ext, reg::kSpiSelect, selectLevel());
  if (s == S_OK) s = put(ext, reg::kSpiOut, opcode);
  if (s == S_OK) {
    LibStatus idle = SpiWaitIdle(ext);
    if (checkIdle) s = idle;
  }
  if (s == S_OK) s = put(ext, reg::kSpiSelect, releaseLevel());
  return s;
}

// One status read frame: select, RDSR, clock in a byte, release. The idle waits are not
// examined.
LibStatus readStatusOnce(ExtContext* ext, uint8_t* out) {
  uint8_t ignored = 0;
  LibStatus s = put(ext, reg::kSpiSelect, selectLevel());
  if (s == S_OK) s = put(ext, reg::kSpiOut, kOpReadStatus);
  if (s == S_OK) SpiWaitIdle(ext);
  if (s == S_OK) s = ReadAsicRegister(ext, reg::kSpiClockIn, &ignored);
  if (s == S_OK) SpiWaitIdle(ext);
  if (s == S_OK) s = ReadAsicRegister(ext, reg::kSpiIn, out);
  if (s == S_OK) s = put(ext, reg::kSpiSelect, releaseLevel());
  return s;
}

}  // namespace

LibStatus SpiWaitIdle(ExtContext* ext) {
  if (!haveContext(ext)) return E_POINTER;
  int failures = 0;
  for (int busyReads = 0; busyReads < kSpiIdlePollLimit;) {
    uint8_t busy = 0;
    LibStatus s = ReadAsicRegister(ext, reg::kSpiBusy, &busy);
    if (s != S_OK) {
      if (++failures >= kSpiIdleFailureLimit) return s;
      continue;
    }
    if (busy == 0) return S_OK;
    ++busyReads;
  }
  LIB_LOG(kLogErr, "SPI transfer still busy after %d reads\r\n", kSpiIdlePollLimit);
  return kStatusSpiTimeout;
}

LibStatus SpiWriteEnable(ExtContext* ext) {
  if (!haveContext(ext)) return E_POINTER;
  return singleByteCommand(ext, kOpWriteEnable, false);
}

LibStatus SpiWriteDisable(ExtContext* ext) {
  if (!haveContext(ext)) return E_POINTER;
  return singleByteCommand(ext, kOpWriteDisable, true);
}

LibStatus SpiEnableWriteStatus(ExtContext* ext) {
  if (!haveContext(ext)) return E_POINTER;
  return singleByteCommand(ext, kOpEnableWriteStatus, true);
}

LibStatus SpiReadStatus(ExtContext* ext, uint8_t* out) {
  if (!haveContext(ext)) return E_POINTER;
  if (!out) {
    LIB_LOG(kLogErr, "Parameter is NULL\r\n");
    return E_INVALIDARG;
  }
  LibStatus s = put(ext, reg::kSpiControl, kHostOwnsBus);
  if (s != S_OK) return s;
  for (int polls = 0; polls < kSpiStatusPollLimit; ++polls) {
    s = readStatusOnce(ext, out);
    if (s != S_OK) return s;
    if ((*out & kStatusBusy) == 0) return S_OK;
  }
  LIB_LOG(kLogErr, "Flash still busy after %d status reads (0x%02X)\r\n", kSpiStatusPollLimit,
          *out);
  return kStatusSpiTimeout;
}

LibStatus SpiWriteStatus(ExtContext* ext, uint8_t value, uint8_t mode) {
  if (!haveContext(ext)) return E_POINTER;
  uint8_t status = 0;
  LibStatus s = SpiReadStatus(ext, &status);
  if (s != S_OK) return s;
  if (status == value) return S_OK;
  s = mode == 1 ? SpiEnableWriteStatus(ext) : SpiWriteEnable(ext);
  if (s == S_OK) s = put(ext, reg::kSpiControl, kHostOwnsBus);
  if (s == S_OK) s = put(ext, reg::kSpiSelect, selectLevel());
  if (s == S_OK) s = put(ext, reg::kSpiOut, kOpWriteStatus);
  if (s == S_OK) s = SpiWaitIdle(ext);
  if (s == S_OK) s = put(ext, reg::kSpiOut, value);
  if (s == S_OK) s = SpiWaitIdle(ext);
  if (s == S_OK) s = put(ext, reg::kSpiSelect, releaseLevel());
  if (s == S_OK) s = SpiReadStatus(ext, &status);
  if (s != S_OK) return s;
  // A status register that did not take the value (a protected part refuses the write) is
  // answered with the status byte it holds.
  return status == value ? S_OK : static_cast<LibStatus>(status);
}

LibStatus SpiPageProgram(ExtContext* ext, const PageRecord& record) {
  if (!haveContext(ext)) return E_POINTER;
  LibStatus s = put(ext, reg::kSpiControl, kHostOwnsBus);
  if (s != S_OK) return s;
  s = SpiWriteEnable(ext);
  if (s == S_OK) s = put(ext, reg::kSpiSelect, selectLevel());
  if (s == S_OK) s = put(ext, reg::kSpiOut, kOpPageProgram);
  if (s == S_OK) SpiWaitIdle(ext);
  uint16_t count = std::min<uint16_t>(record.count, sizeof record.data);
  for (int i = 0; s == S_OK && i < 3 + count; ++i) {
    uint8_t byte = i < 3 ? record.address[i] : record.data[i - 3];
    s = put(ext, reg::kSpiOut, byte);
    if (s == S_OK) SpiWaitIdle(ext);
  }
  if (s == S_OK) s = put(ext, reg::kSpiSelect, releaseLevel());
  uint8_t status = 0;
  if (s == S_OK) s = SpiReadStatus(ext, &status);
  if (s == S_OK) s = SpiWriteDisable(ext);
  if (s == S_OK) s = put(ext, reg::kSpiControl, 0x00);
  return s;
}

LibStatus WriteFlashBytes(ExtContext* ext, uint32_t address, uint32_t count, const uint8_t* data) {
  if (!haveContext(ext)) return E_POINTER;
  if (!data) {
    LIB_LOG(kLogErr, "Parameter is NULL\r\n");
    return E_INVALIDARG;
  }
  switch (ext->chipCode) {
    case 106:
    case 107:
    case 109:
    case 110:
    case 111:
    case 112:
    case 113: return WriteFlash64(ext, address, count, data);
    default: break;
  }
  // The register path reaches the first 64 KB only (the high address byte is always 0) and
  // takes at most 32 bytes; a write it cannot place is refused rather than sent elsewhere.
  if (address > 0xFFFF || count > sizeof(PageRecord::data)) {
    LIB_LOG(kLogErr, "Flash write 0x%X (%u bytes) out of reach\r\n", address, count);
    return E_INVALIDARG;
  }
  PageRecord record;
  record.address[0] = 0;
  record.address[1] = static_cast<uint8_t>(address >> 8);
  record.address[2] = static_cast<uint8_t>(address);
  record.count = static_cast<uint16_t>(count);
  std::memcpy(record.data, data, record.count);
  return SpiPageProgram(ext, record);
}

}  // namespace zcore

}  // namespace camlib
