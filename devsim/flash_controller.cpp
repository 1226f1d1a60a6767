/*
 * Emulates a controller's SPI flash engine as the host drives it. Vendor controls pick command
 * slots and opcodes, set addresses, erase sectors, and program or read blocks, packets, dumps, ID
 * bytes and memory-mapped 32-bit reads. Registers go to the SPI master or, on the newer
 * generations, to the command port. Each flash operation is carried out as firmware would do it:
 * opcode, 24-bit address and data are framed by select and deselect on the NOR model, and its
 * status is polled. The host-visible state (slots, attribute, addresses) lives here and is
 * restored by reset(), which the constructor also runs.
 */
#include "devsim/flash_controller.h"

#include <algorithm>
#include <random>
#include <vector>

#include "base/bytes.h"
#include "base/clock.h"

namespace devsim {
namespace {

// The chips whose SPI engine programs in fixed 64-byte frames from the current address (unless
// the attribute asks for 32-byte pages or byte programming).
bool programsIn64ByteFrames(int chipCode) {
  return chipCode >= 102 && chipCode <= 104;
}

// Values of the command attribute control: 1 switches programming to byte-at-a-time AAI, 2 to
// 32-byte pages, and any other value keeps the engine's own framing.
constexpr uint8_t kAttributeAai = 1;
constexpr uint8_t kAttributePage32 = 2;

// The chips with the SPI command port and the memory-mapped 32-bit read.
bool isNewerGeneration(int chipCode) {
  return chipCode == 110 || chipCode == 113 || chipCode == 115;
}

// Chip-select level that selects the flash on the SPI master.
uint8_t selectLevelOf(int chipCode) {
  return (chipCode == 102 || chipCode == 103) ? 2 : 0;
}

constexpr uint32_t kSerialFlashWindow = 0x800000;  // bit 23 of a 32-bit read address

}  // namespace

uint32_t defaultBlockSize(int chipCode) {
  return isNewerGeneration(chipCode) ? 4096 : 1024;
}

// flash_ is built on *storage_, and master_ and port_ on flash_, so the members must be declared
// in that order for these references to be valid.
FlashController::FlashController(int chipCode, std::unique_ptr<FlashStorage> storage,
                                 NorModel model, uint32_t blockSize, uint8_t status)
    : chipCode_(chipCode),
      storage_(std::move(storage)),
      flash_(std::move(model), *storage_, status),
      master_(flash_, selectLevelOf(chipCode)),
      port_(flash_),
      blockSize_(blockSize) {
  reset();
}

bool FlashController::hasCommandPort() const {
  return isNewerGeneration(chipCode_);
}

// Controls outside this set make both accessors return kFlashUnsupported; the 32-bit register pair
// exists only with the command port.
bool FlashController::ownsControl(uint8_t selector) const {
  switch (selector) {
    case ctl::kCommandSlot:
    case ctl::kCommandOpcode:
    case ctl::kSectorErase:
    case ctl::kFlashAddress:
    case ctl::kFlashBlock:
    case ctl::kCommandAttribute:
    case ctl::kFlashPacket:
    case ctl::kFlashDump: return true;
    case ctl::kRegister32Address:
    case ctl::kRegister32Value: return hasCommandPort();
    default: return false;
  }
}

uint16_t FlashController::controlLength(uint8_t selector) const {
  switch (selector) {
    case ctl::kCommandSlot:
    case ctl::kCommandOpcode:
    case ctl::kCommandAttribute: return 1;
    case ctl::kSectorErase:
    case ctl::kFlashAddress:
    case ctl::kRegister32Address:
    case ctl::kRegister32Value: return 4;
    case ctl::kFlashBlock: return static_cast<uint16_t>(blockSize_);
    case ctl::kFlashPacket: return kPacketLength;
    // While the ID read slot is selected, a dump returns ID bytes and has the ID length instead of
    // the dump length.
    case ctl::kFlashDump: return selectedSlot_ == kIdReadSlot ? kIdLength : kDumpLength;
    default: return 0;
  }
}

int32_t FlashController::getControl(uint8_t selector, std::span<uint8_t> out) {
  if (!ownsControl(selector)) return kFlashUnsupported;
  if (out.size() != controlLength(selector)) return kFlashBadRequest;
  switch (selector) {
    case ctl::kCommandSlot: out[0] = selectedSlot_; return kFlashOk;
    case ctl::kCommandOpcode:
      // Slots are numbered from 1, so slot n is slots_[n - 1]; the ID read slot keeps its own
      // opcode.
      out[0] = selectedSlot_ == kIdReadSlot ? idOpcode_ : slots_[selectedSlot_ - 1];
      return kFlashOk;
    case ctl::kCommandAttribute: out[0] = attribute_; return kFlashOk;
    case ctl::kSectorErase: base::putLe32(out.data(), eraseAddress_); return kFlashOk;
    case ctl::kFlashAddress: base::putLe32(out.data(), address_); return kFlashOk;
    case ctl::kRegister32Address: base::putLe32(out.data(), register32Address_); return kFlashOk;
    case ctl::kFlashBlock:
    case ctl::kFlashPacket: {
      // Block and packet reads share address_ and advance it by the read length even when the read
      // fails, so consecutive reads stream through the flash.
      int32_t s = read(address_, out);
      address_ += static_cast<uint32_t>(out.size());
      return s;
    }
    case ctl::kFlashDump: {
      if (selectedSlot_ == kIdReadSlot) return readId(out);
      // Dumps keep their own address and never move address_.
      int32_t s = read(dumpAddress_, out);
      dumpAddress_ += static_cast<uint32_t>(out.size());
      return s;
    }
    case ctl::kRegister32Value:
      // Only addresses with bit 23 set map to the flash, and their low 23 bits are the offset:
      // 0x801000 reads flash offset 0x1000.
      if (!(register32Address_ & kSerialFlashWindow)) return kFlashUnsupported;
      return read(register32Address_ & (kSerialFlashWindow - 1), out);
    default: return kFlashUnsupported;
  }
}

int32_t FlashController::setControl(uint8_t selector, std::span<const uint8_t> in) {
  if (!ownsControl(selector)) return kFlashUnsupported;
  if (selector == ctl::kFlashDump || selector == ctl::kRegister32Value) return kFlashUnsupported;
  // Control 22 also takes a 4-byte dump address.
  bool dumpAddress = selector == ctl::kFlashPacket && in.size() == 4;
  // The chips with 4096-byte blocks also take a quarter block (1024 bytes) on control 15.
  bool quarterBlock =
      selector == ctl::kFlashBlock && hasCommandPort() && blockSize_ == 4096 && in.size() == 1024;
  // Apart from those two forms the payload must be exactly controlLength; a quarter block programs
  // 1024 bytes and advances the address by 1024.
  if (!dumpAddress && !quarterBlock && in.size() != controlLength(selector))
    return kFlashBadRequest;
  base::ByteView view(in);
  switch (selector) {
    case ctl::kCommandSlot:
      // Slot numbers run from 1 to kIdReadSlot; 0 or anything higher is refused and leaves the
      // selection as it was.
      if (in[0] < 1 || in[0] > kIdReadSlot) return kFlashBadRequest;
      selectedSlot_ = in[0];
      return kFlashOk;
    case ctl::kCommandOpcode:
      if (selectedSlot_ == kIdReadSlot) {
        idOpcode_ = in[0];
      } else {
        slots_[selectedSlot_ - 1] = in[0];
      }
      return kFlashOk;
    case ctl::kCommandAttribute: attribute_ = in[0]; return kFlashOk;
    // The erase address is stored before erasing, so it reads back even when the erase times out.
    case ctl::kSectorErase: eraseAddress_ = *view.le32(0); return eraseSector(eraseAddress_);
    case ctl::kFlashAddress: address_ = *view.le32(0); return kFlashOk;
    case ctl::kRegister32Address: register32Address_ = *view.le32(0); return kFlashOk;
    case ctl::kFlashBlock: {
      int32_t s = program(address_, in);
      address_ += static_cast<uint32_t>(in.size());
      return s;
    }
    case ctl::kFlashPacket:
      if (dumpAddress) {
        dumpAddress_ = *view.le32(0);
        if (selectedSlot_ == kIdReadSlot) selectedSlot_ = 1;  // a dump ends the ID read mode
        return kFlashOk;
      }
      return writePacket(in);
    default: return kFlashUnsupported;
  }
}

bool FlashController::ownsRegister(uint16_t address) const {
  return SpiMaster::owns(address) || (hasCommandPort() && SpiCommandPort::owns(address));
}

uint8_t FlashController::readRegister(uint16_t address) {
  if (SpiMaster::owns(address)) return master_.read(address);
  if (hasCommandPort() && SpiCommandPort::owns(address)) return port_.read(address);
  return 0;
}

void FlashController::writeRegister(uint16_t address, uint8_t value) {
  if (SpiMaster::owns(address)) {
    master_.write(address, value);
  } else if (hasCommandPort() && SpiCommandPort::owns(address)) {
    port_.write(address, value);
  }
}

void FlashController::reset() {
  // Aborts the flash model's current operation before restoring the default command set, slot 1,
  // the JEDEC ID opcode and zero addresses.
  flash_.abort();
  master_.reset();
  port_.reset();
  slots_ = norDefaultCommandSet().opcodes;
  attribute_ = norDefaultCommandSet().attribute;
  selectedSlot_ = 1;
  idOpcode_ = kIdJedec;
  address_ = eraseAddress_ = dumpAddress_ = register32Address_ = 0;
}

void FlashController::flipBits(uint32_t offset, uint32_t length, uint32_t seed) {
  std::span<uint8_t> cells = storage_->bytes();
  if (offset >= cells.size()) return;
  // The range is clipped to the storage: offset 0xFF0 with length 0x20 on a 0x1000-byte flash
  // changes 16 bytes, and an offset at or past the end changes nothing.
  uint32_t end = offset + std::min<uint32_t>(length, static_cast<uint32_t>(cells.size()) - offset);
  std::mt19937 random(seed);
  // The seeded generator makes the damage reproducible, and each byte gets exactly one of its 8
  // bits flipped.
  for (uint32_t a = offset; a < end; ++a) cells[a] ^= static_cast<uint8_t>(1u << (random() % 8));
}

// ---- firmware flash routines ----

void FlashController::sendFrame(std::span<const uint8_t> bytes) {
  flash_.select();
  flash_.send(bytes);
  flash_.deselect();
}

void FlashController::sendAddressed(uint8_t opcode, uint32_t address,
                                    std::span<const uint8_t> data) {
  flash_.select();
  flash_.transfer(opcode);
  // The address goes out high byte first in three bytes, so only its low 24 bits reach the flash.
  flash_.transfer(static_cast<uint8_t>(address >> 16));
  flash_.transfer(static_cast<uint8_t>(address >> 8));
  flash_.transfer(static_cast<uint8_t>(address));
  flash_.send(data);
  flash_.deselect();
}

int32_t FlashController::waitReady() {
  // The 0xFF after the read-status opcode is a dummy byte whose exchange returns the status.
  const uint8_t readStatus[] = {slot(kSlotReadStatus), 0xFF};
  for (int64_t waited = 0;;) {
    flash_.select();
    flash_.transfer(readStatus[0]);
    uint8_t status = flash_.transfer(readStatus[1]);
    flash_.deselect();
    if (!(status & kStatusBusy)) return kFlashOk;
    // The timeout is checked only after a busy status, so the part gets one last status read at or
    // past kReadyTimeoutUs before kFlashTimeout is returned.
    if (waited >= kReadyTimeoutUs) return kFlashTimeout;
    // The firmware polls every kReadyPollUs; the polls that would still find the part busy pass
    // as one wait (the same time, one wake-up on the real clock instead of hundreds per erase).
    const int64_t untilReady = (flash_.busyRemainingUs() + kReadyPollUs - 1) / kReadyPollUs;
    const int64_t untilTimeout = (kReadyTimeoutUs - waited + kReadyPollUs - 1) / kReadyPollUs;
    // At least one poll always passes, and a batch never runs past the timeout: with poll P and
    // 2.5 P of busy time left, untilReady is 3, so 3 P pass in one step.
    const int64_t polls = std::max<int64_t>(1, std::min(untilReady, untilTimeout));
    base::clock().passUs(polls * kReadyPollUs);
    waited += polls * kReadyPollUs;
  }
}

int32_t FlashController::eraseSector(uint32_t address) {
  // The part must be idle before the write enable; the final wait returns only once the erase is
  // done or timed out.
  if (int32_t s = waitReady(); s != kFlashOk) return s;
  const uint8_t writeEnable[] = {slot(kSlotWriteEnable)};
  sendFrame(writeEnable);
  sendAddressed(slot(kSlotSectorErase), address);
  return waitReady();
}

int32_t FlashController::program(uint32_t address, std::span<const uint8_t> data) {
  if (attribute_ == kAttributeAai) return programAai(address, data);
  // 32-byte pages are honoured by every engine: each page program stops at the next 32-byte
  // boundary, so a block lands as it is on a 32-byte-page part.
  const bool page32 = attribute_ == kAttributePage32;
  const bool fixedFrames = !page32 && programsIn64ByteFrames(chipCode_);
  const uint32_t frame = fixedFrames ? 64 : (page32 ? 32 : 256);
  const uint8_t writeEnable[] = {slot(kSlotWriteEnable)};
  size_t done = 0;
  while (done < data.size()) {
    uint32_t at = address + static_cast<uint32_t>(done);
    // A fixed-frame engine sends whole frames from wherever it stands; the others stop each
    // frame at the next frame boundary of the flash.
    size_t room = fixedFrames ? frame : frame - at % frame;
    size_t n = std::min(room, data.size() - done);
    if (int32_t s = waitReady(); s != kFlashOk) return s;
    // A page program clears the part's write-enable latch, so every frame needs its own write
    // enable.
    sendFrame(writeEnable);
    sendAddressed(slot(kSlotPageProgram), at, data.subspan(done, n));
    done += n;
  }
  return waitReady();
}

int32_t FlashController::programAai(uint32_t address, std::span<const uint8_t> data) {
  // Empty data returns at once, without even waiting for the part.
  if (data.empty()) return kFlashOk;
  const uint8_t writeEnable[] = {slot(kSlotWriteEnable)};
  const uint8_t aai = slot(kSlotAaiProgram);
  if (int32_t s = waitReady(); s != kFlashOk) return s;
  sendFrame(writeEnable);
  // In AAI only the first byte carries the address and each later byte is sent with the opcode
  // alone, as the part advances the address itself; the write disable ends the sequence.
  sendAddressed(aai, address, data.first(1));
  for (size_t i = 1; i < data.size(); ++i) {
    if (int32_t s = waitReady(); s != kFlashOk) return s;
    const uint8_t next[] = {aai, data[i]};
    sendFrame(next);
  }
  if (int32_t s = waitReady(); s != kFlashOk) return s;
  const uint8_t writeDisable[] = {slot(kSlotWriteDisable)};
  sendFrame(writeDisable);
  return kFlashOk;
}

int32_t FlashController::read(uint32_t address, std::span<uint8_t> out) {
  if (int32_t s = waitReady(); s != kFlashOk) return s;
  flash_.select();
  flash_.transfer(slot(kSlotRead));
  flash_.transfer(static_cast<uint8_t>(address >> 16));
  flash_.transfer(static_cast<uint8_t>(address >> 8));
  flash_.transfer(static_cast<uint8_t>(address));
  flash_.receive(out);
  flash_.deselect();
  return kFlashOk;
}

int32_t FlashController::readId(std::span<uint8_t> out) {
  if (int32_t s = waitReady(); s != kFlashOk) return s;
  flash_.select();
  flash_.transfer(idOpcode_);
  // The JEDEC ID opcode is followed directly by the ID bytes; other ID opcodes first take three
  // zero address bytes.
  if (idOpcode_ != kIdJedec) {
    for (int i = 0; i < 3; ++i) flash_.transfer(0);
  }
  for (uint8_t& b : out) b = flash_.transfer(0xFF);
  flash_.deselect();
  return kFlashOk;
}

int32_t FlashController::writePacket(std::span<const uint8_t> packet) {
  int32_t s;
  if (chipCode_ == 106) {
    // This generation's packet carries its data count in the first byte.
    size_t count = std::min<size_t>(packet[0], packet.size() - 1);
    s = program(address_, packet.subspan(1, count));
  } else {
    s = program(address_, packet);
  }
  // The address always advances by a whole packet, whatever count was programmed, so each packet
  // maps to its own fixed-size slice of the flash.
  address_ += kPacketLength;
  return s;
}

}  // namespace devsim
