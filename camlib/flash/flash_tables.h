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

struct FlashPart {
  uint8_t code;
  const char* name;      // nullptr: the code has no part entry ("UNDEFINED")
  uint32_t size;         // bytes
  PackedId jedec;        // instruction 0x9F
  PackedId manufDevice;  // instruction 0x90 (manufacturer, device, manufacturer)
  PackedId deviceId;     // instruction 0xAB
  uint8_t quirks = 0;    // FlashQuirk flags
};

inline constexpr uint32_t kKB = 1024;
inline constexpr uint32_t kMB = 1024 * 1024;

inline constexpr uint8_t kFirstBuiltInCode = 1;
inline constexpr uint8_t kLastBuiltInCode = 82;
inline constexpr uint8_t kExtensionFlashCode = 83;
inline constexpr uint8_t kUndefinedCode = 33;

// Indexed by code - 1.
inline constexpr std::array<FlashPart, 82> kFlashParts{{
    {1, "MX25L512", 64 * kKB, kNoId, 0xC205C2, kNoId, kQuirkEwsr},
    {2, "GD25Q512", 64 * kKB, 0xC84010, 0xC805C8, kNoId, kQuirkTwoStatusBytes},
    {3, "FM25F005", 64 * kKB, 0xA13110, 0xA105A1, kNoId},
    {4, "FM25F01", 128 * kKB, 0xA13111, kNoId, kNoId},
    {5, "MD25D512", 64 * kKB, kNoId, 0x510551, kNoId},
    {6, "MD25D10", 128 * kKB, 0x514011, 0x511051, kNoId, kQuirkInterleaved32},
    {7, "MX25L1006E", 128 * kKB, 0xC22011, 0xC210C2, kNoId},
    {8, "GT25F512", 64 * kKB, 0xC4D920, 0x9D05C4, kNoId},
    {9, "PM25LQ512", 64 * kKB, kNoId, kNoId, kNoId},
    {10, "W25X05CL", 64 * kKB, 0xEF3010, 0xEF05EF, kNoId, kQuirkImageTypeMark7F},
    {11, "MK25D40", 512 * kKB, kNoId, 0xC212C2, kNoId},
    {12, "ZB25D16", 256 * kKB, kNoId, 0x5E145E, kNoId},
    {13, "MK25D16", 256 * kKB, 0xC22015, 0xBA14BA, kNoId},
    {14, "GD25D10B/10C", 128 * kKB, 0xC84011, 0xC810C8, kNoId},
    {15, "BY25Q512", 64 * kKB, kNoId, 0xE005E0, kNoId},
    {16, "MX25V1006F", 128 * kKB, kNoId, kNoId, kNoId},
    {17, "W25X10CL", 128 * kKB, 0xEF3011, 0xEF10EF, kNoId},
    {18, "MK25D80", 1 * kMB, 0xBA2013, kNoId, kNoId},
    {19, "MK25D40BT", 512 * kKB, kNoId, kNoId, kNoId},
    {20, "T25S80XZ", 1 * kMB, 0xC22014, kNoId, kNoId},
    {21, "P25Q40H/SH", 512 * kKB, 0x856013, kNoId, kNoId},
    {22, "T25S80PW", 1 * kMB, 0xEF4014, kNoId, kNoId},
    {23, "P25Q05H", 64 * kKB, 0x856010, kNoId, kNoId},
    {24, "P25Q10H", 128 * kKB, 0x856011, kNoId, kNoId, kQuirkTwoStatusBytes},
    {25, "MX25L4006E", 512 * kKB, 0xC22013, kNoId, kNoId},
    {26, "PM25WQ080", 1 * kMB, 0x9D1354, kNoId, kNoId},
    {27, "PM25LQ080", 1 * kMB, 0x9D1344, kNoId, kNoId},
    {28, "GD25LQ128", 16 * kMB, 0xC86018, kNoId, kNoId, kQuirkTwoStatusBytes},
    {29, "GD25LQ80", 1 * kMB, 0xC86014, kNoId, kNoId, kQuirkTwoStatusBytes},
    {30, "W25Q80BW", 1 * kMB, 0xEF5014, kNoId, kNoId, kQuirkTwoStatusBytes},
    {31, "GD25Q16C", 2 * kMB, 0xC84015, kNoId, kNoId, kQuirkTwoStatusBytes},
    {32, "GD25Q20C", 256 * kKB, 0xC84012, kNoId, kNoId},
    {33, nullptr, 128 * kKB, 0x006206, kNoId, kNoId},
    {34, "BG25Q40A", 512 * kKB, 0xE04013, kNoId, kNoId},
    {35, "GD25Q40C", 512 * kKB, 0xC84013, kNoId, kNoId},
    {36, "BH25D40A/B", 512 * kKB, 0x684013, kNoId, kNoId},
    {37, "GD25D20C", 256 * kKB, kNoId, kNoId, kNoId},
    {38, "MX25L2006E", 256 * kKB, 0xC22012, kNoId, kNoId},
    {39, "MX25V2033FM1L", 256 * kKB, kNoId, kNoId, kNoId},
    {40, "P25Q21H", 256 * kKB, 0x854012, kNoId, kNoId, kQuirkTwoStatusBytes},
    {41, "FM25W04", 512 * kKB, 0xA12813, kNoId, kNoId, kQuirkRescuable},
    {42, "FM25Q04", 512 * kKB, 0xA14013, kNoId, kNoId, kQuirkTwoStatusBytes},
    {43, "FM25W02", 256 * kKB, 0xA12812, kNoId, kNoId, kQuirkTwoStatusBytes},
    {44, "MX25V2035F", 256 * kKB, 0xC22312, kNoId, kNoId},
    {45, "W25X40CLSNIG", 512 * kKB, 0xEF3013, 0xEF12EF, kNoId},
    {46, "W25X20CLSNIG", 256 * kKB, 0xEF3012, 0xEF11EF, kNoId},
    {47, "MX25U3235F", 4 * kMB, 0xC22536, kNoId, kNoId},
    {48, "XT25F01", 128 * kKB, 0x0B4011, kNoId, kNoId},
    {49, "XT25F01C/D", 128 * kKB, kNoId, kNoId, kNoId},
    {50, "BH25D05", 64 * kKB, 0x684010, kNoId, kNoId},
    {51, "BH25D10B", 128 * kKB, 0x684011, kNoId, kNoId},
    {52, "MX25V8035F", 1 * kMB, 0xC22314, kNoId, kNoId},
    {53, "MX25L6406E", 8 * kMB, 0xC22017, kNoId, kNoId},
    {54, "FH25V08", 1 * kMB, 0x5E6014, kNoId, kNoId},
    {55, "P25Q80H", 1 * kMB, 0x856014, kNoId, kNoId, kQuirkTwoStatusBytes},
    {56, "GD25Q80CTIG", 1 * kMB, 0xC84014, kNoId, kNoId, kQuirkTwoStatusBytes},
    {57, "EN25Q80C-104GIP2A", 1 * kMB, 0x1C3014, kNoId, kNoId},
    {58, "MX25V4035F", 512 * kKB, 0xC22313, kNoId, kNoId},
    {59, "P25Q11H", 128 * kKB, 0x854011, kNoId, kNoId, kQuirkTwoStatusBytes},
    {60, "XM25QH10B", 128 * kKB, 0x204011, kNoId, kNoId},
    {61, "XM25QH40B", 512 * kKB, 0x204013, kNoId, kNoId},
    {62, "GD25WD40C", 512 * kKB, 0xC86413, kNoId, kNoId},
    {63, "GD25WD20C", 256 * kKB, 0xC86412, kNoId, kNoId},
    {64, "AT25SF161", 2 * kMB, 0x1F8601, kNoId, kNoId, kQuirkTwoStatusBytes},
    {65, "IS25LQ10B", 128 * kKB, 0x9D4011, kNoId, kNoId},
    {66, "IS25LQ080B", 1 * kMB, 0x9D4014, kNoId, kNoId},
    {67, "P25T22H", 256 * kKB, 0x854412, kNoId, kNoId},
    {68, "MX25L5121E", 64 * kKB, 0xC22010, kNoId, kNoId, kQuirkInterleaved32},
    {69, "MX25L1021E", 128 * kKB, 0xC22211, kNoId, kNoId, kQuirkInterleaved32},
    {70, "KH25L5121E", 64 * kKB, 0xC22210, kNoId, kNoId, kQuirkInterleaved32},
    {71, "KH25L1021E", 128 * kKB, kNoId, kNoId, kNoId, kQuirkInterleaved32},
    {72, "SST25VF512", 64 * kKB, kNoId, 0xBF48BF, kNoId, kQuirkEwsr},
    {73, "PM25LD512", 64 * kKB, 0x7F9D20, 0x9D057F, kNoId},
    {74, "PM25LD256", 32 * kKB, 0x7F9D2F, 0x9D027F, kNoId},
    {75, "PM25LV512", 64 * kKB, kNoId, kNoId, 0x9D7B7F},
    {76, "AT25F512B", 64 * kKB, 0x1F6500, kNoId, kNoId},
    {77, "EN25F05", 64 * kKB, 0x1C3110, 0x1C051C, kNoId},
    {78, "EN25F40", 512 * kKB, 0x1C3113, kNoId, kNoId},
    {79, "EN25F10A", 128 * kKB, 0x1C3111, kNoId, kNoId},
    {80, "EN25F20A", 256 * kKB, 0x1C3112, kNoId, kNoId},
    {81, "EN25Q40A", 512 * kKB, 0x1C3013, kNoId, kNoId},
    {82, "AMICA25LS512", 64 * kKB, kNoId, 0x4205C2, kNoId},
}};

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
  if (code == 72) return 1;
  if (code >= 73 && code <= 75) return 2;
  if (code >= 77 && code <= 81) return 3;
  if (code == 82) return 4;
  if (code == 76) return 5;
  if (code >= 68 && code <= 71) return 6;
  return 0;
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
