#include "devsim/nor_parts.h"

namespace devsim {
namespace {

constexpr uint32_t kKB = 1024;
constexpr uint32_t kMB = 1024 * 1024;

constexpr NorId id(uint8_t a, uint8_t b, uint8_t c) {
  return NorId{a, b, c};
}
constexpr std::nullopt_t none = std::nullopt;

// Parts with a second status register (read 0x35, written as the second byte of the status write).
constexpr uint8_t kTwoStatusCodes[] = {2, 24, 28, 29, 30, 31, 40, 41, 42, 43, 55, 56, 59, 64};

constexpr uint8_t statusBytesOf(uint8_t code) {
  for (uint8_t c : kTwoStatusCodes) {
    if (c == code) return 2;
  }
  return 1;
}

struct Row {
  uint8_t code;
  const char* name;
  uint32_t size;
  std::optional<NorId> jedec, rems, res;
};

constexpr Row kRows[] = {
    {1, "MX25L512", 64 * kKB, none, id(0xC2, 0x05, 0xC2), none},
    {2, "GD25Q512", 64 * kKB, id(0xC8, 0x40, 0x10), id(0xC8, 0x05, 0xC8), none},
    {3, "FM25F005", 64 * kKB, id(0xA1, 0x31, 0x10), id(0xA1, 0x05, 0xA1), none},
    {4, "FM25F01", 128 * kKB, id(0xA1, 0x31, 0x11), none, none},
    {5, "MD25D512", 64 * kKB, none, id(0x51, 0x05, 0x51), none},
    {6, "MD25D10", 128 * kKB, id(0x51, 0x40, 0x11), id(0x51, 0x10, 0x51), none},
    {7, "MX25L1006E", 128 * kKB, id(0xC2, 0x20, 0x11), id(0xC2, 0x10, 0xC2), none},
    {8, "GT25F512", 64 * kKB, id(0xC4, 0xD9, 0x20), id(0x9D, 0x05, 0xC4), none},
    {9, "PM25LQ512", 64 * kKB, none, none, none},
    {10, "W25X05CL", 64 * kKB, id(0xEF, 0x30, 0x10), id(0xEF, 0x05, 0xEF), none},
    {11, "MK25D40", 512 * kKB, none, id(0xC2, 0x12, 0xC2), none},
    {12, "ZB25D16", 256 * kKB, none, id(0x5E, 0x14, 0x5E), none},
    {13, "MK25D16", 256 * kKB, id(0xC2, 0x20, 0x15), id(0xBA, 0x14, 0xBA), none},
    {14, "GD25D10B/10C", 128 * kKB, id(0xC8, 0x40, 0x11), id(0xC8, 0x10, 0xC8), none},
    {15, "BY25Q512", 64 * kKB, none, id(0xE0, 0x05, 0xE0), none},
    {16, "MX25V1006F", 128 * kKB, none, none, none},
    {17, "W25X10CL", 128 * kKB, id(0xEF, 0x30, 0x11), id(0xEF, 0x10, 0xEF), none},
    {18, "MK25D80", 1 * kMB, id(0xBA, 0x20, 0x13), none, none},
    {19, "MK25D40BT", 512 * kKB, none, none, none},
    {20, "T25S80XZ", 1 * kMB, id(0xC2, 0x20, 0x14), none, none},
    {21, "P25Q40H/SH", 512 * kKB, id(0x85, 0x60, 0x13), none, none},
    {22, "T25S80PW", 1 * kMB, id(0xEF, 0x40, 0x14), none, none},
    {23, "P25Q05H", 64 * kKB, id(0x85, 0x60, 0x10), none, none},
    {24, "P25Q10H", 128 * kKB, id(0x85, 0x60, 0x11), none, none},
    {25, "MX25L4006E", 512 * kKB, id(0xC2, 0x20, 0x13), none, none},
    {26, "PM25WQ080", 1 * kMB, id(0x9D, 0x13, 0x54), none, none},
    {27, "PM25LQ080", 1 * kMB, id(0x9D, 0x13, 0x44), none, none},
    {28, "GD25LQ128", 16 * kMB, id(0xC8, 0x60, 0x18), none, none},
    {29, "GD25LQ80", 1 * kMB, id(0xC8, 0x60, 0x14), none, none},
    {30, "W25Q80BW", 1 * kMB, id(0xEF, 0x50, 0x14), none, none},
    {31, "GD25Q16C", 2 * kMB, id(0xC8, 0x40, 0x15), none, none},
    {32, "GD25Q20C", 256 * kKB, id(0xC8, 0x40, 0x12), none, none},
    {33, "UNDEFINED", 128 * kKB, id(0x00, 0x62, 0x06), none, none},
    {34, "BG25Q40A", 512 * kKB, id(0xE0, 0x40, 0x13), none, none},
    {35, "GD25Q40C", 512 * kKB, id(0xC8, 0x40, 0x13), none, none},
    {36, "BH25D40A/B", 512 * kKB, id(0x68, 0x40, 0x13), none, none},
    {37, "GD25D20C", 256 * kKB, none, none, none},
    {38, "MX25L2006E", 256 * kKB, id(0xC2, 0x20, 0x12), none, none},
    {39, "MX25V2033FM1L", 256 * kKB, none, none, none},
    {40, "P25Q21H", 256 * kKB, id(0x85, 0x40, 0x12), none, none},
    {41, "FM25W04", 512 * kKB, id(0xA1, 0x28, 0x13), none, none},
    {42, "FM25Q04", 512 * kKB, id(0xA1, 0x40, 0x13), none, none},
    {43, "FM25W02", 256 * kKB, id(0xA1, 0x28, 0x12), none, none},
    {44, "MX25V2035F", 256 * kKB, id(0xC2, 0x23, 0x12), none, none},
    {45, "W25X40CLSNIG", 512 * kKB, id(0xEF, 0x30, 0x13), id(0xEF, 0x12, 0xEF), none},
    {46, "W25X20CLSNIG", 256 * kKB, id(0xEF, 0x30, 0x12), id(0xEF, 0x11, 0xEF), none},
    {47, "MX25U3235F", 4 * kMB, id(0xC2, 0x25, 0x36), none, none},
    {48, "XT25F01", 128 * kKB, id(0x0B, 0x40, 0x11), none, none},
    {49, "XT25F01C/D", 128 * kKB, none, none, none},
    {50, "BH25D05", 64 * kKB, id(0x68, 0x40, 0x10), none, none},
    {51, "BH25D10B", 128 * kKB, id(0x68, 0x40, 0x11), none, none},
    {52, "MX25V8035F", 1 * kMB, id(0xC2, 0x23, 0x14), none, none},
    {53, "MX25L6406E", 8 * kMB, id(0xC2, 0x20, 0x17), none, none},
    {54, "FH25V08", 1 * kMB, id(0x5E, 0x60, 0x14), none, none},
    {55, "P25Q80H", 1 * kMB, id(0x85, 0x60, 0x14), none, none},
    {56, "GD25Q80CTIG", 1 * kMB, id(0xC8, 0x40, 0x14), none, none},
    {57, "EN25Q80C-104GIP2A", 1 * kMB, id(0x1C, 0x30, 0x14), none, none},
    {58, "MX25V4035F", 512 * kKB, id(0xC2, 0x23, 0x13), none, none},
    {59, "P25Q11H", 128 * kKB, id(0x85, 0x40, 0x11), none, none},
    {60, "XM25QH10B", 128 * kKB, id(0x20, 0x40, 0x11), none, none},
    {61, "XM25QH40B", 512 * kKB, id(0x20, 0x40, 0x13), none, none},
    {62, "GD25WD40C", 512 * kKB, id(0xC8, 0x64, 0x13), none, none},
    {63, "GD25WD20C", 256 * kKB, id(0xC8, 0x64, 0x12), none, none},
    {64, "AT25SF161", 2 * kMB, id(0x1F, 0x86, 0x01), none, none},
    {65, "IS25LQ10B", 128 * kKB, id(0x9D, 0x40, 0x11), none, none},
    {66, "IS25LQ080B", 1 * kMB, id(0x9D, 0x40, 0x14), none, none},
    {67, "P25T22H", 256 * kKB, id(0x85, 0x44, 0x12), none, none},
    {68, "MX25L5121E", 64 * kKB, id(0xC2, 0x20, 0x10), none, none},
    {69, "MX25L1021E", 128 * kKB, id(0xC2, 0x22, 0x11), none, none},
    {70, "KH25L5121E", 64 * kKB, id(0xC2, 0x22, 0x10), none, none},
    {71, "KH25L1021E", 128 * kKB, none, none, none},
    {72, "SST25VF512", 64 * kKB, none, id(0xBF, 0x48, 0xBF), none},
    {73, "PM25LD512", 64 * kKB, id(0x7F, 0x9D, 0x20), id(0x9D, 0x05, 0x7F), none},
    {74, "PM25LD256", 32 * kKB, id(0x7F, 0x9D, 0x2F), id(0x9D, 0x02, 0x7F), none},
    {75, "PM25LV512", 64 * kKB, none, none, id(0x9D, 0x7B, 0x7F)},
    {76, "AT25F512B", 64 * kKB, id(0x1F, 0x65, 0x00), none, none},
    {77, "EN25F05", 64 * kKB, id(0x1C, 0x31, 0x10), id(0x1C, 0x05, 0x1C), none},
    {78, "EN25F40", 512 * kKB, id(0x1C, 0x31, 0x13), none, none},
    {79, "EN25F10A", 128 * kKB, id(0x1C, 0x31, 0x11), none, none},
    {80, "EN25F20A", 256 * kKB, id(0x1C, 0x31, 0x12), none, none},
    {81, "EN25Q40A", 512 * kKB, id(0x1C, 0x30, 0x13), none, none},
    {82, "AMICA25LS512", 64 * kKB, none, id(0x42, 0x05, 0xC2), none},
};

constexpr std::array<NorPartInfo, std::size(kRows)> buildParts() {
  std::array<NorPartInfo, std::size(kRows)> parts{};
  for (size_t i = 0; i < std::size(kRows); ++i) {
    const Row& r = kRows[i];
    parts[i] = NorPartInfo{r.code, r.name, r.size, r.jedec, r.rems, r.res, statusBytesOf(r.code)};
  }
  return parts;
}

constexpr auto kParts = buildParts();
static_assert(kParts.size() == kLastNorCode - kFirstNorCode + 1);

constexpr bool codesAscend() {
  for (size_t i = 0; i < kParts.size(); ++i) {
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

std::span<const NorPartInfo> norParts() {
  return kParts;
}

const NorPartInfo* findNorPart(int code) {
  if (code < kFirstNorCode || code > kLastNorCode) return nullptr;
  return &kParts[code - kFirstNorCode];
}

int norCommandTableNumber(int code) {
  if (code == 72) return 1;
  if (code >= 73 && code <= 75) return 2;
  if (code >= 77 && code <= 81) return 3;
  if (code == 82) return 4;
  if (code == 76) return 5;
  if (code >= 68 && code <= 71) return 6;
  return 0;
}

const NorCommandSet& norCommandTable(int tableNumber) {
  if (tableNumber < 0 || tableNumber >= static_cast<int>(std::size(kTables))) return kTables[0];
  return kTables[tableNumber];
}

const NorCommandSet& norDefaultCommandSet() {
  return kTables[0];
}

NorClass norClassOfTable(int tableNumber) {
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

const NorTiming& norTiming(NorClass cls) {
  return kTimings[static_cast<int>(cls)];
}

uint32_t norPageSize(NorClass cls) {
  switch (cls) {
    case NorClass::kSstByte: return 1;
    case NorClass::kSmallPage: return 32;
    default: return 256;
  }
}

uint32_t norBlockSize(NorClass cls) {
  return cls == NorClass::kSstByte ? 32 * kKB : 64 * kKB;
}

}  // namespace devsim
