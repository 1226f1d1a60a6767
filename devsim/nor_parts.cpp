/*
 * Holds the built-in SPI NOR parts as a table indexed by part code, along with seven opcode tables
 * and one timing row per part family. findNorPart turns a code into its row. The row's command
 * table number then selects an opcode set through norCommandTable and a family through
 * norClassOfTable, and the family gives timing, page size and erase-block size. Every lookup reads
 * constant tables only. Compile-time checks tie the part table to the code range, one row per code
 * in order, so a lookup is a plain subtraction. Out-of-range codes give nullptr, and out-of-range
 * table numbers give the default table.
 */
#include "devsim/nor_parts.h"

namespace devsim {
namespace {

// Sizes in the part table are written as multiples of these, so 64 * kKB is 65536 bytes and 16 *
// kMB is 16777216.
constexpr uint32_t kKB = 1024;
constexpr uint32_t kMB = 1024 * 1024;

// Keeps each row's three-byte ID fields on one line: id(a, b, c) stores a, b and c in that order.
constexpr NorId id(uint8_t a, uint8_t b, uint8_t c) {
  return NorId{a, b, c};
}

// The parts by ascending code. The library keeps a table of its own (what it believes of a part);
// a self-check test compares the two row by row, so a disagreement is deliberate and listed there.
// clang-format off
constexpr NorPartInfo kParts[] = {
    {.code = 1, .name = "MX25L512", .size = 64 * kKB, .rems = id(0xC2, 0x05, 0xC2)},
    {.code = 2, .name = "GD25Q512", .size = 64 * kKB, .jedecId = id(0xC8, 0x40, 0x10), .rems = id(0xC8, 0x05, 0xC8), .statusBytes = 2},
    {.code = 3, .name = "FM25F005", .size = 64 * kKB, .jedecId = id(0xA1, 0x31, 0x10), .rems = id(0xA1, 0x05, 0xA1)},
    {.code = 4, .name = "FM25F01", .size = 128 * kKB, .jedecId = id(0xA1, 0x31, 0x11)},
    {.code = 5, .name = "MD25D512", .size = 64 * kKB, .rems = id(0x51, 0x05, 0x51)},
    {.code = 6, .name = "MD25D10", .size = 128 * kKB, .jedecId = id(0x51, 0x40, 0x11), .rems = id(0x51, 0x10, 0x51)},
    {.code = 7, .name = "MX25L1006E", .size = 128 * kKB, .jedecId = id(0xC2, 0x20, 0x11), .rems = id(0xC2, 0x10, 0xC2)},
    {.code = 8, .name = "GT25F512", .size = 64 * kKB, .jedecId = id(0xC4, 0xD9, 0x20), .rems = id(0x9D, 0x05, 0xC4)},
    {.code = 9, .name = "PM25LQ512", .size = 64 * kKB},
    {.code = 10, .name = "W25X05CL", .size = 64 * kKB, .jedecId = id(0xEF, 0x30, 0x10), .rems = id(0xEF, 0x05, 0xEF)},
    {.code = 11, .name = "MK25D40", .size = 512 * kKB, .rems = id(0xC2, 0x12, 0xC2)},
    {.code = 12, .name = "ZB25D16", .size = 256 * kKB, .rems = id(0x5E, 0x14, 0x5E)},
    {.code = 13, .name = "MK25D16", .size = 256 * kKB, .jedecId = id(0xC2, 0x20, 0x15), .rems = id(0xBA, 0x14, 0xBA)},
    {.code = 14, .name = "GD25D10B/10C", .size = 128 * kKB, .jedecId = id(0xC8, 0x40, 0x11), .rems = id(0xC8, 0x10, 0xC8)},
    {.code = 15, .name = "BY25Q512", .size = 64 * kKB, .rems = id(0xE0, 0x05, 0xE0)},
    {.code = 16, .name = "MX25V1006F", .size = 128 * kKB},
    {.code = 17, .name = "W25X10CL", .size = 128 * kKB, .jedecId = id(0xEF, 0x30, 0x11), .rems = id(0xEF, 0x10, 0xEF)},
    {.code = 18, .name = "MK25D80", .size = 1 * kMB, .jedecId = id(0xBA, 0x20, 0x13)},
    {.code = 19, .name = "MK25D40BT", .size = 512 * kKB},
    {.code = 20, .name = "T25S80XZ", .size = 1 * kMB, .jedecId = id(0xC2, 0x20, 0x14)},
    {.code = 21, .name = "P25Q40H/SH", .size = 512 * kKB, .jedecId = id(0x85, 0x60, 0x13)},
    {.code = 22, .name = "T25S80PW", .size = 1 * kMB, .jedecId = id(0xEF, 0x40, 0x14)},
    {.code = 23, .name = "P25Q05H", .size = 64 * kKB, .jedecId = id(0x85, 0x60, 0x10)},
    {.code = 24, .name = "P25Q10H", .size = 128 * kKB, .jedecId = id(0x85, 0x60, 0x11), .statusBytes = 2},
    {.code = 25, .name = "MX25L4006E", .size = 512 * kKB, .jedecId = id(0xC2, 0x20, 0x13)},
    {.code = 26, .name = "PM25WQ080", .size = 1 * kMB, .jedecId = id(0x9D, 0x13, 0x54)},
    {.code = 27, .name = "PM25LQ080", .size = 1 * kMB, .jedecId = id(0x9D, 0x13, 0x44)},
    {.code = 28, .name = "GD25LQ128", .size = 16 * kMB, .jedecId = id(0xC8, 0x60, 0x18), .statusBytes = 2},
    {.code = 29, .name = "GD25LQ80", .size = 1 * kMB, .jedecId = id(0xC8, 0x60, 0x14), .statusBytes = 2},
    {.code = 30, .name = "W25Q80BW", .size = 1 * kMB, .jedecId = id(0xEF, 0x50, 0x14), .statusBytes = 2},
    {.code = 31, .name = "GD25Q16C", .size = 2 * kMB, .jedecId = id(0xC8, 0x40, 0x15), .statusBytes = 2},
    {.code = 32, .name = "GD25Q20C", .size = 256 * kKB, .jedecId = id(0xC8, 0x40, 0x12)},
    {.code = 33, .name = "UNDEFINED", .size = 128 * kKB, .jedecId = id(0x00, 0x62, 0x06)},
    {.code = 34, .name = "BG25Q40A", .size = 512 * kKB, .jedecId = id(0xE0, 0x40, 0x13)},
    {.code = 35, .name = "GD25Q40C", .size = 512 * kKB, .jedecId = id(0xC8, 0x40, 0x13)},
    {.code = 36, .name = "BH25D40A/B", .size = 512 * kKB, .jedecId = id(0x68, 0x40, 0x13)},
    {.code = 37, .name = "GD25D20C", .size = 256 * kKB},
    {.code = 38, .name = "MX25L2006E", .size = 256 * kKB, .jedecId = id(0xC2, 0x20, 0x12)},
    {.code = 39, .name = "MX25V2033FM1L", .size = 256 * kKB},
    {.code = 40, .name = "P25Q21H", .size = 256 * kKB, .jedecId = id(0x85, 0x40, 0x12), .statusBytes = 2},
    {.code = 41, .name = "FM25W04", .size = 512 * kKB, .jedecId = id(0xA1, 0x28, 0x13), .statusBytes = 2},
    {.code = 42, .name = "FM25Q04", .size = 512 * kKB, .jedecId = id(0xA1, 0x40, 0x13), .statusBytes = 2},
    {.code = 43, .name = "FM25W02", .size = 256 * kKB, .jedecId = id(0xA1, 0x28, 0x12), .statusBytes = 2},
    {.code = 44, .name = "MX25V2035F", .size = 256 * kKB, .jedecId = id(0xC2, 0x23, 0x12)},
    {.code = 45, .name = "W25X40CLSNIG", .size = 512 * kKB, .jedecId = id(0xEF, 0x30, 0x13), .rems = id(0xEF, 0x12, 0xEF)},
    {.code = 46, .name = "W25X20CLSNIG", .size = 256 * kKB, .jedecId = id(0xEF, 0x30, 0x12), .rems = id(0xEF, 0x11, 0xEF)},
    {.code = 47, .name = "MX25U3235F", .size = 4 * kMB, .jedecId = id(0xC2, 0x25, 0x36)},
    {.code = 48, .name = "XT25F01", .size = 128 * kKB, .jedecId = id(0x0B, 0x40, 0x11)},
    {.code = 49, .name = "XT25F01C/D", .size = 128 * kKB},
    {.code = 50, .name = "BH25D05", .size = 64 * kKB, .jedecId = id(0x68, 0x40, 0x10)},
    {.code = 51, .name = "BH25D10B", .size = 128 * kKB, .jedecId = id(0x68, 0x40, 0x11)},
    {.code = 52, .name = "MX25V8035F", .size = 1 * kMB, .jedecId = id(0xC2, 0x23, 0x14)},
    {.code = 53, .name = "MX25L6406E", .size = 8 * kMB, .jedecId = id(0xC2, 0x20, 0x17)},
    {.code = 54, .name = "FH25V08", .size = 1 * kMB, .jedecId = id(0x5E, 0x60, 0x14)},
    {.code = 55, .name = "P25Q80H", .size = 1 * kMB, .jedecId = id(0x85, 0x60, 0x14), .statusBytes = 2},
    {.code = 56, .name = "GD25Q80CTIG", .size = 1 * kMB, .jedecId = id(0xC8, 0x40, 0x14), .statusBytes = 2},
    {.code = 57, .name = "EN25Q80C-104GIP2A", .size = 1 * kMB, .jedecId = id(0x1C, 0x30, 0x14)},
    {.code = 58, .name = "MX25V4035F", .size = 512 * kKB, .jedecId = id(0xC2, 0x23, 0x13)},
    {.code = 59, .name = "P25Q11H", .size = 128 * kKB, .jedecId = id(0x85, 0x40, 0x11), .statusBytes = 2},
    {.code = 60, .name = "XM25QH10B", .size = 128 * kKB, .jedecId = id(0x20, 0x40, 0x11)},
    {.code = 61, .name = "XM25QH40B", .size = 512 * kKB, .jedecId = id(0x20, 0x40, 0x13)},
    {.code = 62, .name = "GD25WD40C", .size = 512 * kKB, .jedecId = id(0xC8, 0x64, 0x13)},
    {.code = 63, .name = "GD25WD20C", .size = 256 * kKB, .jedecId = id(0xC8, 0x64, 0x12)},
    {.code = 64, .name = "AT25SF161", .size = 2 * kMB, .jedecId = id(0x1F, 0x86, 0x01), .statusBytes = 2},
    {.code = 65, .name = "IS25LQ10B", .size = 128 * kKB, .jedecId = id(0x9D, 0x40, 0x11)},
    {.code = 66, .name = "IS25LQ080B", .size = 1 * kMB, .jedecId = id(0x9D, 0x40, 0x14)},
    {.code = 67, .name = "P25T22H", .size = 256 * kKB, .jedecId = id(0x85, 0x44, 0x12)},
    {.code = 68, .name = "MX25L5121E", .size = 64 * kKB, .jedecId = id(0xC2, 0x20, 0x10), .commandTable = 6},
    {.code = 69, .name = "MX25L1021E", .size = 128 * kKB, .jedecId = id(0xC2, 0x22, 0x11), .commandTable = 6},
    {.code = 70, .name = "KH25L5121E", .size = 64 * kKB, .jedecId = id(0xC2, 0x22, 0x10), .commandTable = 6},
    {.code = 71, .name = "KH25L1021E", .size = 128 * kKB, .commandTable = 6},
    {.code = 72, .name = "SST25VF512", .size = 64 * kKB, .rems = id(0xBF, 0x48, 0xBF), .commandTable = 1},
    {.code = 73, .name = "PM25LD512", .size = 64 * kKB, .jedecId = id(0x7F, 0x9D, 0x20), .rems = id(0x9D, 0x05, 0x7F), .commandTable = 2},
    {.code = 74, .name = "PM25LD256", .size = 32 * kKB, .jedecId = id(0x7F, 0x9D, 0x2F), .rems = id(0x9D, 0x02, 0x7F), .commandTable = 2},
    {.code = 75, .name = "PM25LV512", .size = 64 * kKB, .res = id(0x9D, 0x7B, 0x7F), .commandTable = 2},
    {.code = 76, .name = "AT25F512B", .size = 64 * kKB, .jedecId = id(0x1F, 0x65, 0x00), .commandTable = 5},
    {.code = 77, .name = "EN25F05", .size = 64 * kKB, .jedecId = id(0x1C, 0x31, 0x10), .rems = id(0x1C, 0x05, 0x1C), .commandTable = 3},
    {.code = 78, .name = "EN25F40", .size = 512 * kKB, .jedecId = id(0x1C, 0x31, 0x13), .commandTable = 3},
    {.code = 79, .name = "EN25F10A", .size = 128 * kKB, .jedecId = id(0x1C, 0x31, 0x11), .commandTable = 3},
    {.code = 80, .name = "EN25F20A", .size = 256 * kKB, .jedecId = id(0x1C, 0x31, 0x12), .commandTable = 3},
    {.code = 81, .name = "EN25Q40A", .size = 512 * kKB, .jedecId = id(0x1C, 0x30, 0x13), .commandTable = 3},
    {.code = 82, .name = "AMICA25LS512", .size = 64 * kKB, .rems = id(0x42, 0x05, 0xC2), .commandTable = 4},
};
// clang-format on

static_assert(std::size(kParts) == kLastNorCode - kFirstNorCode + 1);

// Checks at compile time that row i holds code i + kFirstNorCode. The first row holds code 1, so
// this passes only with kFirstNorCode equal to 1, and the size assertion above then needs
// kLastNorCode equal to 82.
constexpr bool codesAscend() {
  for (size_t i = 0; i < std::size(kParts); ++i) {
    // A gap, duplicate or out-of-order row fails the build here instead of shifting every later
    // lookup by one.
    if (kParts[i].code != i + kFirstNorCode) return false;
  }
  return true;
}
static_assert(codesAscend(), "the part table is indexed by code");

// Command tables 1 to 6; index 0 is the default table.
constexpr NorCommandSet kTables[] = {
    {{0x03, 0x0B, 0x05, 0x06, 0x04, 0x20, 0xD8, 0xC7, 0x02, 0xFF, 0xFF, 0x01}, 0x00},
    {{0x03, 0xFF, 0x05, 0x06, 0x04, 0x20, 0x52, 0x60, 0x02, 0xAF, 0x50, 0x01}, 0x01},
    {{0x03, 0x0B, 0x05, 0x06, 0x04, 0xD7, 0xD8, 0xC7, 0x02, 0xFF, 0xFF, 0x01}, 0x00},
    {{0x03, 0x0B, 0x05, 0x06, 0x04, 0x20, 0xD8, 0xC7, 0x02, 0xFF, 0xFF, 0x01}, 0x00},
    {{0x03, 0x0B, 0x05, 0x06, 0x04, 0x20, 0xD8, 0xC7, 0x02, 0xFF, 0xFF, 0x01}, 0x00},
    {{0x03, 0x0B, 0x05, 0x06, 0x04, 0x20, 0xD8, 0xFF, 0x02, 0xFF, 0xFF, 0x01}, 0x00},
    {{0x03, 0x0B, 0x05, 0x06, 0x04, 0x20, 0xD8, 0xC7, 0x02, 0xFF, 0xFF, 0x01}, 0x02},
};

// Typical datasheet durations of each family.
constexpr NorTiming kTimings[] = {
    /* kGeneric   */ {700, 45'000, 150'000, 120'000, 8'000},
    /* kSstByte   */ {20, 25'000, 25'000, 100'000, 10'000},
    /* kPmc       */ {1'000, 40'000, 300'000, 500'000, 10'000},
    /* kEon       */ {1'300, 90'000, 500'000, 500'000, 10'000},
    /* kAtmel     */ {1'000, 50'000, 550'000, 550'000, 10'000},
    /* kSmallPage */ {600, 40'000, 400'000, 700'000, 10'000},
};

}  // namespace

// Returns the whole table in code order, one row per code from kFirstNorCode to kLastNorCode.
std::span<const NorPartInfo> norParts() {
  return kParts;
}

const NorPartInfo* findNorPart(int code) {
  // Codes outside the range have no row and give nullptr, which makeFlashSide reports as an
  // unknown flash type.
  if (code < kFirstNorCode || code > kLastNorCode) return nullptr;
  // Example: code 5 gives kParts[4], whose code field is 5.
  return &kParts[code - kFirstNorCode];
}

// Gives the part's command table number, or 0 (the default table) for an unknown code, so callers
// can pass any code straight on to norCommandTable and norClassOfTable.
int norCommandTableNumber(int code) {
  const NorPartInfo* part = findNorPart(code);
  return part ? part->commandTable : 0;
}

// Returns a reference into a constant table with static storage, valid for the whole program.
const NorCommandSet& norCommandTable(int tableNumber) {
  // Valid numbers run from 0 to 6 because kTables has seven rows. Any other number, negative
  // included, falls back to the default row. Example: both 9 and -1 return kTables[0].
  if (tableNumber < 0 || tableNumber >= static_cast<int>(std::size(kTables))) return kTables[0];
  return kTables[tableNumber];
}

const NorCommandSet& norDefaultCommandSet() {
  // The same row that norCommandTable(0) returns.
  return kTables[0];
}

NorClass norClassOfTable(int tableNumber) {
  // Tables 3 and 4 share one family. As in norCommandTable, 0 and any unknown number land on the
  // default, which here is the generic family.
  switch (tableNumber) {
    case 1: return NorClass::kSstByte;
    case 2: return NorClass::kPmc;
    case 3:
    case 4: return NorClass::kEon;
    case 5: return NorClass::kAtmel;
    case 6: return NorClass::kSmallPage;
    default: return NorClass::kGeneric;
  }
}

// The enum value is the row index, so NorClass must list its families in the order the timing rows
// are labelled, kGeneric first.
const NorTiming& norTiming(NorClass cls) {
  return kTimings[static_cast<int>(cls)];
}

uint32_t norPageSize(NorClass cls) {
  // Gives the bytes one program command may take: 1 for the byte-at-a-time family, 32 for the
  // small-page family, and 256 for every other family. Example: a table 6 part maps to kSmallPage,
  // so 64 bytes span two pages.
  switch (cls) {
    case NorClass::kSstByte: return 1;
    case NorClass::kSmallPage: return 32;
    default: return 256;
  }
}

uint32_t norBlockSize(NorClass cls) {
  // Erase-block size is 32 KB (32768 bytes) for the byte-at-a-time family and 64 KB (65536 bytes)
  // for all others.
  return cls == NorClass::kSstByte ? 32 * kKB : 64 * kKB;
}

}  // namespace devsim
