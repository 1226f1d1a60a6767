/*
 * Moves chip code 114's OTP and EEPROM data with ASIC register writes and extension-unit
 * transfers. An address goes into 0x16:0x17 before each block or run GET, and an OTP word address
 * into 0x14:0x15 before SET 17. OTP work is bracketed: PowerUpOtp keeps 0x2C40, clears its off bit
 * and raises both supplies, and PowerDownOtp waits for the 0x10 supply and writes the kept value
 * back. Every routine stops at the first failing step and returns its status. The polls give up
 * after kPollLimit reads with the SPI-timeout status.
 */
#include "camlib/cores/store_registers.h"

#include "camlib/common/debug_message.h"
#include "camlib/cores/core_register_ops.h"
#include "camlib/flash/flash_access.h"

namespace camlib {

namespace store_registers {
namespace {

// The controls of the stores beside the flash controls (flash_xu): 15 reads a run, 17 takes an
// OTP word; the blocks go through the flash packet control (flash_xu::kPacket, 22).
constexpr uint32_t kCtlRun = 15;
constexpr uint32_t kCtlOtpWord = 17;
constexpr uint16_t kOtpEnable = 0x2C40;  // bit 1 set: the OTP macro is off
constexpr uint16_t kOtpSupply = 0x2D00;  // bits 0 and 4: the two supplies
constexpr uint16_t kOtpReady = 0x2D04;   // their ready bits
constexpr uint16_t kCounterA = 0x01AF;
constexpr uint16_t kCounterB = 0x01B0;
constexpr uint16_t kSaved2039 = 0x2039;

// Polls the ready register until the supply bit shows there.
[[nodiscard]] LibStatus pollReady(ExtContext* ext, uint8_t bit) {
  // The reads come back to back with no pause, so the bound is a read count, not a time. If bit
  // 0x10 shows on the third read, S_OK comes after three reads.
  uint8_t v = 0;
  for (int poll = 0; poll < kPollLimit; ++poll) {
    LibStatus s = ReadAsicRegister(ext, kOtpReady, &v);
    if (s != S_OK) return s;
    if (v & bit) return S_OK;
  }
  LIB_LOG(kLogErr, "OTP supply not ready\r\n");
  return flash_xu::kStatusSpiTimeout;
}

// The read-modify-write keeps the other supply bit, and it writes only when the bit is clear: v =
// 0x01 with bit 0x10 writes 0x11. The ready poll runs in either case.
[[nodiscard]] LibStatus setBitAndWait(ExtContext* ext, uint8_t bit) {
  uint8_t v = 0;
  LibStatus s = ReadAsicRegister(ext, kOtpSupply, &v);
  if (s != S_OK) return s;
  if (!(v & bit)) {
    s = WriteAsicRegister(ext, kOtpSupply, static_cast<uint8_t>(v | bit));
    if (s != S_OK) return s;
  }
  return pollReady(ext, bit);
}

// Reads the supply register, then polls the ready bit without setting anything.
[[nodiscard]] LibStatus waitReady(ExtContext* ext, uint8_t bit) {
  uint8_t v = 0;
  LibStatus s = ReadAsicRegister(ext, kOtpSupply, &v);
  if (s != S_OK) return s;
  return pollReady(ext, bit);
}

}  // namespace

// The high byte goes first: 0x0FEC puts 0x0F in 0x16 and 0xEC in 0x17.
LibStatus SetAddress(ExtContext* ext, uint16_t address) {
  LibStatus s = WriteAsicRegister(ext, kAddressHigh, static_cast<uint8_t>(address >> 8));
  return s != S_OK ? s : WriteAsicRegister(ext, kAddressLow, static_cast<uint8_t>(address));
}

LibStatus WriteBlock(ExtContext* ext, const uint8_t* data) {
  return flash_xu::logged(ext->XuSet(flash_xu::kPacket, kBlockBytes, const_cast<uint8_t*>(data)));
}

LibStatus ReadBlock(ExtContext* ext, uint16_t address, uint8_t* out) {
  LibStatus s = SetAddress(ext, address);
  return s != S_OK ? s : flash_xu::logged(ext->XuGet(flash_xu::kPacket, kBlockBytes, out));
}

LibStatus ReadRun(ExtContext* ext, uint16_t address, uint8_t* out) {
  LibStatus s = SetAddress(ext, address);
  return s != S_OK ? s : flash_xu::logged(ext->XuGet(kCtlRun, kRunBytes, out));
}

// The four bytes are copied into a local array, and that array is what XuSet receives.
LibStatus WriteOtpWord(ExtContext* ext, uint16_t word, const uint8_t bytes[4]) {
  LibStatus s = WriteAsicRegister(ext, kWordHigh, static_cast<uint8_t>(word >> 8));
  if (s == S_OK) s = WriteAsicRegister(ext, kWordLow, static_cast<uint8_t>(word));
  if (s != S_OK) return s;
  uint8_t data[4] = {bytes[0], bytes[1], bytes[2], bytes[3]};
  return flash_xu::logged(ext->XuSet(kCtlOtpWord, sizeof data, data));
}

// The steps run in order: select the OTP port, keep 0x2C40 and clear its bit 1, then supply 0x01
// and then 0x10, each ready before the next. With 0x2C40 = 0x03 the write is 0x01. *kept0x2C40 is
// already filled if a later step fails.
LibStatus PowerUpOtp(ExtContext* ext, uint8_t* kept0x2C40) {
  LibStatus s = WriteAsicRegister(ext, kPort, kPortOtp);
  if (s == S_OK) s = ReadAsicRegister(ext, kOtpEnable, kept0x2C40);
  if (s == S_OK) s = WriteAsicRegister(ext, kOtpEnable, static_cast<uint8_t>(*kept0x2C40 & ~0x02));
  if (s == S_OK) s = setBitAndWait(ext, 0x01);
  if (s == S_OK) s = setBitAndWait(ext, 0x10);
  return s;
}

// The 0x10 supply is waited for first, and 0x01 only when bothBits is set.
LibStatus WaitOtpSupplies(ExtContext* ext, bool bothBits) {
  LibStatus s = waitReady(ext, 0x10);
  if (s == S_OK && bothBits) s = waitReady(ext, 0x01);
  return s;
}

// If the wait fails, 0x2C40 keeps the enabled value.
LibStatus PowerDownOtp(ExtContext* ext, uint8_t kept0x2C40) {
  LibStatus s = WaitOtpSupplies(ext, false);
  if (s != S_OK) return s;
  return WriteAsicRegister(ext, kOtpEnable, kept0x2C40);
}

// The whole directory comes as one 64-byte block read at word 0x0FEC.
LibStatus ReadOtpDirectory(ExtContext* ext, otp_directory::Directory* dir) {
  return ReadBlock(ext, otp_directory::kDirectoryWord, dir->bytes.data());
}

// Each pass reads both counters twice and succeeds only when both changed. One unchanged counter
// repeats the pass, up to kPollLimit passes of four reads each.
LibStatus WaitChipRuns(ExtContext* ext) {
  for (int poll = 0; poll < kPollLimit; ++poll) {
    uint8_t a1 = 0, b1 = 0, a2 = 0, b2 = 0;
    LibStatus s = ReadAsicRegister(ext, kCounterA, &a1);
    if (s == S_OK) s = ReadAsicRegister(ext, kCounterB, &b1);
    if (s == S_OK) s = ReadAsicRegister(ext, kCounterA, &a2);
    if (s == S_OK) s = ReadAsicRegister(ext, kCounterB, &b2);
    if (s != S_OK) return s;
    if (a1 != a2 && b1 != b2) return S_OK;
  }
  LIB_LOG(kLogErr, "Chip does not run\r\n");
  return flash_xu::kStatusSpiTimeout;
}

LibStatus ReadEepromStart(ExtContext* ext, uint8_t* out) { return ReadEepromRuns(ext, out, 1); }

// kRead already sets address 0 and the EEPROM port, so the first run is a plain GET. Later runs
// use ReadRun at i * 1024, so runs = 3 reads 0, 1024 and 2048 into the same offsets of out. With
// runs = 0, one run is still read.
LibStatus ReadEepromRuns(ExtContext* ext, uint8_t* out, uint32_t runs) {
  static constexpr core_ops::RegisterWrite kSetUp[] = {
      {0x2004, 0x3F}, {0x2660, 0x01}, {0x2660, 0x00}, {0x2600, 0xA0},
      {0x2604, 0x04}, {0x2601, 0x00}, {0x2603, 0x00}, {0x2790, 0xBF}};
  static constexpr core_ops::RegisterWrite kRead[] = {
      {0x2039, 0x08}, {0x2025, 0x01},       {0x2601, 0x06},      {0x2608, 0x02},
      {0x2609, 0x00}, {kAddressHigh, 0x00}, {kAddressLow, 0x00}, {kPort, kPortEeprom}};
  LibStatus s = core_ops::WriteRegisters(ext, kSetUp);
  uint8_t kept = 0;
  if (s == S_OK) s = ReadAsicRegister(ext, kSaved2039, &kept);
  if (s == S_OK) s = core_ops::WriteRegisters(ext, kRead);
  if (s == S_OK) s = flash_xu::logged(ext->XuGet(kCtlRun, kRunBytes, out));
  for (uint32_t i = 1; s == S_OK && i < runs; ++i)
    s = ReadRun(ext, static_cast<uint16_t>(i * kRunBytes), out + size_t{i} * kRunBytes);
  // On failure 0x2039 and 0x2025 keep the values the read set-up gave them.
  if (s != S_OK) return s;
  // The value of 0x2039 kept before kRead is written back, then 0x2025 is cleared.
  s = WriteAsicRegister(ext, kSaved2039, kept);
  return s != S_OK ? s : WriteAsicRegister(ext, 0x2025, 0x00);
}

}  // namespace store_registers

}  // namespace camlib
