// The SPI NOR flash parts the simulator can carry: their identification bytes per ID instruction,
// sizes, native command sets and the timing class that sets their program and erase durations.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace devsim {

// Command slots of a command set, in the order the controller's slot table holds them (1 to 12).
enum NorSlot : uint8_t {
  kSlotRead = 1,
  kSlotFastRead,
  kSlotReadStatus,
  kSlotWriteEnable,
  kSlotWriteDisable,
  kSlotSectorErase,
  kSlotBlockErase,
  kSlotChipErase,
  kSlotPageProgram,
  kSlotAaiProgram,
  kSlotEnableWriteStatus,
  kSlotWriteStatus,
};
constexpr int kNorSlotCount = 12;
constexpr uint8_t kNoOpcode = 0xFF;  // a command the part lacks

// Opcodes of slots 1 to 12 (index 0 is slot 1) and the attribute byte of the command set
// (1: byte-wise auto-address-increment programming, 2: 32-byte page family, 0: none).
struct NorCommandSet {
  std::array<uint8_t, kNorSlotCount> opcodes;
  uint8_t attribute;

  constexpr uint8_t opcode(NorSlot slot) const { return opcodes[slot - 1]; }
};

// Program and erase behaviour of a family of parts.
enum class NorClass : uint8_t {
  kGeneric,    // 256-byte pages, 4 KB sectors, 64 KB blocks
  kSstByte,    // byte program and byte-wise auto-address-increment programming, 32 KB blocks
  kPmc,        // 256-byte pages, 0xD7 sector erase
  kEon,        // 256-byte pages
  kAtmel,      // 256-byte pages, no chip erase command
  kSmallPage,  // 32-byte pages
};

// Durations of the part's internal operations, in microseconds.
struct NorTiming {
  uint32_t pageProgramUs;      // one page (one byte for byte-programming parts)
  uint32_t sectorEraseUs;      // 4 KB
  uint32_t blockEraseUs;       // one block (32 KB or 64 KB as the part has it)
  uint32_t chipErasePer64kUs;  // chip erase, per 64 KB of the part
  uint32_t statusWriteUs;
};

// Identification bytes returned for one ID instruction (0x9F, 0x90 or 0xAB).
using NorId = std::array<uint8_t, 3>;

enum NorIdInstruction : uint8_t {
  kIdJedec = 0x9F,
  kIdManufacturerDevice = 0x90,
  kIdDevice = 0xAB,
};

// A row of the part table. Rows name their fields; an answer the part does not give is left out.
struct NorPartInfo {
  uint8_t code = 0;  // flash type code, 1 to 82
  const char* name = nullptr;
  uint32_t size = 0;                            // bytes
  std::optional<NorId> jedecId = std::nullopt;  // answer to 0x9F
  std::optional<NorId> rems = std::nullopt;     // answer to 0x90
  std::optional<NorId> res = std::nullopt;      // answer to 0xAB
  uint8_t statusBytes = 1;   // 2 when the part has a second status register (read 0x35)
  uint8_t commandTable = 0;  // 1 to 6: a native command set of its own; 0: the default
};

constexpr int kFirstNorCode = 1;
constexpr int kLastNorCode = 82;

// All built-in parts, by ascending code.
std::span<const NorPartInfo> norParts();
// The part with the given code, or nullptr.
const NorPartInfo* findNorPart(int code);

// Command table number of a code (1 to 6; 0 for the default table).
int norCommandTableNumber(int code);
const NorCommandSet& norCommandTable(int tableNumber);
// The default table: what a controller's slot table holds at power-up.
const NorCommandSet& norDefaultCommandSet();

NorClass norClassOfTable(int tableNumber);
const NorTiming& norTiming(NorClass cls);
uint32_t norPageSize(NorClass cls);
// Size of the block that the block-erase command of the class erases.
uint32_t norBlockSize(NorClass cls);

}  // namespace devsim
