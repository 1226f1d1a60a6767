/*
 * Register behavior of the two SPI paths to one SpiNor part. SpiMaster moves at most one byte per
 * register access, charging 10 µs of device time each, and passes chip-select changes on to the
 * part. SpiCommandPort sends a queued command as one transaction when started, stays busy one
 * microsecond per byte, and in poll mode rereads the status until it matches.
 */
#include "devsim/flash_port.h"

#include "base/clock.h"

namespace devsim {
namespace {

constexpr uint8_t kAccessHost = 0x80;
// A control write handles clear before start, so writing 0x11 starts an empty queue and sends
// nothing.
constexpr uint8_t kPortClear = 0x10;
constexpr uint8_t kPortStart = 0x01;
constexpr uint8_t kPortBusy = 0x80;
// Time the port needs per byte on the wire (8 MHz SPI clock, rounded up).
constexpr int64_t kPortByteUs = 1;

}  // namespace

// ---- SPI master ----

void SpiMaster::shift(uint8_t out) {
  // Without host access and an active chip select the byte misses the part and reads back as 0xFF.
  bool connected = (access_ & kAccessHost) && selected_;
  received_ = connected ? flash_.transfer(out) : 0xFF;
  shifting_ = true;
  base::clock().passUs(kSpiMasterByteUs);
}

uint8_t SpiMaster::read(uint16_t address) {
  switch (address) {
    case reg::kSpiAccess: return access_;
    // Reads 1 exactly once after a shift, then 0.
    case reg::kSpiShiftStatus: {
      // The byte in flight finishes while the host reads the status once.
      uint8_t v = shifting_ ? 1 : 0;
      shifting_ = false;
      return v;
    }
    // Clocks a byte in by shifting out 0xFF; the byte itself is then read from kSpiReceived.
    case reg::kSpiClockIn: shift(0xFF); return 0;
    case reg::kSpiReceived: return received_;
    case reg::kSpiChipSelect: return chipSelect_;
    default: return 0;
  }
}

void SpiMaster::write(uint16_t address, uint8_t value) {
  switch (address) {
    case reg::kSpiAccess: access_ = value; break;
    case reg::kSpiSend: shift(value); break;
    case reg::kSpiChipSelect: {
      chipSelect_ = value;
      // The part sees select and deselect only on changes, so writing the same level again does
      // not restart a command.
      bool select = value == selectLevel_;
      if (select && !selected_) flash_.select();
      if (!select && selected_) flash_.deselect();
      selected_ = select;
      break;
    }
    default: break;
  }
}

void SpiMaster::reset() {
  if (selected_) flash_.abort();
  selected_ = shifting_ = false;
  access_ = 0;
  chipSelect_ = static_cast<uint8_t>(2 - selectLevel_);
  received_ = 0xFF;
}

// ---- SPI command port ----

bool SpiCommandPort::pollDone() {
  flash_.select();
  flash_.transfer(pollOpcode_);
  uint8_t status = flash_.transfer(0xFF);
  flash_.deselect();
  received_.assign(1, status);
  readIndex_ = 0;
  return (status & pollMask_) == pollValue_;
}

bool SpiCommandPort::busy() {
  // After the wire time, each call issues one status poll until the masked status matches.
  if (base::clock().nowUs() < busyUntilUs_) return true;
  if (polling_ && pollDone()) polling_ = false;
  return polling_;
}

void SpiCommandPort::start() {
  if (busy()) return;  // a start while the port works is ignored
  // The queue is copied, not consumed, so another start repeats the same command.
  std::vector<uint8_t> command = queue_;
  // In poll mode the last queued byte is the status opcode; it is not sent with the command.
  const bool polled = poll_ != 0 && !command.empty();
  if (polled) {
    pollOpcode_ = command.back();
    command.pop_back();
  }
  // The legacy ID instructions need three address bytes before the part answers; the port adds
  // them when the host queued the bare opcode.
  if (!polled && command.size() == 1 &&
      (command[0] == kIdManufacturerDevice || command[0] == kIdDevice)) {
    command.insert(command.end(), {0, 0, 0});
  }
  // Example: count bytes 0x01 (high) and 0x00 (low) read 256 bytes; with a 4-byte command the port
  // is busy for 260 µs.
  const size_t count = polled ? 0 : static_cast<size_t>(countHigh_ << 8 | countLow_);
  received_.clear();
  readIndex_ = 0;
  if (!command.empty()) {
    flash_.select();
    flash_.send(command);
    received_.resize(count);
    flash_.receive(received_);
    flash_.deselect();
  }
  busyUntilUs_ = base::clock().nowUs() + static_cast<int64_t>(command.size() + count) * kPortByteUs;
  polling_ = polled;
}

uint8_t SpiCommandPort::read(uint16_t address) {
  switch (address) {
    case reg::kPortData: return readIndex_ < received_.size() ? received_[readIndex_++] : 0xFF;
    case reg::kPortControl: return busy() ? kPortBusy : 0;
    case reg::kPortCountLow: return countLow_;
    case reg::kPortCountHigh: return countHigh_;
    case reg::kPortPoll: return poll_;
    case reg::kPortPollMask: return pollMask_;
    case reg::kPortPollValue: return pollValue_;
    default: return 0;
  }
}

void SpiCommandPort::write(uint16_t address, uint8_t value) {
  switch (address) {
    case reg::kPortData:
      // Bytes past kQueueLimit are dropped.
      if (queue_.size() < kQueueLimit) queue_.push_back(value);
      break;
    case reg::kPortControl:
      if (value & kPortClear) queue_.clear();
      if (value & kPortStart) start();
      break;
    case reg::kPortCountLow: countLow_ = value; break;
    case reg::kPortCountHigh: countHigh_ = value; break;
    case reg::kPortPoll: poll_ = value; break;
    case reg::kPortPollMask: pollMask_ = value; break;
    case reg::kPortPollValue: pollValue_ = value; break;
    default: break;
  }
}

void SpiCommandPort::reset() {
  queue_.clear();
  received_.clear();
  readIndex_ = 0;
  countLow_ = countHigh_ = poll_ = pollMask_ = pollValue_ = 0;
  polling_ = false;
  busyUntilUs_ = 0;
}

}  // namespace devsim
