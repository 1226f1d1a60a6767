// A simulated SPI NOR flash part as its pins see it: chip select, a byte in for every byte out,
// and the command executed when chip select is released. It keeps the rules of real NOR parts:
// erase sets bytes to 0xFF, programming only clears bits, every erase, program and status write
// needs the write enable latch (and clears it), the block-protect bits refuse erase and program
// of the protected range, the status-register write disable bit together with an asserted
// write-protect pin refuses status writes, and the part is busy for a while after each of these
// operations (on the process clock), answering nothing but status reads meanwhile.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <span>
#include <vector>

#include "devsim/flash_storage.h"
#include "devsim/nor_parts.h"

namespace devsim {

// What one part is: identification, size and its native command set.
struct NorModel {
  std::string name;
  uint32_t size = 0;
  std::optional<NorId> jedecId;  // answered to 0x9F
  std::optional<NorId> rems;     // answered to 0x90 (after three address bytes)
  std::optional<NorId> res;      // answered to 0xAB (after three dummy bytes)
  NorCommandSet commands{};      // the opcodes the part understands
  NorClass cls = NorClass::kGeneric;
  uint8_t statusBytes = 1;
};

NorModel norModelOf(const NorPartInfo& part);
// A part that answers `jedecId` to 0x9F (and nothing to 0x90 and 0xAB), with the common
// command set.
NorModel customNorModel(const NorId& jedecId, uint32_t size);

// Status register bits.
constexpr uint8_t kStatusBusy = 0x01;
constexpr uint8_t kStatusWriteEnable = 0x02;
constexpr uint8_t kStatusBlockProtect = 0x1C;  // BP2..BP0
constexpr uint8_t kStatusWriteDisable = 0x80;  // SRWD: with the WP# pin asserted, no status write

class SpiNor {
 public:
  // `cells` must outlive the part. `status` is the status register at power-up.
  SpiNor(NorModel model, FlashStorage& cells, uint8_t status = 0);

  void select();
  uint8_t transfer(uint8_t out);
  // A run of bytes whose answers are not used: the same as `transfer` for each byte, with the
  // data of a page program taken at once.
  void send(std::span<const uint8_t> out);
  // The answers to a run of 0xFF bytes: the same as `transfer(0xFF)` for each, with the data of
  // a plain read copied at once.
  void receive(std::span<uint8_t> in);
  // Releases chip select; a complete command is executed now.
  void deselect();
  // Drops a half-sent command without executing it (the controller was reset mid-transfer).
  void abort();

  void setWriteProtectPin(bool asserted) { writeProtectPin_ = asserted; }
  bool writeProtectPin() const { return writeProtectPin_; }

  bool busy() const;
  int64_t busyRemainingUs() const;
  uint8_t status() const;
  uint8_t status2() const { return status2_; }
  // First address of the range the block-protect bits protect (the size when none).
  uint32_t protectedFrom() const;

  const NorModel& model() const { return model_; }
  FlashStorage& cells() { return cells_; }
  const FlashStorage& cells() const { return cells_; }

 private:
  bool is(uint8_t opcode, NorSlot slot) const;
  uint8_t answer(size_t index) const;
  uint32_t frameAddress() const;
  void execute();
  void writeStatus();
  void erase(uint32_t start, uint32_t length, uint32_t durationUs);
  void program(uint32_t address, const uint8_t* data, size_t count);
  void programAai();
  bool isProtected(uint32_t start, uint32_t length) const;
  void startBusy(uint32_t durationUs);

  NorModel model_;
  FlashStorage& cells_;
  uint8_t status_ = 0;  // the stored bits (block protect, SRWD); busy and WEL are kept apart
  uint8_t status2_ = 0;
  bool writeEnable_ = false;
  bool enableWriteStatus_ = false;  // EWSR of byte-programming parts
  bool resetEnabled_ = false;
  bool aaiActive_ = false;
  uint32_t aaiAddress_ = 0;
  bool writeProtectPin_ = false;
  int64_t busyUntilUs_ = 0;

  bool selected_ = false;
  bool ignoreFrame_ = false;    // selected while busy: only status reads are answered
  std::vector<uint8_t> frame_;  // opcode, address and (for a page program) the data
  size_t frameLength_ = 0;      // bytes clocked since select
};

}  // namespace devsim
