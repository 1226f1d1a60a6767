/*
 * Models a SPI NOR part frame by frame: select opens a frame, transfer, send and receive clock
 * bytes, and deselect executes the command held. Opcodes are matched through the part's native
 * command set, so one byte can mean different commands on different parts. Status, write enable,
 * the auto-address-increment session and the busy deadline on the shared clock persist between
 * frames. Program and erase write straight into the storage, then set the deadline from the
 * class's timing.
 */
#include "devsim/spi_nor.h"

#include <algorithm>
#include <cstring>

#include "base/clock.h"

namespace devsim {
namespace {

constexpr uint8_t kOpReadStatus2 = 0x35;
constexpr uint8_t kOpWriteStatus2 = 0x31;
constexpr uint8_t kOpResetEnable = 0x66;
constexpr uint8_t kOpReset = 0x99;
constexpr uint32_t kSectorSize = 4096;
// Header bytes kept of a frame that is not a program command (opcode, address, dummy, spare).
constexpr size_t kHeaderBytes = 8;

int64_t now() {
  return base::clock().nowUs();
}

}  // namespace

NorModel norModelOf(const NorPartInfo& part) {
  int table = norCommandTableNumber(part.code);
  NorModel m;
  m.name = part.name;
  m.size = part.size;
  m.jedecId = part.jedecId;
  m.rems = part.rems;
  m.res = part.res;
  m.commands = norCommandTable(table);
  m.cls = norClassOfTable(table);
  m.statusBytes = part.statusBytes;
  return m;
}

// A part known only by its JEDEC ID answers 0x9F, leaves 0x90 and 0xAB unanswered, and uses the
// default command set.
NorModel customNorModel(const NorId& jedecId, uint32_t size) {
  NorModel m;
  m.name = "custom";
  m.size = size;
  m.jedecId = jedecId;
  m.commands = norDefaultCommandSet();
  return m;
}

SpiNor::SpiNor(NorModel model, FlashStorage& cells, uint8_t status)
    : model_(std::move(model)),
      cells_(cells),
      status_(static_cast<uint8_t>(status & (kStatusBlockProtect | kStatusWriteDisable))) {}

bool SpiNor::is(uint8_t opcode, NorSlot slot) const {
  uint8_t native = model_.commands.opcode(slot);
  // A slot the part lacks holds kNoOpcode and never matches, so an 0xFF byte never runs a missing
  // command.
  return native != kNoOpcode && opcode == native;
}

bool SpiNor::busy() const {
  return now() < busyUntilUs_;
}

int64_t SpiNor::busyRemainingUs() const {
  return std::max<int64_t>(0, busyUntilUs_ - now());
}

uint8_t SpiNor::status() const {
  uint8_t s = status_;
  if (busy()) s |= kStatusBusy;
  if (writeEnable_) s |= kStatusWriteEnable;
  return s;
}

uint32_t SpiNor::protectedFrom() const {
  unsigned level = (status_ & kStatusBlockProtect) >> 2;
  if (level == 0) return model_.size;
  if (level == 7) return 0;
  // Level 1 protects the top 1/64 of the part, each further level doubles it.
  uint32_t bytes = (model_.size / 64) << (level - 1);
  return model_.size - std::min(bytes, model_.size);
}

bool SpiNor::isProtected(uint32_t start, uint32_t length) const {
  return start + length > protectedFrom();
}

void SpiNor::startBusy(uint32_t durationUs) {
  busyUntilUs_ = now() + durationUs;
}

void SpiNor::select() {
  if (selected_) return;
  selected_ = true;
  // Whether a frame counts is decided when it starts: one begun while busy executes nothing and
  // answers only status reads.
  ignoreFrame_ = busy();
  frame_.clear();
  frameLength_ = 0;
}

uint32_t SpiNor::frameAddress() const {
  // The 24-bit address wraps at the part size: on a 2 MB part, address 0x3FFFF0 becomes 0x1FFFF0.
  return static_cast<uint32_t>(frame_[1] << 16 | frame_[2] << 8 | frame_[3]) % model_.size;
}

uint8_t SpiNor::answer(size_t index) const {
  // The opcode byte itself clocks back 0xFF; a status read repeats the live status for every later
  // byte, and ID bytes repeat every three.
  if (index == 0) return 0xFF;
  uint8_t op = frame_[0];
  if (is(op, kSlotReadStatus)) return status();
  if (op == kOpReadStatus2 && model_.statusBytes == 2) return status2_;
  if (ignoreFrame_ || aaiActive_) return 0xFF;
  auto dataAt = [&](size_t first) -> uint8_t {
    if (index < first) return 0xFF;
    return cells_.bytes()[(frameAddress() + (index - first)) % model_.size];
  };
  if (is(op, kSlotRead)) return dataAt(4);
  if (is(op, kSlotFastRead)) return dataAt(5);
  auto idAt = [&](const std::optional<NorId>& id, size_t first) -> uint8_t {
    if (!id || index < first) return 0xFF;
    return (*id)[(index - first) % 3];
  };
  if (op == kIdJedec) return idAt(model_.jedecId, 1);
  if (op == kIdManufacturerDevice) return idAt(model_.rems, 4);
  if (op == kIdDevice) return idAt(model_.res, 4);
  return 0xFF;
}

uint8_t SpiNor::transfer(uint8_t out) {
  if (!selected_) return 0xFF;
  size_t index = frameLength_++;
  bool isProgram = !frame_.empty() && (is(frame_[0], kSlotPageProgram));
  // Non-program frames keep only their first 8 bytes, while frameLength_ counts every byte
  // clocked.
  if (frame_.size() < kHeaderBytes || isProgram) frame_.push_back(out);
  if (isProgram) {
    // The page buffer keeps only the last page of data: dropping a whole page of the oldest
    // data keeps every later byte at its place in the buffer.
    size_t page = norPageSize(model_.cls);
    // With 256-byte pages, a frame of 4 + 513 bytes drops 256 data bytes. Because a whole page is
    // dropped, each remaining byte still maps to its own column in program().
    if (frame_.size() > 4 + 2 * page) {
      frame_.erase(frame_.begin() + 4, frame_.begin() + 4 + static_cast<std::ptrdiff_t>(page));
    }
  }
  return answer(index);
}

void SpiNor::send(std::span<const uint8_t> out) {
  size_t header = 0;
  while (header < out.size() && selected_ && frameLength_ < 4) transfer(out[header++]);
  out = out.subspan(header);
  if (!selected_ || frameLength_ < 4 || !is(frame_[0], kSlotPageProgram)) {
    for (uint8_t b : out) transfer(b);
    return;
  }
  frameLength_ += out.size();
  frame_.insert(frame_.end(), out.begin(), out.end());
  // As `transfer` keeps it: whole pages of the oldest data dropped until at most two are left.
  const size_t page = norPageSize(model_.cls);
  const size_t data = frame_.size() - 4;
  if (data > 2 * page) {
    // Leaves more than one and at most two pages: with 256-byte pages and 1000 data bytes, (1000 -
    // 257) / 256 × 256 = 512 are dropped and 488 stay.
    const size_t drop = (data - page - 1) / page * page;
    frame_.erase(frame_.begin() + 4, frame_.begin() + 4 + static_cast<std::ptrdiff_t>(drop));
  }
}

void SpiNor::receive(std::span<uint8_t> in) {
  // The fast path runs only when answer() would return cell data for every byte; opcodes that also
  // match a status or program slot take the byte-wise path.
  const bool plainRead = selected_ && frameLength_ >= 4 && !ignoreFrame_ && !aaiActive_ &&
                         is(frame_[0], kSlotRead) && !is(frame_[0], kSlotReadStatus) &&
                         !is(frame_[0], kSlotPageProgram) &&
                         !(frame_[0] == kOpReadStatus2 && model_.statusBytes == 2);
  if (!plainRead) {
    for (uint8_t& b : in) b = transfer(0xFF);
    return;
  }
  while (frame_.size() < kHeaderBytes) frame_.push_back(0xFF);
  const std::span<const uint8_t> cells = cells_.bytes();
  // Continues where byte-wise clocking would: data byte frameLength_ - 4 after the address, with
  // the copy loop wrapping at the part end.
  size_t at = (frameAddress() + (frameLength_ - 4)) % model_.size;
  frameLength_ += in.size();
  for (size_t done = 0; done < in.size();) {
    const size_t run = std::min(in.size() - done, model_.size - at);
    std::memcpy(in.data() + done, cells.data() + at, run);
    done += run;
    at = 0;
  }
}

void SpiNor::abort() {
  selected_ = false;
  frame_.clear();
  frameLength_ = 0;
}

void SpiNor::deselect() {
  if (!selected_) return;
  selected_ = false;
  if (!ignoreFrame_ && !frame_.empty()) execute();
  frame_.clear();
  frameLength_ = 0;
}

void SpiNor::execute() {
  const uint8_t op = frame_[0];
  const size_t n = frameLength_;
  const NorTiming& timing = norTiming(model_.cls);
  bool resetWasEnabled = resetEnabled_;
  // Every frame, even a status read, cancels a pending reset enable, so 0x99 acts only in the
  // frame right after 0x66.
  resetEnabled_ = false;

  if (is(op, kSlotReadStatus) || op == kOpReadStatus2) return;
  if (aaiActive_) {
    // During auto-address-increment programming only its next byte and write disable count.
    if (is(op, kSlotAaiProgram) && n == 2) programAai();
    if (is(op, kSlotWriteDisable) && n == 1) aaiActive_ = writeEnable_ = false;
    return;
  }
  if (n == 1) {
    if (is(op, kSlotWriteEnable)) {
      writeEnable_ = true;
    } else if (is(op, kSlotWriteDisable)) {
      writeEnable_ = false;
    } else if (is(op, kSlotEnableWriteStatus)) {
      enableWriteStatus_ = true;
    } else if (is(op, kSlotChipErase)) {
      // Chip erase time scales with size in 64 KB units, at least one: a 512 KB part takes 8
      // units, a 32 KB part 1.
      uint32_t units = std::max<uint32_t>(1, model_.size / (64 * 1024));
      erase(0, model_.size, timing.chipErasePer64kUs * units);
    } else if (op == kOpResetEnable && model_.cls == NorClass::kGeneric) {
      resetEnabled_ = true;
    } else if (op == kOpReset && resetWasEnabled) {
      writeEnable_ = enableWriteStatus_ = false;
    }
    return;
  }
  if (is(op, kSlotWriteStatus) || (op == kOpWriteStatus2 && model_.statusBytes == 2)) {
    writeStatus();
    return;
  }
  // Erases need exactly the opcode plus three address bytes; longer or shorter frames do nothing.
  if (n == 4 && is(op, kSlotSectorErase)) {
    erase(frameAddress() & ~(kSectorSize - 1), kSectorSize, timing.sectorEraseUs);
  } else if (n == 4 && is(op, kSlotBlockErase)) {
    // The last block of a part that is not a whole number of blocks ends with the part.
    uint32_t block = norBlockSize(model_.cls);
    uint32_t start = frameAddress() & ~(block - 1);
    // With 64 KB blocks on a 96 KB part, address 0x12345 starts the erase at 0x10000 and erases
    // 0x8000 bytes.
    erase(start, std::min(block, model_.size - start), timing.blockEraseUs);
  } else if (n >= 5 && is(op, kSlotPageProgram)) {
    if (writeEnable_) program(frameAddress(), frame_.data() + 4, frame_.size() - 4);
    // A page program always consumes write enable, even when the page is protected.
    writeEnable_ = false;
  } else if (n == 5 && is(op, kSlotAaiProgram)) {
    if (writeEnable_) {
      aaiActive_ = true;
      aaiAddress_ = frameAddress();
      frame_[1] = frame_[4];  // the data byte, where a continuation frame carries it
      programAai();
    }
  }
}

void SpiNor::writeStatus() {
  const size_t n = frameLength_;
  // Either write enable or enable-write-status permits the write, and both are consumed whether or
  // not it happens.
  bool allowed = writeEnable_ || enableWriteStatus_;
  bool locked = (status_ & kStatusWriteDisable) && writeProtectPin_;
  writeEnable_ = enableWriteStatus_ = false;
  if (!allowed || locked) return;
  const uint8_t op = frame_[0];
  if (op == kOpWriteStatus2) {
    if (n != 2) return;
    status2_ = frame_[1];
  } else {
    if (n != 2 && !(n == 3 && model_.statusBytes == 2)) return;
    status_ = static_cast<uint8_t>(frame_[1] & (kStatusBlockProtect | kStatusWriteDisable));
    if (n == 3) status2_ = frame_[2];
  }
  startBusy(norTiming(model_.cls).statusWriteUs);
}

void SpiNor::erase(uint32_t start, uint32_t length, uint32_t durationUs) {
  // A range that touches protection is refused whole, and write enable is consumed either way.
  bool allowed = writeEnable_ && !isProtected(start, length);
  writeEnable_ = false;
  if (!allowed) return;
  std::memset(cells_.bytes().data() + start, 0xFF, length);
  startBusy(durationUs);
}

void SpiNor::program(uint32_t address, const uint8_t* data, size_t count) {
  const uint32_t page = norPageSize(model_.cls);
  const uint32_t base = address - address % page;
  // Protection is judged on the whole page holding the address; write enable is checked by the
  // caller.
  if (isProtected(base, page)) return;
  std::array<uint8_t, 256> buffer;
  buffer.fill(0xFF);
  // The part's page buffer: data wraps to the start of the page, later bytes replace earlier.
  uint32_t column = address % page;
  // With 256-byte pages, 32 bytes from 0x1F0 fill columns 0xF0 to 0xFF, then wrap to columns 0 to
  // 15 of the same page.
  for (size_t i = 0; i < count; ++i) buffer[(column + i) % page] = data[i];
  uint8_t* cells = cells_.bytes().data() + base;
  for (uint32_t j = 0; j < page; ++j) cells[j] &= buffer[j];
  startBusy(norTiming(model_.cls).pageProgramUs);
}

void SpiNor::programAai() {
  if (isProtected(aaiAddress_, 1)) {
    aaiActive_ = writeEnable_ = false;
    return;
  }
  cells_.bytes()[aaiAddress_] &= frame_[1];
  startBusy(norTiming(model_.cls).pageProgramUs);
  // Each byte costs one page-program time, and reaching the end of the part ends the session.
  if (++aaiAddress_ >= model_.size) aaiActive_ = writeEnable_ = false;
}

}  // namespace devsim
