// The serial flash parts the library knows and their SPI command sets, as data.
//
// A flash type code names a part: 0 none, 1 to 82 the built-in parts below, 83 a part described
// by an extension file. Each part carries the identification triples that the three ID-read
// instructions return (0x9F JEDEC ID, 0x90 manufacturer/device ID, 0xAB device ID); a part may
// lack any of them, and then it is reached only by its code.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace camlib {

namespace flash_tables {

// An identification triple packed as 0xAABBCC (first byte read in the high bits).
using PackedId = uint32_t;
inline constexpr PackedId kNoId = 0xFFFFFFFFu;

constexpr PackedId packId(uint8_t a, uint8_t b, uint8_t c) {
  return static_cast<PackedId>(a) << 16 | static_cast<PackedId>(b) << 8 | c;
}

// What a part needs that the others do not, as flags of its row.
enum FlashQuirk : uint8_t {
  kQuirkEwsr = 1 << 0,             // a status register write is enabled with EWSR, not WREN
  kQuirkTwoStatusBytes = 1 << 1,   // the status register write takes two bytes
  kQuirkInterleaved32 = 1 << 2,    // chips 102 to 104 program it in interleaved 32-byte halves
  kQuirkRescuable = 1 << 3,        // a refused download gets the status register rescue
  kQuirkImageTypeMark7F = 1 << 4,  // the image's flash type byte becomes 0x7F before writing
};

// A row of the part table. Rows name their fields; an identification the part lacks is left out
// (kNoId), as are quirks and the command table when the part has none of its own.
struct FlashPart {
  uint8_t code;
  const char* name;              // nullptr: the code has no part entry ("UNDEFINED")
  uint32_t size;                 // bytes
  PackedId jedec = kNoId;        // instruction 0x9F
  PackedId manufDevice = kNoId;  // instruction 0x90 (manufacturer, device, manufacturer)
  PackedId deviceId = kNoId;     // instruction 0xAB
  uint8_t quirks = 0;            // FlashQuirk flags
  uint8_t commandTable = 0;      // 1 to 6: a fixed command table of its own; 0: the default table
};

inline constexpr uint32_t kKB = 1024;
inline constexpr uint32_t kMB = 1024 * 1024;

inline constexpr uint8_t kFirstBuiltInCode = 1;
inline constexpr uint8_t kLastBuiltInCode = 82;
inline constexpr uint8_t kExtensionFlashCode = 83;
inline constexpr uint8_t kUndefinedCode = 33;

// Indexed by code - 1.
// clang-format off
inline constexpr std::array<FlashPart, 82> kFlashParts{{
    {.code = 1, .name = "MX25L512", .size = 64 * kKB, .manufDevice = 0xC205C2, .quirks = kQuirkEwsr},
    {.code = 2, .name = "GD25Q512", .size = 64 * kKB, .jedec = 0xC84010, .manufDevice = 0xC805C8, .quirks = kQuirkTwoStatusBytes},
    {.code = 3, .name = "FM25F005", .size = 64 * kKB, .jedec = 0xA13110, .manufDevice = 0xA105A1},
    {.code = 4, .name = "FM25F01", .size = 128 * kKB, .jedec = 0xA13111},
    {.code = 5, .name = "MD25D512", .size = 64 * kKB, .manufDevice = 0x510551},
    {.code = 6, .name = "MD25D10", .size = 128 * kKB, .jedec = 0x514011, .manufDevice = 0x511051, .quirks = kQuirkInterleaved32},
    {.code = 7, .name = "MX25L1006E", .size = 128 * kKB, .jedec = 0xC22011, .manufDevice = 0xC210C2},
    {.code = 8, .name = "GT25F512", .size = 64 * kKB, .jedec = 0xC4D920, .manufDevice = 0x9D05C4},
    {.code = 9, .name = "PM25LQ512", .size = 64 * kKB},
    {.code = 10, .name = "W25X05CL", .size = 64 * kKB, .jedec = 0xEF3010, .manufDevice = 0xEF05EF, .quirks = kQuirkImageTypeMark7F},
    {.code = 11, .name = "MK25D40", .size = 512 * kKB, .manufDevice = 0xC212C2},
    {.code = 12, .name = "ZB25D16", .size = 256 * kKB, .manufDevice = 0x5E145E},
    {.code = 13, .name = "MK25D16", .size = 256 * kKB, .jedec = 0xC22015, .manufDevice = 0xBA14BA},
    {.code = 14, .name = "GD25D10B/10C", .size = 128 * kKB, .jedec = 0xC84011, .manufDevice = 0xC810C8},
    {.code = 15, .name = "BY25Q512", .size = 64 * kKB, .manufDevice = 0xE005E0},
    {.code = 16, .name = "MX25V1006F", .size = 128 * kKB},
    {.code = 17, .name = "W25X10CL", .size = 128 * kKB, .jedec = 0xEF3011, .manufDevice = 0xEF10EF},
    {.code = 18, .name = "MK25D80", .size = 1 * kMB, .jedec = 0xBA2013},
    {.code = 19, .name = "MK25D40BT", .size = 512 * kKB},
    {.code = 20, .name = "T25S80XZ", .size = 1 * kMB, .jedec = 0xC22014},
    {.code = 21, .name = "P25Q40H/SH", .size = 512 * kKB, .jedec = 0x856013},
    {.code = 22, .name = "T25S80PW", .size = 1 * kMB, .jedec = 0xEF4014},
    {.code = 23, .name = "P25Q05H", .size = 64 * kKB, .jedec = 0x856010},
    {.code = 24, .name = "P25Q10H", .size = 128 * kKB, .jedec = 0x856011, .quirks = kQuirkTwoStatusBytes},
    {.code = 25, .name = "MX25L4006E", .size = 512 * kKB, .jedec = 0xC22013},
    {.code = 26, .name = "PM25WQ080", .size = 1 * kMB, .jedec = 0x9D1354},
    {.code = 27, .name = "PM25LQ080", .size = 1 * kMB, .jedec = 0x9D1344},
    {.code = 28, .name = "GD25LQ128", .size = 16 * kMB, .jedec = 0xC86018, .quirks = kQuirkTwoStatusBytes},
    {.code = 29, .name = "GD25LQ80", .size = 1 * kMB, .jedec = 0xC86014, .quirks = kQuirkTwoStatusBytes},
    {.code = 30, .name = "W25Q80BW", .size = 1 * kMB, .jedec = 0xEF5014, .quirks = kQuirkTwoStatusBytes},
    {.code = 31, .name = "GD25Q16C", .size = 2 * kMB, .jedec = 0xC84015, .quirks = kQuirkTwoStatusBytes},
    {.code = 32, .name = "GD25Q20C", .size = 256 * kKB, .jedec = 0xC84012},
    {.code = 33, .name = nullptr, .size = 128 * kKB, .jedec = 0x006206},
    {.code = 34, .name = "BG25Q40A", .size = 512 * kKB, .jedec = 0xE04013},
    {.code = 35, .name = "GD25Q40C", .size = 512 * kKB, .jedec = 0xC84013},
    {.code = 36, .name = "BH25D40A/B", .size = 512 * kKB, .jedec = 0x684013},
    {.code = 37, .name = "GD25D20C", .size = 256 * kKB},
    {.code = 38, .name = "MX25L2006E", .size = 256 * kKB, .jedec = 0xC22012},
    {.code = 39, .name = "MX25V2033FM1L", .size = 256 * kKB},
    {.code = 40, .name = "P25Q21H", .size = 256 * kKB, .jedec = 0x854012, .quirks = kQuirkTwoStatusBytes},
    {.code = 41, .name = "FM25W04", .size = 512 * kKB, .jedec = 0xA12813, .quirks = kQuirkRescuable},
    {.code = 42, .name = "FM25Q04", .size = 512 * kKB, .jedec = 0xA14013, .quirks = kQuirkTwoStatusBytes},
    {.code = 43, .name = "FM25W02", .size = 256 * kKB, .jedec = 0xA12812, .quirks = kQuirkTwoStatusBytes},
    {.code = 44, .name = "MX25V2035F", .size = 256 * kKB, .jedec = 0xC22312},
    {.code = 45, .name = "W25X40CLSNIG", .size = 512 * kKB, .jedec = 0xEF3013, .manufDevice = 0xEF12EF},
    {.code = 46, .name = "W25X20CLSNIG", .size = 256 * kKB, .jedec = 0xEF3012, .manufDevice = 0xEF11EF},
    {.code = 47, .name = "MX25U3235F", .size = 4 * kMB, .jedec = 0xC22536},
    {.code = 48, .name = "XT25F01", .size = 128 * kKB, .jedec = 0x0B4011},
    {.code = 49, .name = "XT25F01C/D", .size = 128 * kKB},
    {.code = 50, .name = "BH25D05", .size = 64 * kKB, .jedec = 0x684010},
    {.code = 51, .name = "BH25D10B", .size = 128 * kKB, .jedec = 0x684011},
    {.code = 52, .name = "MX25V8035F", .size = 1 * kMB, .jedec = 0xC22314},
    {.code = 53, .name = "MX25L6406E", .size = 8 * kMB, .jedec = 0xC22017},
    {.code = 54, .name = "FH25V08", .size = 1 * kMB, .jedec = 0x5E6014},
    {.code = 55, .name = "P25Q80H", .size = 1 * kMB, .jedec = 0x856014, .quirks = kQuirkTwoStatusBytes},
    {.code = 56, .name = "GD25Q80CTIG", .size = 1 * kMB, .jedec = 0xC84014, .quirks = kQuirkTwoStatusBytes},
    {.code = 57, .name = "EN25Q80C-104GIP2A", .size = 1 * kMB, .jedec = 0x1C3014},
    {.code = 58, .name = "MX25V4035F", .size = 512 * kKB, .jedec = 0xC22313},
    {.code = 59, .name = "P25Q11H", .size = 128 * kKB, .jedec = 0x854011, .quirks = kQuirkTwoStatusBytes},
    {.code = 60, .name = "XM25QH10B", .size = 128 * kKB, .jedec = 0x204011},
    {.code = 61, .name = "XM25QH40B", .size = 512 * kKB, .jedec = 0x204013},
    {.code = 62, .name = "GD25WD40C", .size = 512 * kKB, .jedec = 0xC86413},
    {.code = 63, .name = "GD25WD20C", .size = 256 * kKB, .jedec = 0xC86412},
    {.code = 64, .name = "AT25SF161", .size = 2 * kMB, .jedec = 0x1F8601, .quirks = kQuirkTwoStatusBytes},
    {.code = 65, .name = "IS25LQ10B", .size = 128 * kKB, .jedec = 0x9D4011},
    {.code = 66, .name = "IS25LQ080B", .size = 1 * kMB, .jedec = 0x9D4014},
    {.code = 67, .name = "P25T22H", .size = 256 * kKB, .jedec = 0x854412},
    {.code = 68, .name = "MX25L5121E", .size = 64 * kKB, .jedec = 0xC22010, .quirks = kQuirkInterleaved32, .commandTable = 6},
    {.code = 69, .name = "MX25L1021E", .size = 128 * kKB, .jedec = 0xC22211, .quirks = kQuirkInterleaved32, .commandTable = 6},
    {.code = 70, .name = "KH25L5121E", .size = 64 * kKB, .jedec = 0xC22210, .quirks = kQuirkInterleaved32, .commandTable = 6},
    {.code = 71, .name = "KH25L1021E", .size = 128 * kKB, .quirks = kQuirkInterleaved32, .commandTable = 6},
    {.code = 72, .name = "SST25VF512", .size = 64 * kKB, .manufDevice = 0xBF48BF, .quirks = kQuirkEwsr, .commandTable = 1},
    {.code = 73, .name = "PM25LD512", .size = 64 * kKB, .jedec = 0x7F9D20, .manufDevice = 0x9D057F, .commandTable = 2},
    {.code = 74, .name = "PM25LD256", .size = 32 * kKB, .jedec = 0x7F9D2F, .manufDevice = 0x9D027F, .commandTable = 2},
    {.code = 75, .name = "PM25LV512", .size = 64 * kKB, .deviceId = 0x9D7B7F, .commandTable = 2},
    {.code = 76, .name = "AT25F512B", .size = 64 * kKB, .jedec = 0x1F6500, .commandTable = 5},
    {.code = 77, .name = "EN25F05", .size = 64 * kKB, .jedec = 0x1C3110, .manufDevice = 0x1C051C, .commandTable = 3},
    {.code = 78, .name = "EN25F40", .size = 512 * kKB, .jedec = 0x1C3113, .commandTable = 3},
    {.code = 79, .name = "EN25F10A", .size = 128 * kKB, .jedec = 0x1C3111, .commandTable = 3},
    {.code = 80, .name = "EN25F20A", .size = 256 * kKB, .jedec = 0x1C3112, .commandTable = 3},
    {.code = 81, .name = "EN25Q40A", .size = 512 * kKB, .jedec = 0x1C3013, .commandTable = 3},
    {.code = 82, .name = "AMICA25LS512", .size = 64 * kKB, .manufDevice = 0x4205C2, .commandTable = 4},
}};
// clang-format on

// The part of a built-in code, or nullptr for codes outside 1 to 82.
constexpr const FlashPart* findPart(uint8_t code) {
  if (code < kFirstBuiltInCode || code > kLastBuiltInCode) return nullptr;
  return &kFlashParts[code - 1];
}

// The quirks of a flash type code (none for codes outside 1 to 82).
constexpr bool hasQuirk(uint8_t code, FlashQuirk quirk) {
  const FlashPart* part = findPart(code);
  return part && (part->quirks & quirk) != 0;
}

// Flash type code 87 is no part of the table; images for it carry 0x70 as their flash type byte.
inline constexpr uint8_t kImageTypeMark70Code = 87;

// A command table: the opcodes of the slots 1 to 12 at indices 0 to 11 (0xFF marks a command the
// part lacks) and, at index 12, the attribute byte for extension-unit control 16 (1: AAI
// programming of the SST part, 2: the MX25L5121E family, 0: none).
using FlashCommandTable = std::array<uint8_t, 13>;

enum FlashCommandSlot : uint8_t {
  kSlotRead = 1,
  kSlotFastRead,
  kSlotRdsr,
  kSlotWren,
  kSlotWrdi,
  kSlotSectorErase,
  kSlotBlockErase,
  kSlotChipErase,
  kSlotPageProgram,
  kSlotAaiProgram,
  kSlotEwsr,
  kSlotWrsr,
};
inline constexpr size_t kCommandSlots = 12;
inline constexpr size_t kAttributeIndex = 12;

// clang-format off
//                                       READ  FAST  RDSR  WREN  WRDI  SE    BE    CE    PP    AAI   EWSR  WRSR  attr
inline constexpr FlashCommandTable kCommandTable1{0x03, 0xFF, 0x05, 0x06, 0x04, 0x20, 0x52, 0x60, 0x02, 0xAF, 0x50, 0x01, 0x01};
inline constexpr FlashCommandTable kCommandTable2{0x03, 0x0B, 0x05, 0x06, 0x04, 0xD7, 0xD8, 0xC7, 0x02, 0xFF, 0xFF, 0x01, 0x00};
inline constexpr FlashCommandTable kCommandTable3{0x03, 0x0B, 0x05, 0x06, 0x04, 0x20, 0xD8, 0xC7, 0x02, 0xFF, 0xFF, 0x01, 0x00};
inline constexpr FlashCommandTable kCommandTable4{0x03, 0x0B, 0x05, 0x06, 0x04, 0x20, 0xD8, 0xC7, 0x02, 0xFF, 0xFF, 0x01, 0x00};
inline constexpr FlashCommandTable kCommandTable5{0x03, 0x0B, 0x05, 0x06, 0x04, 0x20, 0xD8, 0xFF, 0x02, 0xFF, 0xFF, 0x01, 0x00};
inline constexpr FlashCommandTable kCommandTable6{0x03, 0x0B, 0x05, 0x06, 0x04, 0x20, 0xD8, 0xC7, 0x02, 0xFF, 0xFF, 0x01, 0x02};
// The initial content of the process-wide default table (extension parts rewrite it).
inline constexpr FlashCommandTable kDefaultCommandTable{0x03, 0x0B, 0x05, 0x06, 0x04, 0x20, 0xD8, 0xC7, 0x02, 0xFF, 0xFF, 0x01, 0x00};
// clang-format on

// The command table number of a flash type code: 1 to 6 for the parts with a table of their
// own, 0 for every code that uses the default table (0, 1 to 67, 83 and above).
constexpr int commandTableNumber(uint8_t code) {
  const FlashPart* part = findPart(code);
  return part ? part->commandTable : 0;
}

// The fixed table of number 1 to 6.
constexpr const FlashCommandTable& fixedCommandTable(int number) {
  switch (number) {
    case 1: return kCommandTable1;
    case 2: return kCommandTable2;
    case 3: return kCommandTable3;
    case 4: return kCommandTable4;
    case 5: return kCommandTable5;
    default: return kCommandTable6;
  }
}

}  // namespace flash_tables

}  // namespace camlib
