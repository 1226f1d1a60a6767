// The controller's flash side: the firmware behind the extension-unit flash controls (command
// slots, sector erase, address, data blocks, packets, dump, 32-bit reads) and the register-level
// SPI master and SPI command port, all driving one simulated SPI NOR part.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "devsim/flash_port.h"
#include "devsim/flash_side.h"
#include "devsim/flash_storage.h"
#include "devsim/spi_nor.h"
#include "devsim/unit_controls.h"

namespace devsim {

// Statuses the flash side answers with (HRESULT convention).
constexpr int32_t kFlashOk = 0;
constexpr int32_t kFlashBadRequest = static_cast<int32_t>(0x80070057);   // wrong length or value
constexpr int32_t kFlashUnsupported = static_cast<int32_t>(0x80070032);  // no such direction
constexpr int32_t kFlashTimeout = static_cast<int32_t>(0x80070079);      // the part never got ready

// Extra slot number that arms an ID read: control 8 then gives the ID opcode and control 23
// returns the three ID bytes.
constexpr uint8_t kIdReadSlot = 13;
constexpr uint16_t kPacketLength = 64;
constexpr uint16_t kDumpLength = 64;
constexpr uint16_t kIdLength = 3;
// How long the firmware waits for the part to finish an operation before it gives up.
constexpr int64_t kReadyTimeoutUs = 3'000'000;
constexpr int64_t kReadyPollUs = 100;

// Block length of control 15 when the configuration leaves it open.
uint32_t defaultBlockSize(int chipCode);

class FlashController final : public FlashSide {
 public:
  FlashController(int chipCode, std::unique_ptr<FlashStorage> storage, NorModel model,
                  uint32_t blockSize, uint8_t status);

  bool ownsControl(uint8_t selector) const override;
  uint16_t controlLength(uint8_t selector) const override;
  int32_t getControl(uint8_t selector, std::span<uint8_t> out) override;
  int32_t setControl(uint8_t selector, std::span<const uint8_t> in) override;

  bool ownsRegister(uint16_t address) const override;
  uint8_t readRegister(uint16_t address) override;
  void writeRegister(uint16_t address, uint8_t value) override;

  void setWriteProtectPin(bool asserted) override { flash_.setWriteProtectPin(asserted); }
  std::span<const uint8_t> contents() const override { return storage_->bytes(); }
  void reset() override;
  void flipBits(uint32_t offset, uint32_t length, uint32_t seed) override;

  SpiNor& flash() { return flash_; }

 private:
  bool hasCommandPort() const;
  uint8_t slot(NorSlot s) const { return slots_[s - 1]; }

  // The firmware's flash routines, using the opcodes loaded into the slots.
  int32_t waitReady();
  void sendFrame(std::span<const uint8_t> bytes);
  void sendAddressed(uint8_t opcode, uint32_t address, std::span<const uint8_t> data = {});
  int32_t eraseSector(uint32_t address);
  int32_t program(uint32_t address, std::span<const uint8_t> data);
  int32_t programAai(uint32_t address, std::span<const uint8_t> data);
  int32_t read(uint32_t address, std::span<uint8_t> out);
  int32_t readId(std::span<uint8_t> out);
  int32_t writePacket(std::span<const uint8_t> packet);

  int chipCode_;
  std::unique_ptr<FlashStorage> storage_;
  SpiNor flash_;
  SpiMaster master_;
  SpiCommandPort port_;
  uint32_t blockSize_;

  std::array<uint8_t, kNorSlotCount> slots_{};
  uint8_t selectedSlot_ = 1;
  uint8_t idOpcode_ = kIdJedec;
  uint8_t attribute_ = 0;
  uint32_t address_ = 0;
  uint32_t eraseAddress_ = 0;
  uint32_t dumpAddress_ = 0;
  uint32_t register32Address_ = 0;
};

}  // namespace devsim
