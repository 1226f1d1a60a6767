/*
 * Each transfer goes through the port's registers in the same order: clear the queue, queue the
 * opcode and any bytes into the data register, set the answer count, arm or disarm the port's own
 * status poll, then write start. BusyWait then polls the busy bit of the control register.
 * writeAll and queue stop at the first failed register access and return its status, and the
 * public calls skip the busy wait in that case. PageProgram is the exception: it writes without
 * looking at statuses and waits fixed pauses.
 */
#include "camlib/cores/spi_command_port.h"

#include <initializer_list>

#include "base/clock.h"
#include "camlib/chips/registers.h"
#include "camlib/common/debug_message.h"

namespace camlib {

namespace spi_port {

namespace {

// One register write of a set-up sequence, applied in list order.
struct RegWrite {
  uint16_t address;
  uint8_t value;
};

// The first failing status is returned and the later writes are not sent, so the port may be left
// half set up.
LibStatus writeAll(ExtContext* ext, std::initializer_list<RegWrite> writes) {
  for (const RegWrite& w : writes) {
    LibStatus s = WriteAsicRegister(ext, w.address, w.value);
    if (s != S_OK) return s;
  }
  return S_OK;
}

// Queues the bytes in order into the data register; it stops at the first failed write.
LibStatus queue(ExtContext* ext, std::span<const uint8_t> bytes) {
  for (uint8_t b : bytes) {
    LibStatus s = WriteAsicRegister(ext, reg::kPortData, b);
    if (s != S_OK) return s;
  }
  return S_OK;
}

}  // namespace

// The sleep follows every read before its status is checked, so a failed read also costs one poll
// pause.
LibStatus BusyWait(ExtContext* ext) {
  base::clock().sleepMs(kBusyWaitFirstSleepMs);
  for (int busyReads = 0;; ++busyReads) {
    uint8_t v = 0;
    LibStatus s = ReadAsicRegister(ext, reg::kPortControl, &v);
    base::clock().sleepMs(kBusyWaitPollSleepMs);
    if (s != S_OK) return s;
    if ((v & kControlBusy) == 0) return S_OK;
    // The break comes only after the read numbered kBusyWaitPolls has also found the port busy, so
    // an idle answer on that last read still succeeds.
    if (busyReads == kBusyWaitPolls) break;
  }
  LIB_LOG(kLogErr, "SpiBusyWait timeout\r\n");
  return E_UNEXPECTED;
}

// Both count registers are 0, so no answer bytes are clocked in. The poll is off, so only the busy
// bit signals the end.
LibStatus Command(ExtContext* ext, uint8_t opcode) {
  LibStatus s = writeAll(ext, {{reg::kPortControl, kControlClear},
                               {reg::kPortData, opcode},
                               {reg::kPortCountLow, 0},
                               {reg::kPortCountHigh, 0},
                               {reg::kPortPollEnable, 0},
                               {reg::kPortControl, kControlStart}});
  if (s != S_OK) return s;
  return BusyWait(ext);
}

LibStatus ReadId(ExtContext* ext, uint8_t opcode, uint8_t out[3]) {
  // A count of 3 makes the port clock in three answer bytes, which are read back from the data
  // register in order.
  LibStatus s = writeAll(ext, {{reg::kPortControl, kControlClear},
                               {reg::kPortData, opcode},
                               {reg::kPortCountLow, 3},
                               {reg::kPortCountHigh, 0},
                               {reg::kPortPollEnable, 0},
                               {reg::kPortControl, kControlStart}});
  if (s != S_OK) return s;
  (void)BusyWait(ext);  // the reads below tell whether the answer came
  for (int i = 0; i < 3; ++i) {
    s = ReadAsicRegister(ext, reg::kPortData, &out[i]);
    if (s != S_OK) return s;
  }
  // Both patterns give 1 while out still holds the bytes, so the caller can tell an ID without
  // varying bits from a real one.
  const bool allZero = out[0] == 0x00 && out[1] == 0x00 && out[2] == 0x00;
  const bool allOnes = out[0] == 0xFF && out[1] == 0xFF && out[2] == 0xFF;
  return allZero || allOnes ? 1 : S_OK;
}

// The status bytes are queued right after opcode 0x01. The read-status opcode with count 1 and
// poll mask 1 / value 0 then makes the port repeat the status read until bit 0 reads 0, before the
// busy wait.
LibStatus WriteStatus(ExtContext* ext, std::span<const uint8_t> status) {
  LibStatus s =
      writeAll(ext, {{reg::kPortControl, kControlClear}, {reg::kPortData, kOpWriteStatus}});
  if (s == S_OK) s = queue(ext, status);
  if (s == S_OK)
    s = writeAll(ext, {{reg::kPortData, kOpReadStatus},
                       {reg::kPortCountLow, 1},
                       {reg::kPortCountHigh, 0},
                       {reg::kPortPollMask, 1},
                       {reg::kPortPollValue, 0},
                       {reg::kPortPollEnable, 1},
                       {reg::kPortControl, kControlStart}});
  if (s != S_OK) return s;
  return BusyWait(ext);
}

// The lambda drops each register status, so a failed access goes unnoticed and the sequence goes
// on.
void PageProgram(ExtContext* ext, uint32_t address, std::span<const uint8_t> data) {
  auto w = [ext](uint16_t reg, uint8_t v) { (void)WriteAsicRegister(ext, reg, v); };
  // Write enable, as a command without answer but with a fixed pause instead of the busy wait.
  w(reg::kPortControl, kControlClear);
  w(reg::kPortData, kOpWriteEnable);
  w(reg::kPortCountLow, 0);
  w(reg::kPortCountHigh, 0);
  w(reg::kPortPollEnable, 0);
  w(reg::kPortControl, kControlStart);
  base::clock().sleepMs(kPageProgramSleepMs);

  w(reg::kPortControl, kControlClear);
  w(reg::kPortData, kOpPageProgram);
  // The address goes high byte first, and the casts keep only bits 0 to 23: 0x012345 is queued as
  // 0x01, 0x23, 0x45.
  w(reg::kPortData, static_cast<uint8_t>(address >> 16));
  w(reg::kPortData, static_cast<uint8_t>(address >> 8));
  w(reg::kPortData, static_cast<uint8_t>(address));
  for (uint8_t b : data) w(reg::kPortData, b);
  // The read-status opcode with count 0x10 and the same poll on bit 0 lets the port watch the
  // program itself. The fixed pause below stands in for a busy wait.
  w(reg::kPortData, kOpReadStatus);
  w(reg::kPortCountLow, 0x10);
  w(reg::kPortCountHigh, 0);
  w(reg::kPortPollMask, 1);
  w(reg::kPortPollValue, 0);
  w(reg::kPortPollEnable, 1);
  w(reg::kPortControl, kControlStart);
  base::clock().sleepMs(kPageProgramSleepMs);
}

}  // namespace spi_port

}  // namespace camlib
